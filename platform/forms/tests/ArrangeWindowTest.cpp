// Arranging the documents of a frame on an X server while the active one is
// minimised: it stays the active document, and its icon stays in sight in
// front of the arranged documents, where it can bring the document back.
#include "TestMdiFrame.h"

#include <QMdiArea>
#include <QMdiSubWindow>
#include <QTest>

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
