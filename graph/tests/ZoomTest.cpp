// The zoom history and the sweep extents sent to the instrument.
#include "TarnveilFixture.h"

#include "instrument/DeviceModule.h"

namespace {

using Writes = std::vector<std::string>;

// Each test starts on a fresh impedance document, whose frequency axis is logarithmic, so zoom
// limits are given in decades.
class ZoomTest : public TarnveilFixture {
protected:
    void SetUp() override
    {
        TarnveilFixture::SetUp();
        doc = NewDocument(TestType::Impedance);   // logarithmic frequency axis
    }
    // A box zoom by the user over the decades lo to hi.
    void Zoom(double lo, double hi)
    {
        doc->sgGraph->applyZoomWindow(lo, hi, 0, 1);
        // Called directly, as the chart's zoom event would call it, so that the document records
        // the zoom.
        doc->sgGraph_ZoomApplied();
    }
    void OpenLink()
    {
        device->openableInstances = {0};
        main->OpenFirstDeviceFound();
        // Writes made while opening are dropped, so a test compares only what the zoom sends.
        device->writes.clear();
    }
    frmDocument* doc = nullptr;
};

TEST_F(ZoomTest, ZoomTwiceUndoTwiceThenZoomStartsANewHistory)
{
    Zoom(2, 6);
    Zoom(3, 5);
    EXPECT_EQ(doc->ZoomCount(), 2);
    EXPECT_EQ(doc->ZoomPosition(), 2);
    doc->UndooZoom();
    EXPECT_EQ(doc->ZoomPosition(), 1);
    EXPECT_DOUBLE_EQ(doc->sgGraph->ZoomMinX(), 2);
    doc->UndooZoom();
    EXPECT_EQ(doc->ZoomPosition(), 0);
    EXPECT_FALSE(doc->sgGraph->ZoomActive());   // the full view is shown
    EXPECT_TRUE(main->mnuEditRedo->enabled());
    // Button 17 is the toolbar's redo: it follows the redo menu item here, and clicking it moves
    // the position forward in the last test.
    EXPECT_TRUE(main->tbToolBar->button(17).enabled());
    // A zoom at position 0 drops both later entries, so the history holds only this one.
    Zoom(4, 5);
    EXPECT_EQ(doc->ZoomCount(), 1);
    EXPECT_EQ(doc->ZoomPosition(), 1);
    EXPECT_FALSE(main->mnuEditRedo->enabled());
}

TEST_F(ZoomTest, ZoomAfterUndoDiscardsTheRedoEntries)
{
    Zoom(1, 7);
    Zoom(2, 6);
    Zoom(3, 5);
    doc->UndooZoom();
    // This replaces the third entry: the count stays 3, the position is 3, and the limits are this
    // zoom's.
    Zoom(3.5, 4.5);
    EXPECT_EQ(doc->ZoomCount(), 3);
    EXPECT_EQ(doc->ZoomPosition(), 3);
    EXPECT_FALSE(main->tbToolBar->button(17).enabled());
    double maxX, maxY, minX, minY, maxTX, minTX;
    doc->GetZoomLimits(maxX, maxY, minX, minY, maxTX, minTX);
    EXPECT_DOUBLE_EQ(minX, 3.5);
    EXPECT_DOUBLE_EQ(maxX, 4.5);
}

TEST_F(ZoomTest, RedoAtTheEndDoesNothingAndUndoAtZeroShowsFullView)
{
    Zoom(2, 6);
    doc->gbfModified = false;
    const int before = doc->sgGraph->SGactions();
    doc->RedooZoom();
    EXPECT_FALSE(doc->gbfModified);
    EXPECT_EQ(doc->sgGraph->SGactions(), before);
    // After this undo the position is 0; the next undo, made there, must still restore the full
    // view and mark the document modified.
    doc->UndooZoom();
    doc->sgGraph->setZoomActive(true);   // zoomed by other means
    doc->gbfModified = false;
    doc->UndooZoom();
    EXPECT_EQ(doc->ZoomPosition(), 0);
    EXPECT_FALSE(doc->sgGraph->ZoomActive());   // the full view is shown
    EXPECT_TRUE(doc->gbfModified);
    doc->RedooZoom();
    EXPECT_EQ(doc->ZoomPosition(), 1);
    EXPECT_TRUE(doc->sgGraph->ZoomActive());
    EXPECT_DOUBLE_EQ(doc->sgGraph->ZoomMaxX(), 6);
}

TEST_F(ZoomTest, GetZoomLimitsReturnsTheHistoryEntry)
{
    Zoom(2, 6);
    Zoom(3, 5);
    doc->UndooZoom();
    // Only the chart changes, so the history entry at position 1 (2 to 6) is what comes back.
    doc->sgGraph->setZoomMinX(0.5);   // the chart's own limits differ now
    double maxX, maxY, minX, minY, maxTX, minTX;
    doc->GetZoomLimits(maxX, maxY, minX, minY, maxTX, minTX);
    EXPECT_DOUBLE_EQ(minX, 2);
    EXPECT_DOUBLE_EQ(maxX, 6);
}

// One run of the sweep-extent test: the instrument's extents setting, whether a script runs,
// whether the link is open, and the exact writes expected.
struct ExtentCase {
    const char* name;
    bool graphExtents;
    bool scriptRunning;
    bool linkOpen;
    Writes expected;
};

class SweepExtentTest : public ZoomTest, public ::testing::WithParamInterface<ExtentCase> {};

TEST_P(SweepExtentTest, ZoomSendsTheVisibleRange)
{
    const ExtentCase& c = GetParam();
    if (c.linkOpen)
        OpenLink();
    DeviceModule::state().bfGraphExtents = c.graphExtents;
    MainModule::gbfScriptRunning = c.scriptRunning;
    const double before = doc->TestExtentMin();
    // Decades 3 to 4 are 10^3 = 1000 Hz to 10^4 = 10000 Hz, the start and end frequencies written
    // when extents are sent.
    Zoom(3, 4);
    EXPECT_EQ(device->writes, c.expected);
    // A running script leaves the document's extent alone; otherwise the extent becomes 1000, even
    // with the link closed.
    if (c.scriptRunning)
        EXPECT_DOUBLE_EQ(doc->TestExtentMin(), before);
    else
        EXPECT_NEAR(doc->TestExtentMin(), 1000, 1e-6);
    // The script flag is a global that TearDown does not reset.
    MainModule::gbfScriptRunning = false;
}

// The case names become the test names.
INSTANTIATE_TEST_SUITE_P(
    Cases, SweepExtentTest,
    ::testing::Values(ExtentCase{"GraphExtents", true, false, true,
                                 Writes{"startfreq  1000\r", "endfreq  10000\r", "linear 0\r"}},
                      ExtentCase{"StepSpacingOnly", false, false, true, Writes{"linear 0\r"}},
                      ExtentCase{"ScriptRunning", true, true, true, Writes{}},
                      ExtentCase{"LinkClosed", true, false, false, Writes{}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ZoomTest, UndoAndRestoreSendExtentsOnALinearAxis)
{
    doc->graphSetFrequecyLinear(true);
    OpenLink();
    DeviceModule::state().bfGraphExtents = true;
    // On a linear axis the limits are frequencies and are sent as given, so 3000.5 stays
    // fractional, followed by linear 1.
    doc->sgGraph->applyZoomWindow(2000, 3000.5, 0, 1);
    doc->sgGraph_ZoomApplied();
    EXPECT_EQ(device->writes, (Writes{"startfreq  2000\r", "endfreq  3000.5\r", "linear 1\r"}));
    device->writes.clear();
    doc->sgGraph->showFullView();
    doc->sgGraph_ZoomRestored();
    EXPECT_TRUE(doc->gbfZoomExtents);
    // Restoring sends the full range, 10 Hz to 50 MHz, and adds no history entry.
    EXPECT_EQ(device->writes, (Writes{"startfreq  10\r", "endfreq  50000000\r", "linear 1\r"}));
    EXPECT_EQ(doc->ZoomCount(), 1);
}

TEST_F(ZoomTest, ViewChangesEmptyTheHistory)
{
    Zoom(2, 6);
    // A phase change clears the history, while the amplitude scale change below keeps it.
    doc->graphSetPhase(0);
    EXPECT_EQ(doc->ZoomCount(), 0);
    EXPECT_EQ(doc->ZoomPosition(), 0);
    Zoom(2, 6);
    doc->graphSetAmpScale(10, -10);   // scale changes keep it
    EXPECT_EQ(doc->ZoomCount(), 1);
}

TEST_F(ZoomTest, EditMenuUndoRedoReachTheActiveDocument)
{
    Zoom(2, 6);
    Zoom(3, 5);
    // Undo reaches the active document through the menu, and redo through toolbar button 17.
    main->menuBar->item("mnuEditUndo")->click();
    EXPECT_EQ(doc->ZoomPosition(), 1);
    main->tbToolBar->click(17);
    EXPECT_EQ(doc->ZoomPosition(), 2);
}

}  // namespace
