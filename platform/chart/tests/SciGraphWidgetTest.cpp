/*
 * Drives a shown SciGraph through Qt events sent straight to it, and checks box zoom, zoom
 * restore, hover hits, the custom context menu, focus signals, redraw coalescing, repaint
 * completeness and the print image. Before each test, the fixture fills a two-pen impedance chart,
 * sizes it to 800×600, shows it and applies FullView, so the zoom limits match the data. Positions
 * come from chart.chartLayout() rather than fixed pixels, so the tests follow the layout.
 * QSignalSpy counts the widget's signals.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QVBoxLayout>

#include "SampleCharts.h"
#include "chart/SciGraph.h"

using namespace chart;

namespace {

void mouse(QWidget& w, QEvent::Type type, QPointF pos, Qt::MouseButton button, Qt::MouseButtons buttons)
{
    // sendEvent delivers the event synchronously, so the widget has handled it when this returns;
    // `button` is the one that changed and `buttons` those held after the event.
    QMouseEvent event(type, pos, w.mapToGlobal(pos), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(&w, &event);
}

class SciGraphWidgetTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        chart_samples::fillImpedanceChart(chart, 2, 1024);
        chart.resize(800, 600);
        chart.show();
        chart.setSGactions(action::FullView);
        // Lets the show, resize and FullView take effect before a test reads the layout.
        QApplication::processEvents();
    }

    QPointF plotPoint(double fx, double fy) const
    {
        const QRectF p = chart.chartLayout().plot;
        // fx and fy are fractions of the plot rectangle, with y growing downward: (0, 0) is its
        // top left and (1, 1) its bottom right.
        return {p.left() + fx * p.width(), p.top() + fy * p.height()};
    }

    void drag(QPointF from, QPointF to)
    {
        // A press, two moves through the midpoint with the left button held, then the release: the
        // sequence the widget needs to see a box drag.
        mouse(chart, QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
        mouse(chart, QEvent::MouseMove, (from + to) / 2, Qt::NoButton, Qt::LeftButton);
        mouse(chart, QEvent::MouseMove, to, Qt::NoButton, Qt::LeftButton);
        mouse(chart, QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton);
    }

    SciGraph chart;
};

TEST_F(SciGraphWidgetTest, BoxDragZoomsAndDoubleClickRestores)
{
    QSignalSpy applied(&chart, &SciGraph::ZoomApplied);
    QSignalSpy restored(&chart, &SciGraph::ZoomRestored);
    const double fullMin = chart.ZoomMinX();
    // The full view starts at log10(20000), so X zoom limits are log10 values.
    EXPECT_NEAR(fullMin, std::log10(20000.0), 1e-9);

    // Kept because the zoom changes the layout's mapping; the expected limits are found through
    // the mapping the drag was made in.
    const ChartLayout before = chart.chartLayout();
    drag(plotPoint(0.25, 0.2), plotPoint(0.75, 0.6));
    ASSERT_EQ(applied.count(), 1);
    EXPECT_TRUE(chart.ZoomActive());
    EXPECT_NEAR(chart.ZoomMinX(), before.deviceToX(plotPoint(0.25, 0).x()), 1e-9);
    EXPECT_NEAR(chart.ZoomMaxX(), before.deviceToX(plotPoint(0.75, 0).x()), 1e-9);
    // Device y grows downward, so the box's top at 0.2 gives the maximum of axis 0 and its bottom
    // at 0.6 gives the minimum.
    EXPECT_NEAR(chart.ZoomMaxY(), before.deviceToY(0, plotPoint(0, 0.2).y()), 1e-9);
    EXPECT_NEAR(chart.ZoomMinY(), before.deviceToY(0, plotPoint(0, 0.6).y()), 1e-9);
    EXPECT_LT(chart.ZoomMinRY(), chart.ZoomMaxRY());  // the phase axis follows the same box

    // A 2-pixel box must not zoom, so a plain click-drag leaves the view alone.
    drag(plotPoint(0.5, 0.5), plotPoint(0.5, 0.5) + QPointF(2, 2));  // too small to be a zoom
    EXPECT_EQ(applied.count(), 1);

    // A double-click restores the full view, emitting ZoomRestored once and bringing ZoomMinX back
    // to its value before the drag.
    mouse(chart, QEvent::MouseButtonDblClick, plotPoint(0.5, 0.5), Qt::LeftButton, Qt::LeftButton);
    EXPECT_EQ(restored.count(), 1);
    EXPECT_FALSE(chart.ZoomActive());
    EXPECT_NEAR(chart.ZoomMinX(), fullMin, 1e-9);
}

TEST_F(SciGraphWidgetTest, FullViewActionRestoresWithoutEvent)
{
    QSignalSpy restored(&chart, &SciGraph::ZoomRestored);
    // The zoom is set through the setters, with no mouse. The FullView action then restores a
    // maximum of 5.0, log10 of 100000, without emitting ZoomRestored.
    chart.setZoomMinX(4.5);
    chart.setZoomMaxX(4.6);
    chart.setZoomActive(true);
    chart.setSGactions(action::FullView);
    EXPECT_FALSE(chart.ZoomActive());
    EXPECT_NEAR(chart.ZoomMaxX(), 5.0, 1e-9);
    EXPECT_EQ(restored.count(), 0);
}

TEST_F(SciGraphWidgetTest, HoverReportsThePointUnderTheCursor)
{
    QSignalSpy hover(&chart, &SciGraph::DataPointHover);
    // The device position of subset 1's point 300, or nothing when that point is not drawn.
    const std::optional<QPointF> at = chart.chartLayout().pointPosition(chart.state(), 1, 300);
    ASSERT_TRUE(at);
    // Moved 1 pixel off the point, so the hit allows some tolerance; the signal's arguments are
    // the subset and the point.
    mouse(chart, QEvent::MouseMove, *at + QPointF(1, 1), Qt::NoButton, Qt::NoButton);
    ASSERT_EQ(hover.count(), 1);
    EXPECT_EQ(hover.at(0).at(0).toInt(), 1);
    EXPECT_NEAR(hover.at(0).at(1).toInt(), 300, 2);  // neighbours lie within a pixel

    mouse(chart, QEvent::MouseMove, *at + QPointF(1, 1), Qt::NoButton, Qt::NoButton);
    EXPECT_EQ(hover.count(), 1);  // same point: no new event
    mouse(chart, QEvent::MouseMove, QPointF(2, 2), Qt::NoButton, Qt::NoButton);  // outside the plot
    EXPECT_EQ(hover.count(), 1);
}

TEST_F(SciGraphWidgetTest, HiddenSubsetsAndNullPointsAreNotHit)
{
    QSignalSpy hover(&chart, &SciGraph::DataPointHover);
    const std::optional<QPointF> at = chart.chartLayout().pointPosition(chart.state(), 1, 300);
    ASSERT_TRUE(at);
    for (int s : {1, 31, 0, 30})
        chart.setRandomSubsetsToGraph(s, -1);
    chart.setSGactions(action::Redraw);
    mouse(chart, QEvent::MouseMove, *at, Qt::NoButton, Qt::NoButton);
    EXPECT_EQ(hover.count(), 0);
}

// Finds a menu action by its text, searching submenus too.
QAction* findAction(QMenu& menu, const QString& text)
{
    // A depth-first search that returns the first match, or nullptr; callers dereference only
    // texts that must be present.
    for (QAction* a : menu.actions()) {
        if (a->text() == text)
            return a;
        if (a->menu())
            if (QAction* inner = findAction(*a->menu(), text))
                return inner;
    }
    return nullptr;
}

TEST_F(SciGraphWidgetTest, CustomMenuStatesAndChoice)
{
    chart.setCustomMenuText(0, "Test Settings");
    chart.setCustomMenuText(3, "PZT Analysis");
    chart.setCustomMenu(3, 0, menustate::Hidden);
    // The '|'-separated parts are sub-items numbered from 0, so choosing "360" reports item 6,
    // sub-item 1, and "Off" is sub-item 2.
    chart.setCustomMenuText(6, "Phase|360|Off");
    chart.setCustomMenuState(6, 1, menustate::Checked);
    chart.setCustomMenu(6, 2, menustate::Greyed);
    chart.setCustomMenuText(7, "Mark Data Points");
    chart.setCustomMenuState(7, 0, menustate::Checked);
    chart.setCustomMenuText(10, "Paste");
    chart.setCustomMenu(10, 0, menustate::Greyed);

    struct Pick {
        QString text;
        int item, subItem;
    };
    QSignalSpy chosen(&chart, &SciGraph::CustomMenuChosen);
    for (const Pick& pick : {Pick{"360", 6, 1}, Pick{"Test Settings", 0, 0}, Pick{"Mark Data Points", 7, 0}}) {
        // The executor stands in for the menu's popup: it gets the built menu and returns the
        // action to choose, so nothing blocks. It checks the hidden, greyed and checked states,
        // and it is set again for each pick.
        chart.setMenuExecutor([&](QMenu& menu, const QPoint&) -> QAction* {
            EXPECT_EQ(findAction(menu, "PZT Analysis"), nullptr);
            EXPECT_FALSE(findAction(menu, "Paste")->isEnabled());
            EXPECT_FALSE(findAction(menu, "Off")->isEnabled());
            EXPECT_TRUE(findAction(menu, "360")->isChecked());
            EXPECT_TRUE(findAction(menu, "Mark Data Points")->isChecked());
            EXPECT_FALSE(findAction(menu, "Test Settings")->isChecked());
            return findAction(menu, pick.text);
        });
        QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(100, 100), chart.mapToGlobal(QPoint(100, 100)));
        QApplication::sendEvent(&chart, &event);
        ASSERT_FALSE(chosen.isEmpty());
        // takeFirst consumes the signal, so each pick checks only its own emission.
        const QList<QVariant> args = chosen.takeFirst();
        EXPECT_EQ(args.at(0).toInt(), pick.item) << pick.text.toStdString();
        EXPECT_EQ(args.at(1).toInt(), pick.subItem) << pick.text.toStdString();
    }

    // Returning no action acts as a dismissed menu, which must emit nothing.
    chart.setMenuExecutor([](QMenu&, const QPoint&) -> QAction* { return nullptr; });  // dismissed
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(100, 100), chart.mapToGlobal(QPoint(100, 100)));
    QApplication::sendEvent(&chart, &event);
    EXPECT_TRUE(chosen.isEmpty());
}

void spinEvents(int ms)
{
    // Processes events for a fixed time, so that timers due in it fire.
    QElapsedTimer wait;
    wait.start();
    while (wait.elapsed() < ms)
        QApplication::processEvents();
}

// Processes events until `done` holds, for at most ten seconds.
bool spinUntil(const std::function<bool()>& done)
{
    QElapsedTimer wait;
    wait.start();
    while (!done() && wait.elapsed() < 10000)
        QApplication::processEvents();
    // done is checked again, so a timeout returns false.
    return done();
}

TEST_F(SciGraphWidgetTest, RedrawRequestsCoalesce)
{
    ASSERT_TRUE(spinUntil([&] { return chart.renderCount() > 0; })) << "the shown chart was never drawn";
    // The 50 ms lets any draw from setup finish, so `before` is stable.
    spinEvents(50);
    const int before = chart.renderCount();
    // A thousand requests with no events processed between them must produce exactly one draw,
    // even after five frame intervals.
    for (int i = 0; i < 1000; ++i) {
        chart.setYData(5, i, 100.0f + i);
        chart.setSGactions(action::RedrawPoints);
    }
    ASSERT_TRUE(spinUntil([&] { return chart.renderCount() > before; }));
    spinEvents(5 * SciGraph::kFrameMs);
    EXPECT_EQ(chart.renderCount(), before + 1);

    // One request per point with events processed in between, as during a sweep:
    // never more draws than frame intervals passed.
    QElapsedTimer clock;
    clock.start();
    const int start = chart.renderCount();
    for (int i = 0; i < 200; ++i) {
        chart.setYData(6, i, 100.0f + i);
        chart.setSGactions(action::Redraw);
        QApplication::processEvents();
    }
    const int draws = chart.renderCount() - start;
    // The + 2 allows a draw at the start and one for a partial interval.
    EXPECT_LE(draws, clock.elapsed() / SciGraph::kFrameMs + 2);

    // The last request is never lost.
    chart.setSGactions(action::Redraw);
    EXPECT_TRUE(spinUntil([&] { return chart.renderCount() > start + draws; }));
}

// A redraw at the same size draws the whole picture again: a pen taken away
// and a title made shorter leave nothing behind, and the chart looks as one
// drawn afresh.
TEST_F(SciGraphWidgetTest, RedrawLeavesNothingOfTheEarlierPicture)
{
    chart.setMainTitle(QStringLiteral("A main title long enough to reach far across the chart"));
    (void)chart.grab();  // the picture with both pens and the long title
    const auto change = [](SciGraph& graph) {
        // Blanks every tenth subset starting at 1 with kNoData.
        for (int subset = 1; subset < kMaxSubsets; subset += 10)
            for (int point = 0; point < 1024; ++point)
                graph.setYData(subset, point, chart_samples::kNoData);
        graph.setMainTitle(QStringLiteral("Short"));
        graph.setSGactions(action::FullView);
    };
    change(chart);
    // The fresh chart gets the same fill and change but is never drawn before them, so the images
    // must be equal pixel for pixel.
    SciGraph fresh;
    chart_samples::fillImpedanceChart(fresh, 2, 1024);
    change(fresh);
    fresh.resize(chart.size());
    fresh.show();
    EXPECT_EQ(chart.grab().toImage(), fresh.grab().toImage());
}

TEST_F(SciGraphWidgetTest, FocusEvents)
{
    QWidget window;
    // The layout gives `window` ownership of `other` and `inner`, which are deleted with it at the
    // end of the test.
    auto* box = new QVBoxLayout(&window);
    auto* other = new QLineEdit;
    SciGraph* inner = new SciGraph;
    box->addWidget(other);
    box->addWidget(inner);
    window.show();
    window.activateWindow();
    // Focus moves only within the active window, so the window is made active before the focus
    // calls.
    QApplication::setActiveWindow(&window);
    QApplication::processEvents();
    QSignalSpy got(inner, &SciGraph::GotFocus);
    QSignalSpy lost(inner, &SciGraph::LostFocus);
    inner->setFocus();
    QApplication::processEvents();
    // A menu popping up over the focused chart leaves it the focus.
    QMenu menu;
    menu.addAction(QStringLiteral("Copy"));
    menu.popup(inner->mapToGlobal(QPoint(10, 10)));
    QApplication::processEvents();
    menu.close();
    QApplication::processEvents();
    // The one GotFocus comes from setFocus; the popup and close add neither signal.
    EXPECT_EQ(got.count(), 1);
    EXPECT_EQ(lost.count(), 0);
    other->setFocus();
    QApplication::processEvents();
    EXPECT_EQ(got.count(), 1);
    EXPECT_EQ(lost.count(), 1);
}

TEST_F(SciGraphWidgetTest, PrintImageIsPreparedAndReset)
{
    // A 4800 by 3300 picture must stay inside that width while covering most of it (over 4000
    // wide); SGresetimage then leaves it empty.
    chart.SGprepareimage(4800, 3300, 0, 0);
    EXPECT_FALSE(chart.SGgetmeta().isNull());
    const QRect bounds = chart.SGgetmeta().boundingRect();
    EXPECT_GE(bounds.left(), 0);
    EXPECT_LE(bounds.right(), 4800);
    EXPECT_GT(bounds.width(), 4000);
    chart.SGresetimage(0, 0);
    EXPECT_TRUE(chart.SGgetmeta().isNull());
}

}  // namespace
