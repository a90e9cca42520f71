// Point entry, pen operations and the pen selection of a document.
#include "TarnveilFixture.h"

#include "instrument/DeviceModule.h"

#include <QLocale>
#include <QRegularExpression>

#include <cmath>

namespace {

using Doc = frmDocument;

// The script sets the button that answers each modal box the document shows, and seen() lists each
// box with its text and title.
class DocumentModelTest : public TarnveilFixture {
protected:
    forms::testing::ModalScript script;
};

// Each pen owns subsets pen, pen+10, pen+20 and pen+30, and the last argument is the point index.
// For pen 2 and (1000, -6, 30, -1, 5), subset 2 gets -6, subset 12 gets 6, subset 22 gets -30 and
// subset 32 gets -30. The second point's fourth argument of 1 gives subset 32 the value 30
// instead.
TEST_F(DocumentModelTest, AmplitudePointFillsTheFourSubsetsOfTheCurrentPen)
{
    Doc* doc = NewDocument(TestType::Amplitude);
    doc->gCurrentPen = 2;
    doc->AddAmplitudePoint(1000, -6, 30, -1, 5);
    doc->AddAmplitudePoint(2000, -3, 30, 1, 6);
    chart::SciGraph& chart = *doc->sgGraph;
    for (int subset : {2, 12, 22, 32})
        EXPECT_FLOAT_EQ(chart.XData(subset, 5), 1000);
    EXPECT_FLOAT_EQ(chart.YData(2, 5), -6);
    EXPECT_FLOAT_EQ(chart.YData(12, 5), 6);
    EXPECT_FLOAT_EQ(chart.YData(22, 5), -30);
    EXPECT_FLOAT_EQ(chart.YData(32, 5), -30);
    EXPECT_FLOAT_EQ(chart.YData(22, 6), -30);
    EXPECT_FLOAT_EQ(chart.YData(32, 6), 30);
    // Other pens stay empty.
    EXPECT_FLOAT_EQ(chart.YData(3, 5), NoDataValue);
}

// Index 1023 is the last one stored; 1024 brings up a box, sends "y" to the instrument and leaves
// the stored point at 1023 as it was.
TEST_F(DocumentModelTest, AmplitudePointIndexLimits)
{
    Doc* doc = NewDocument(TestType::Amplitude);
    device->openableInstances = {0};
    main->OpenFirstDeviceFound();
    // Cleared after opening so that only the point's own commands are counted.
    device->writes.clear();
    doc->AddAmplitudePoint(5e6, -1, 0, 1, 1023);
    EXPECT_FLOAT_EQ(doc->sgGraph->YData(0, 1023), -1);
    EXPECT_TRUE(device->writes.empty());

    // The answer is queued before the call because the box is modal and blocks inside it.
    script.button(1);
    doc->AddAmplitudePoint(5e6, -2, 0, 1, 1024);
    ASSERT_EQ(script.seen().size(), 1u);
    EXPECT_EQ(script.seen()[0].text, "Too many points!");
    EXPECT_EQ(script.seen()[0].title, "Add Point Error");
    EXPECT_EQ(device->writes, std::vector<std::string>{"y\r"});
    EXPECT_FLOAT_EQ(doc->sgGraph->YData(0, 1023), -1);
}

// The index is checked before the kind: a point beyond the chart is "Too many
// points!" in any document, and the instrument's input is not purged for it.
TEST_F(DocumentModelTest, AmplitudePointIndexIsCheckedBeforeTheKind)
{
    Doc* doc = NewDocument(TestType::Impedance);
    device->openableInstances = {0};
    main->OpenFirstDeviceFound();
    device->writes.clear();
    // Cleared so the search for ReadPurge sees only what this one call did.
    device->calls.clear();
    script.button(1);
    doc->AddAmplitudePoint(5e6, -2, 0, 1, 1024);
    ASSERT_EQ(script.seen().size(), 1u);
    EXPECT_EQ(script.seen()[0].text, "Too many points!");
    EXPECT_EQ(device->writes, std::vector<std::string>{"y\r"});
    EXPECT_EQ(std::find(device->calls.begin(), device->calls.end(), "ReadPurge"), device->calls.end());
}

// Subset pen gets the magnitude (200), pen+10 gets its inverse (1/200 = 0.005), and pen+20 and
// pen+30 both get the negated phase (-45).
TEST_F(DocumentModelTest, ImpedancePointStoresAdmittanceAndPhases)
{
    Doc* doc = NewDocument(TestType::Impedance);
    doc->gCurrentPen = 4;
    doc->AddImpedancePoint(1e4, 200, 45, -1, 0);
    chart::SciGraph& chart = *doc->sgGraph;
    EXPECT_FLOAT_EQ(chart.YData(4, 0), 200);
    EXPECT_FLOAT_EQ(chart.YData(14, 0), 0.005f);
    EXPECT_FLOAT_EQ(chart.YData(24, 0), -45);
    EXPECT_FLOAT_EQ(chart.YData(34, 0), -45);
}

// From 100 at 30 degrees, X = 50 goes to subset 1 and R ≈ 86.603 to subset 31. With R²+X² = 10000,
// G ≈ 0.0086603 goes to subset 21 and B = -0.005 to subset 11. All four share the frequency.
TEST_F(DocumentModelTest, ImpedancePointInReactanceDocumentArrivesAsXBRG)
{
    Doc* doc = NewDocument(TestType::Reactance);
    doc->gCurrentPen = 1;
    doc->AddImpedancePoint(1e5, 100, 30, 1, 3);
    chart::SciGraph& chart = *doc->sgGraph;
    const double x = 100 * std::sin(30 * M_PI / 180);
    const double r = 100 * std::cos(30 * M_PI / 180);
    EXPECT_NEAR(chart.YData(1, 3), x, 1e-3);
    EXPECT_NEAR(chart.YData(31, 3), r, 1e-3);
    EXPECT_NEAR(chart.YData(21, 3), r / (r * r + x * x), 1e-6);
    EXPECT_NEAR(chart.YData(11, 3), -x / (r * r + x * x), 1e-6);
    for (int subset : {1, 11, 21, 31})
        EXPECT_FLOAT_EQ(chart.XData(subset, 3), 1e5f);
}

// Points that do not fit the document's kind are refused: the input is purged,
// the sweep stopped and nothing stored.
struct RefusalCase {
    const char* name;
    // The document type the refused point is added to.
    std::int16_t kind;
    int entry;   // 0 amplitude, 1 impedance, 2 reactance
};

class PointRefusalTest : public DocumentModelTest, public ::testing::WithParamInterface<RefusalCase> {};

// Unlike the index check, a kind mismatch also calls ReadPurge on the instrument, besides showing
// the box and sending "y".
TEST_P(PointRefusalTest, WrongKindIsRefused)
{
    const RefusalCase& c = GetParam();
    Doc* doc = NewDocument(c.kind);
    device->openableInstances = {0};
    main->OpenFirstDeviceFound();
    device->writes.clear();
    device->calls.clear();
    script.button(1);
    if (c.entry == 0)
        doc->AddAmplitudePoint(1000, 1, 2, 1, 0);
    else if (c.entry == 1)
        doc->AddImpedancePoint(1000, 50, 2, 1, 0);
    else
        doc->AddReactancePoint(1000, 1, 2, 3, 4, 0);
    ASSERT_EQ(script.seen().size(), 1u);
    EXPECT_EQ(script.seen()[0].text, "Wrong type of data for graph");
    EXPECT_EQ(script.seen()[0].title, "Add Point Error");
    EXPECT_EQ(device->writes, std::vector<std::string>{"y\r"});
    EXPECT_NE(std::find(device->calls.begin(), device->calls.end(), "ReadPurge"), device->calls.end());
    // Forty subsets are four for each of ten pens, and none may hold the refused point at index 0.
    for (int subset = 0; subset < 40; ++subset)
        EXPECT_FLOAT_EQ(doc->sgGraph->YData(subset, 0), NoDataValue) << subset;
}

INSTANTIATE_TEST_SUITE_P(Kinds, PointRefusalTest,
                         ::testing::Values(RefusalCase{"AmplitudeInImpedance", TestType::Impedance, 0},
                                           RefusalCase{"AmplitudeInReactance", TestType::Reactance, 0},
                                           RefusalCase{"ImpedanceInAmplitude", TestType::Amplitude, 1},
                                           RefusalCase{"ReactanceInImpedance", TestType::Impedance, 2},
                                           RefusalCase{"ReactanceInAmplitude", TestType::Amplitude, 2}),
                         [](const auto& info) { return std::string(info.param.name); });

// A display value of 1 means hidden; adding a point to the hidden current pen sets it back to 0
// and puts its subset among the drawn ones.
TEST_F(DocumentModelTest, FirstPointOnHiddenPenShowsIt)
{
    Doc* doc = NewDocument(TestType::Impedance);
    doc->gCurrentPen = 3;
    doc->UpdatePenHide(3, true);
    EXPECT_EQ(doc->GetPenDisplay(3), 1);
    doc->AddImpedancePoint(1000, 10, 0, 1, 0);
    EXPECT_EQ(doc->GetPenDisplay(3), 0);
    const std::vector<int> drawn = doc->DrawnSubsets();
    EXPECT_NE(std::find(drawn.begin(), drawn.end(), 3), drawn.end());
}

// graphEraseLine empties the Y values of an unlocked pen but keeps its X values, and does nothing
// to a locked pen.
TEST_F(DocumentModelTest, EraseSkipsLockedPensAndKeepsFrequencies)
{
    Doc* doc = NewDocument(TestType::Amplitude);
    doc->gCurrentPen = 0;
    doc->AddAmplitudePoint(1000, 1, 0, 1, 0);
    doc->gCurrentPen = 1;
    doc->AddAmplitudePoint(1000, 2, 0, 1, 0);
    doc->UpdatePenLock(1, true);
    doc->graphEraseLine(0);
    doc->graphEraseLine(1);
    EXPECT_FLOAT_EQ(doc->sgGraph->YData(0, 0), NoDataValue);
    EXPECT_FLOAT_EQ(doc->sgGraph->XData(0, 0), 1000);
    EXPECT_FLOAT_EQ(doc->sgGraph->YData(1, 0), 2);
    // graphResetData resets the legend of a locked pen but keeps its points.
    doc->sgGraph->setSubsetLabels(1, "mine");
    doc->graphResetData();
    EXPECT_EQ(doc->sgGraph->SubsetLabels(1), "Pen  2");
    EXPECT_FLOAT_EQ(doc->sgGraph->YData(1, 0), 2);
}

// The default name is "Pen", two blanks and the one-based number, and graphResetPenName writes it
// to both subsets of the pen that are checked, 9 and 19.
TEST_F(DocumentModelTest, DefaultPenNamesHaveTwoBlanks)
{
    Doc* doc = NewDocument(TestType::Amplitude);
    doc->sgGraph->setSubsetLabels(9, "x");
    doc->graphResetPenName(9);
    EXPECT_EQ(doc->sgGraph->SubsetLabels(9), "Pen  10");
    EXPECT_EQ(doc->sgGraph->SubsetLabels(19), "Pen  10");
}

// From pen 8 with pen 9 locked, selection wraps to pen 0. When pen 4 is the only unlocked pen, it
// stays current and the call still succeeds.
TEST_F(DocumentModelTest, SelectNextPenWrapsAndHonoursLockAfterPlot)
{
    Doc* doc = NewDocument(TestType::Impedance);
    doc->gCurrentPen = 8;
    doc->UpdatePenLock(9, true);
    EXPECT_TRUE(doc->SelectNextPen());
    EXPECT_EQ(doc->gCurrentPen, 0);

    doc->LockAllPens();
    doc->UpdatePenLock(4, false);
    doc->gCurrentPen = 4;
    EXPECT_TRUE(doc->SelectNextPen());
    EXPECT_EQ(doc->gCurrentPen, 4);

    // With LockPenAfterPlot set to "1", the same call returns false and locks pen 4, which stays
    // current.
    AppSettings().set("Prompts", "LockPenAfterPlot", "1");
    EXPECT_FALSE(doc->SelectNextPen());
    EXPECT_EQ(doc->gCurrentPen, 4);
    EXPECT_EQ(doc->GetPenLock(4), 1);
}

// TogglePenDisplay returns the pen's new state. Hiding nine of ten pens returns 1 each time;
// hiding the tenth returns 0 and shows all ten again.
TEST_F(DocumentModelTest, HidingTheLastShownPenShowsAll)
{
    Doc* doc = NewDocument(TestType::Amplitude);
    for (std::int16_t pen = 0; pen < 9; ++pen)
        EXPECT_EQ(doc->TogglePenDisplay(pen), 1);
    EXPECT_EQ(doc->TogglePenDisplay(9), 0);
    for (std::int16_t pen = 0; pen < 10; ++pen)
        EXPECT_EQ(doc->GetPenDisplay(pen), 0) << pen;
}

TEST_F(DocumentModelTest, MaskPensCannotBeUnlockedWhileMasksAreOn)
{
    Doc* doc = NewDocument(TestType::Impedance);
    // A mask counts as on when the mask table's first cell reads "MASK".
    doc->sgGraph->setWorkingTable(ChartTable::MaskTable);
    doc->sgGraph->setTAText(0, 0, "MASK");
    doc->UpdatePenLock(8, true);
    script.button(1);
    // The refusal returns 0 and shows the box, yet pen 8 stays locked; unlocked pen 7 locks
    // normally and returns 1.
    EXPECT_EQ(doc->TogglePenLock(8), 0);
    ASSERT_EQ(script.seen().size(), 1u);
    EXPECT_EQ(script.seen()[0].text, "Disable mask before unlocking pen");
    EXPECT_EQ(script.seen()[0].title, "Masks Enabled");
    EXPECT_EQ(doc->GetPenLock(8), 1);
    EXPECT_EQ(doc->TogglePenLock(7), 1);
}

TEST_F(DocumentModelTest, SetPlottingErasesPenRenamesDefaultLegendAndPlacesCursor)
{
    Doc* doc = NewDocument(TestType::Impedance);
    doc->gCurrentPen = 2;
    doc->AddImpedancePoint(1000, 10, 0, 1, 0);
    InstrumentState& state = DeviceModule::state();
    // With reverse sweep set, the cursor is expected at the end frequency, 9000, rather than the
    // start frequency, 100.
    state.iSweepMode = 2;
    state.dblStartFrequency = 100;
    state.dblEndFrequency = 9000;
    MainModule::gbfReverseSweep = true;
    MainModule::gbfTesting = true;
    // Erases the current pen's points and gives both of its checked subsets, 2 and 12, the same
    // new legend.
    doc->SetPlotting();
    EXPECT_FLOAT_EQ(doc->sgGraph->YData(2, 0), NoDataValue);
    EXPECT_NE(doc->sgGraph->SubsetLabels(2), Doc::DefaultPenName(2));
    EXPECT_EQ(doc->sgGraph->SubsetLabels(12), doc->sgGraph->SubsetLabels(2));
    // The time of day in the system's format, without a time zone.
    const QTime renamed = QLocale::system().toTime(doc->sgGraph->SubsetLabels(2), QLocale::LongFormat);
    // The label must not parse in the long format, which includes a time zone, but must match
    // hours, minutes, seconds and an optional AM or PM.
    EXPECT_FALSE(renamed.isValid()) << doc->sgGraph->SubsetLabels(2).toStdString();
    EXPECT_TRUE(QRegularExpression("^\\d{1,2}:\\d\\d:\\d\\d( ?[AaPp][Mm])?$")
                    .match(doc->sgGraph->SubsetLabels(2))
                    .hasMatch())
        << doc->sgGraph->SubsetLabels(2).toStdString();
    EXPECT_DOUBLE_EQ(doc->sgGraph->VertLineAnnotation(0), 9000);
    EXPECT_EQ(doc->sgGraph->VertLineAnnotationType(0), ChartCode::CursorShown);
    // SetViewing keeps the cursor's place but hides it.
    doc->SetViewing();
    EXPECT_EQ(doc->sgGraph->VertLineAnnotationType(0), ChartCode::CursorHidden);
}

TEST_F(DocumentModelTest, SetPlottingOnLockedPenStopsTheSweep)
{
    Doc* doc = NewDocument(TestType::Impedance);
    device->openableInstances = {0};
    main->OpenFirstDeviceFound();
    doc->AddImpedancePoint(1000, 10, 0, 1, 0);
    doc->UpdatePenLock(0, true);
    device->writes.clear();
    MainModule::gbfTesting = true;
    // On a locked current pen, SetPlotting sends only "x" to the instrument and keeps the pen's
    // points.
    doc->SetPlotting();
    EXPECT_EQ(device->writes, std::vector<std::string>{"x\r"});
    EXPECT_FLOAT_EQ(doc->sgGraph->YData(0, 0), 10);
}

}  // namespace
