#include "TestForm.h"

#include "forms/MdiFrame.h"

#include <QApplication>
#include <QMdiArea>
#include <QMdiSubWindow>

namespace {

class Frame : public forms::MdiFrame {
public:
    Frame() : MdiFrame("frmFrame") {}
    QStringList log;

protected:
    void createControls(QWidget*) override {}
    void Form_QueryUnload(bool&, forms::UnloadMode) override { log << "frame QueryUnload"; }
    void Form_Unload(bool&) override { log << "frame Unload"; }
};

class Child : public TestForm {
public:
    Child(Frame& frame, const QString& name) : TestForm(name) { setMdiChild(&frame); }
};

class MdiFrameTest : public FormsTest {};

TEST_F(MdiFrameTest, ActiveDocumentIsTheCurrentChildAndStaysWhileADialogHasTheFocus)
{
    Frame frame;
    frame.show();
    QApplication::setActiveWindow(frame.window());
    Child one(frame, "Doc1"), two(frame, "Doc2");
    one.show();
    two.show();
    EXPECT_EQ(frame.ActiveForm(), &two);
    frame.activate(&one);
    EXPECT_EQ(frame.ActiveForm(), &one);

    TestForm dialog("frmDialog");
    dialog.show(&frame);
    dialog.txtValue->setFocus();
    QApplication::setActiveWindow(dialog.window());
    // The MDI area reports no active sub-window when the frame loses the
    // activation to another window; the document stays current all the same.
    emit frame.mdiArea()->subWindowActivated(nullptr);
    EXPECT_EQ(frame.ActiveForm(), &one);
}

TEST_F(MdiFrameTest, UnloadingAChildMakesAnotherCurrent)
{
    Frame frame;
    frame.show();
    Child one(frame, "Doc1"), two(frame, "Doc2");
    one.show();
    two.show();
    ASSERT_TRUE(two.unload());
    EXPECT_EQ(frame.ActiveForm(), &one);
    EXPECT_EQ(frame.children(), std::vector<forms::Form*>{&one});
    ASSERT_TRUE(one.unload());
    EXPECT_EQ(frame.ActiveForm(), nullptr);
}

TEST_F(MdiFrameTest, UnloadingTheFrameUnloadsChildrenFirstAndAChildMayCancelIt)
{
    Frame frame;
    frame.show();
    Child one(frame, "Doc1"), two(frame, "Doc2");
    one.show();
    two.show();
    one.cancelQueryUnload = true;
    EXPECT_FALSE(frame.unload());
    EXPECT_TRUE(frame.isLoaded());
    EXPECT_TRUE(one.isLoaded());
    EXPECT_FALSE(two.isLoaded()) << "children before the refusing one are gone";
    EXPECT_TRUE(two.log.contains("QueryUnload 4"));

    one.cancelQueryUnload = false;
    frame.log.clear();
    EXPECT_TRUE(frame.unload());
    EXPECT_FALSE(one.isLoaded());
    EXPECT_EQ(frame.log, (QStringList{"frame QueryUnload", "frame Unload"}));
}

TEST_F(MdiFrameTest, ArrangeTilesVisibleChildren)
{
    Frame frame;
    frame.show();
    frame.window()->resize(800, 600);
    Child one(frame, "Doc1"), two(frame, "Doc2");
    one.show();
    two.show();
    const QRect space = frame.mdiArea()->viewport()->rect();
    frame.Arrange(forms::ArrangeMode::TileVertical);
    QList<QMdiSubWindow*> subs = frame.mdiArea()->subWindowList(QMdiArea::CreationOrder);
    ASSERT_EQ(subs.size(), 2);
    EXPECT_EQ(subs[0]->geometry().height(), space.height());
    EXPECT_EQ(subs[0]->geometry().width(), space.width() / 2);
    frame.Arrange(forms::ArrangeMode::TileHorizontal);
    EXPECT_EQ(subs[1]->geometry().top(), space.height() / 2);
    EXPECT_EQ(subs[1]->geometry().width(), space.width());
    frame.Arrange(forms::ArrangeMode::Cascade);
    EXPECT_NE(subs[0]->geometry().topLeft(), subs[1]->geometry().topLeft());
}

}  // namespace

namespace {

TEST_F(MdiFrameTest, ChildrenAndFrameMayBeDestroyedInEitherOrder)
{
    auto frame = std::make_unique<Frame>();
    frame->show();
    Child survivor(*frame, "Doc1");
    survivor.show();
    {
        Child shortLived(*frame, "Doc2");
        shortLived.show();
    }
    EXPECT_EQ(frame->children(), std::vector<forms::Form*>{&survivor});
    frame.reset();
    EXPECT_FALSE(survivor.isLoaded());
    EXPECT_EQ(survivor.mdiFrame(), nullptr);
}

}  // namespace
