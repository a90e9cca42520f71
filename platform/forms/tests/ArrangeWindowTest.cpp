// A minimised document of a frame on an X server, chosen by the user: it stays
// the active document when the documents are arranged, its icon in sight in
// front of them, where it can bring the document back; and it stays the
// active document after a message box.
#include "RealWindows.h"
#include "TestMdiFrame.h"

#include "forms/MessageBox.h"

#include <QMdiArea>
#include <QMdiSubWindow>
#include <QTest>
#include <QWindow>

#include <functional>
#include <ostream>

namespace {

struct ArrangeCase {
    const char* name;
    forms::ArrangeMode mode;
};

void PrintTo(const ArrangeCase& c, std::ostream* out)
{
    *out << c.name;
}

// The sub-window of the area's viewport that shows at a point of the viewport.
QMdiSubWindow* shownAt(QMdiArea* area, QPoint point)
{
    QWidget* front = area->viewport()->childAt(point);
    while (front && front->parentWidget() != area->viewport())
        front = front->parentWidget();
    return qobject_cast<QMdiSubWindow*>(front);
}

class ArrangeWithActiveMinimised : public FormsTest, public ::testing::WithParamInterface<ArrangeCase> {};

TEST_P(ArrangeWithActiveMinimised, KeepsTheActiveDocumentInSight)
{
    Frame frame;
    frame.load();
    frame.window()->setGeometry(40, 40, 800, 600);
    frame.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(frame.window()));
    // Two documents as large as the area, the second one active and minimised.
    Child one(frame, "Doc1"), two(frame, "Doc2");
    for (Child* child : {&one, &two}) {
        child->load();
        child->move(0, 0, 800 * 15.0, 600 * 15.0);
        child->show();
    }
    ASSERT_EQ(frame.ActiveForm(), &two);
    two.setWindowState(forms::StateMinimized);
    QCoreApplication::processEvents();
    ASSERT_EQ(frame.ActiveForm(), &two);
    // The other document lies in front of the icon, as an earlier
    // arrangement may have left it.
    QMdiArea* area = frame.mdiArea();
    const QList<QMdiSubWindow*> subs = area->subWindowList(QMdiArea::CreationOrder);
    subs.at(0)->raise();

    frame.Arrange(GetParam().mode);
    QCoreApplication::processEvents();

    QMdiSubWindow* active = subs.at(1);
    EXPECT_EQ(frame.ActiveForm(), &two) << "arranging activates nothing";
    EXPECT_EQ(area->currentSubWindow(), active);
    const QRect place = active->geometry();

    ASSERT_TRUE(area->viewport()->rect().contains(place.center())) << "within the area";
    EXPECT_EQ(shownAt(area, place.center()), active) << "the active document lies under another";
}

INSTANTIATE_TEST_SUITE_P(Modes, ArrangeWithActiveMinimised,
                         ::testing::Values(ArrangeCase{"Cascade", forms::ArrangeMode::Cascade},
                                           ArrangeCase{"TileHorizontal", forms::ArrangeMode::TileHorizontal},
                                           ArrangeCase{"TileVertical", forms::ArrangeMode::TileVertical},
                                           ArrangeCase{"ArrangeIcons", forms::ArrangeMode::ArrangeIcons}),
                         [](const ::testing::TestParamInfo<ArrangeCase>& info) { return info.param.name; });

}  // namespace

namespace {

// A document that gives its control the focus as it becomes the active one,
// as the programs' documents give their charts the focus.
class FocusingChild : public Child {
public:
    using Child::Child;
    void Form_Activate() override
    {
        if (isVisible())
            txtValue->setFocus();
    }
};

struct ChoiceCase {
    const char* name;
    std::function<void(Frame&, FocusingChild&)> choose;   // makes the minimised document the active one
};

void PrintTo(const ChoiceCase& c, std::ostream* out)
{
    *out << c.name;
}

class MinimisedChosen : public FormsTest, public ::testing::WithParamInterface<ChoiceCase> {};

// Three tiled documents, the second minimised. Once the user made it the
// active one, a message box comes and goes: the focus comes back to the frame
// window, and the document the user chose is still the active one, not one
// whose control Qt would give the focus to.
TEST_P(MinimisedChosen, StaysTheActiveDocumentAfterAMessageBox)
{
    Frame frame;
    frame.load();
    frame.window()->setGeometry(40, 40, 800, 600);
    frame.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(frame.window()));
    FocusingChild one(frame, "Doc1"), two(frame, "Doc2"), three(frame, "Doc3");
    for (FocusingChild* child : {&one, &two, &three})
        child->show();
    two.setWindowState(forms::StateMinimized);
    frame.Arrange(forms::ArrangeMode::TileVertical);
    frame.activate(&one);
    QCoreApplication::processEvents();
    ASSERT_TRUE(one.txtValue->hasFocus());

    GetParam().choose(frame, two);
    ASSERT_TRUE(QTest::qWaitFor([&] { return frame.ActiveForm() == &two; })) << "the user's choice";
    {
        RealModals real;
        ModalOperator operate([](QWidget* box) { QTest::keyClick(box->windowHandle(), Qt::Key_Return); });
        forms::MsgBox("Mask checked", forms::MsgStyle::Information, "Check Mask");
        ASSERT_TRUE(operate.operated());
    }
    // The window manager gives the frame window the focus back.
    frame.window()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(frame.window()));
    QTest::qWait(50);

    EXPECT_EQ(frame.ActiveForm(), &two) << "now " << frame.ActiveForm()->name().toStdString();
    EXPECT_EQ(frame.mdiArea()->currentSubWindow(), frame.mdiArea()->subWindowList(QMdiArea::CreationOrder).at(1));
}

INSTANTIATE_TEST_SUITE_P(
    Ways, MinimisedChosen,
    ::testing::Values(ChoiceCase{"WindowMenu", [](Frame& frame, FocusingChild& child) { frame.activate(&child); }},
                      ChoiceCase{"CtrlTab",
                                 [](Frame& frame, FocusingChild&) {
                                     // The document area's own key, from the first document to the next.
                                     QWindow* window = frame.window()->windowHandle();
                                     QTest::keyPress(window, Qt::Key_Control);
                                     QTest::keyClick(window, Qt::Key_Tab, Qt::ControlModifier);
                                     QTest::keyRelease(window, Qt::Key_Control);
                                 }}),
    [](const ::testing::TestParamInfo<ChoiceCase>& info) { return info.param.name; });

}  // namespace
