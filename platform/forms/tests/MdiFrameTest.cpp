/*
 * Tests forms::MdiFrame with its documents, built from Frame and Child in TestMdiFrame.h. The
 * cases cover which child ActiveForm reports, how unloading a child or the whole frame proceeds
 * and may be refused, and how Arrange tiles and cascades the sub-windows in the QMdiArea. Children
 * are sized in twips at 15 per pixel, while geometries are checked in pixels within the area's
 * viewport. The frame and its children may also be destroyed in either order.
 */
#include "TestMdiFrame.h"

#include <QApplication>
#include <QMdiArea>
#include <QMdiSubWindow>

#include <functional>
#include <vector>

namespace {

class MdiFrameTest : public FormsTest {};

TEST_F(MdiFrameTest, ActiveDocumentIsTheCurrentChildAndStaysWhileADialogHasTheFocus)
{
    Frame frame;
    frame.show();
    QApplication::setActiveWindow(frame.window());
    Child one(frame, "Doc1"), two(frame, "Doc2");
    one.show();
    two.show();
    // The child shown last is the current one until activate picks another.
    EXPECT_EQ(frame.ActiveForm(), &two);
    frame.activate(&one);
    EXPECT_EQ(frame.ActiveForm(), &one);

    TestForm dialog("frmDialog");
    // The dialog is shown with the frame passed to show. Emitting subWindowActivated(nullptr)
    // mimics the area reporting no active sub-window once the dialog takes activation.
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
    // Unloading the current child makes the remaining one current, and children() then lists only
    // it; with none left, ActiveForm is nullptr.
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
    // The frame's unload asks each child in turn and stops at the refusing one. The frame stays
    // loaded, a child already asked is gone, and that child logs mode 4.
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
    // Once no child refuses, the children go first and the frame runs only its own QueryUnload and
    // Unload.
    EXPECT_EQ(frame.log, (QStringList{"frame QueryUnload", "frame Unload"}));
}

// Tiles fill the area; a cascade steps each window a title bar further and
// keeps its size where it fits (else the size it was first shown at), so that
// no window shrinks to its title bar.
TEST_F(MdiFrameTest, ArrangeTilesFillTheAreaAndACascadeKeepsUsableSizes)
{
    using Mode = forms::ArrangeMode;
    // modes are applied in order. A valid oneResizedTo resizes the first sub-window beforehand.
    // expected gives window i's rectangle from the viewport and the cascade step.
    struct Case {
        const char* name;
        std::vector<Mode> modes;            // arranged in turn
        QSize oneResizedTo;                 // before arranging, when valid
        std::function<QRect(int i, QRect space, int step)> expected;
    };
    const QSize first[] = {{300, 200}, {250, 150}};
    // Window i sits i steps down and right at the given size; with a step of 30, the second window
    // lies at 30,30.
    const auto cascaded = [&](int i, QSize size, int step) { return QRect(QPoint(step, step) * i, size); };
    const Case cases[] = {
        {"tiled side by side", {Mode::TileVertical}, {},
         [](int i, QRect space, int) { return QRect(i * space.width() / 2, 0, space.width() / 2, space.height()); }},
        {"tiled one above the other", {Mode::TileHorizontal}, {},
         [](int i, QRect space, int) { return QRect(0, i * space.height() / 2, space.width(), space.height() / 2); }},
        {"cascaded at their sizes", {Mode::Cascade}, {},
         [&](int i, QRect, int step) { return cascaded(i, first[i], step); }},
        {"cascaded after tiling: the second tile does not fit a step further", {Mode::TileVertical, Mode::Cascade}, {},
         [&](int i, QRect space, int step) {
             // The first tile still fits at offset 0 and keeps its tile size. The second tile
             // would not fit a step further, so it falls back to the size it was first shown at.
             return cascaded(i, i == 0 ? QSize(space.width() / 2, space.height()) : first[i], step);
         }},
        {"cascaded, one too large for the area", {Mode::Cascade}, {2000, 2000},
         [&](int i, QRect, int step) { return cascaded(i, first[i], step); }},
    };
    for (const Case& c : cases) {
        Frame frame;
        frame.show();
        frame.window()->resize(800, 600);
        Child one(frame, "Doc1"), two(frame, "Doc2");
        Child* children[] = {&one, &two};
        for (int i = 0; i < 2; ++i) {
            children[i]->load();
            // Pixels are multiplied by 15 to give twips, so 300 pixels become 4500 twips.
            children[i]->move(0, 0, first[i].width() * 15.0, first[i].height() * 15.0);
            children[i]->show();
        }
        const QList<QMdiSubWindow*> subs = frame.mdiArea()->subWindowList(QMdiArea::CreationOrder);
        ASSERT_EQ(subs.size(), 2);
        if (c.oneResizedTo.isValid())
            subs[0]->resize(c.oneResizedTo);
        for (Mode mode : c.modes)
            frame.Arrange(mode);
        const QRect space = frame.mdiArea()->viewport()->rect();
        // The child widget's offset inside its sub-window is the title bar's height, which is the
        // step a cascade uses.
        const int step = subs[0]->widget()->geometry().top();
        for (int i = 0; i < 2; ++i)
            EXPECT_EQ(subs[i]->geometry(), c.expected(i, space, step)) << c.name << ", window " << i + 1;
        EXPECT_EQ(frame.ActiveForm(), &two) << c.name << ": arranging activates nothing";
        if (c.modes.back() == Mode::Cascade) {
            // The widget found just inside the second window's corner is walked up to the
            // viewport's direct child, which must be the second sub-window, i.e. the one in front.
            QWidget* front = frame.mdiArea()->viewport()->childAt(subs[1]->geometry().topLeft() + QPoint(2, 2));
            while (front && front->parentWidget() != frame.mdiArea()->viewport())
                front = front->parentWidget();
            EXPECT_EQ(front, subs[1]) << c.name << ": the active window in front";
        }
    }
}

// With a child minimised, the tiles share the area above the icons' row, so
// that a tile brought to the front (Ctrl+Tab, a click) covers no icon.
TEST_F(MdiFrameTest, TilesLeaveTheMinimisedChildrensIconsFree)
{
    using Mode = forms::ArrangeMode;
    for (const Mode mode : {Mode::TileVertical, Mode::TileHorizontal}) {
        const char* name = mode == Mode::TileVertical ? "side by side" : "one above the other";
        Frame frame;
        frame.show();
        frame.window()->resize(800, 600);
        Child one(frame, "Doc1"), two(frame, "Doc2"), three(frame, "Doc3");
        for (Child* child : {&one, &two, &three})
            child->show();
        two.setWindowState(forms::StateMinimized);
        // Pending events are processed so the minimised state settles before the area is arranged.
        QCoreApplication::processEvents();
        frame.activate(&three);
        const QList<QMdiSubWindow*> subs = frame.mdiArea()->subWindowList(QMdiArea::CreationOrder);
        QMdiSubWindow* icon = subs[1];
        // The icon lies where a user may have dragged it.
        icon->move(300, 100);

        frame.Arrange(mode);

        const QRect space = frame.mdiArea()->viewport()->rect();
        EXPECT_EQ(icon->geometry().bottom(), space.bottom()) << name << ": the icon in its row along the bottom";
        const QRect free(0, 0, space.width(), icon->y());
        // The two tiles together must cover exactly the band from the viewport's top to the icon's
        // top.
        EXPECT_EQ(subs[0]->geometry() | subs[2]->geometry(), free) << name << ": the tiles share the area above it";
        for (Child* child : {&one, &three}) {
            frame.activate(child);
            // Whichever tile is brought to the front, the icon's centre must still show the icon.
            QWidget* front = frame.mdiArea()->viewport()->childAt(icon->geometry().center());
            while (front && front->parentWidget() != frame.mdiArea()->viewport())
                front = front->parentWidget();
            EXPECT_EQ(front, icon) << name << ": " << child->name().toStdString() << " in front covers the icon";
        }
    }
}

}  // namespace

namespace {

TEST_F(MdiFrameTest, ChildrenAndFrameMayBeDestroyedInEitherOrder)
{
    // The frame sits in a unique_ptr so that it can be destroyed while a child still exists.
    auto frame = std::make_unique<Frame>();
    frame->show();
    Child survivor(*frame, "Doc1");
    survivor.show();
    {
        Child shortLived(*frame, "Doc2");
        shortLived.show();
    }
    // The child destroyed at the end of its scope has left the frame's list of children.
    EXPECT_EQ(frame->children(), std::vector<forms::Form*>{&survivor});
    // Destroying the frame unloads the remaining child and clears its link to the frame.
    frame.reset();
    EXPECT_FALSE(survivor.isLoaded());
    EXPECT_EQ(survivor.mdiFrame(), nullptr);
}

}  // namespace
