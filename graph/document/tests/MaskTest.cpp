// The limit masks: the value of a mask between its points, the order check,
// Test > Check Mask, the editing support of the Mask page and the offset prompt.
#include "DocumentDialogFixture.h"

#include "document/frmMaskOffset.h"
#include "document/maskline.h"

#include "forms/App.h"
#include "forms/Keys.h"
#include "frmTesmerMessage.h"

#include <map>
#include <optional>
#include <utility>

namespace {

using Points = std::vector<std::pair<double, double>>;
// The marker for an empty point, compared exactly throughout.
constexpr double kEmpty = NoDataValue;

// Helpers that write straight into the graph's subsets, so each case sets up masks and pens
// without going through the Mask page.
class MaskTest : public DocumentDialogFixture {
protected:
    // Points 0 on of a mask (or of any subset); the rest of the first 24 empty.
    void SetPoints(frmDocument* doc, int subset, const Points& points)
    {
        // Writes every mask slot, so shorter lists clear what an earlier case left behind. The
        // same helper fills pens, as with subsets 2 and 5.
        for (int k = 0; k < maskline::MaskPoints; ++k) {
            const bool given = k < static_cast<int>(points.size());
            // The graph stores floats, so later expectations compare against float values.
            doc->sgGraph->setXData(subset, k, given ? float(points[k].first) : 0.0f);
            doc->sgGraph->setYData(subset, k, given ? float(points[k].second) : NoDataValue);
        }
    }
    // The text in cell 0,0 of the mask table switches masks on. "MASK" and "Mask" turn them on and
    // "" leaves them off.
    void MasksOn(frmDocument* doc, const QString& text = "MASK")
    {
        doc->sgGraph->setWorkingTable(ChartTable::MaskTable);
        doc->sgGraph->setTAText(0, 0, text);
        // Restores the info table as the working table, so later table calls do not land in the
        // mask table.
        doc->sgGraph->setWorkingTable(ChartTable::InfoTable);
    }
    void SetScales(frmDocument* doc, int xScale, int yScale)
    {
        // Per the case names, 1 is a linear scale and 2 a log scale. The working axis is set to 0
        // so that the Y setting goes to the first value axis.
        doc->sgGraph->setXAxisScaleControl(xScale);
        doc->sgGraph->setWorkingAxis(0);
        doc->sgGraph->setYAxisScaleControl(yScale);
    }
};

TEST_F(MaskTest, ValueOfAMaskFollowsTheChartsScales)
{
    frmDocument* doc = NewDocument(TestType::Amplitude);
    // The empty point at 3000 Hz breaks the upper mask into two runs: 1000–2000 and 4000–5000.
    SetPoints(doc, maskline::UpperMask, {{1000, 10}, {2000, 20}, {3000, kEmpty}, {4000, 40}, {5000, 50}});
    SetPoints(doc, maskline::LowerMask, {{1000, 5}});
    struct Case {
        const char* what;
        int xScale, yScale;
        int subset;
        double x;
        double expected;
    };
    const int u = maskline::UpperMask, l = maskline::LowerMask;
    // Worked values: on a linear scale, 1500 is halfway to 15. On a log frequency axis, halfway is
    // the geometric mean sqrt(2,000,000) ≈ 1414.2. With both axes log, the value there is
    // sqrt(10·20) ≈ 14.14. Any stretch that touches the empty point gives no value.
    const Case cases[] = {
        {"linear, halfway", 1, 1, u, 1500, 15},
        {"log frequency: 15 at the geometric mean", 2, 1, u, std::sqrt(2000.0 * 1000.0), 15},
        {"log both: the geometric mean of the values", 2, 2, u, std::sqrt(2000.0 * 1000.0), std::sqrt(200.0)},
        {"exact hit, no interpolation", 2, 2, u, 2000, 20},
        {"exact hit on an empty point", 1, 1, u, 3000, kEmpty},
        {"below the first point", 1, 1, u, 999, kEmpty},
        {"above the last point", 1, 1, u, 5001, kEmpty},
        {"gap before an empty point", 1, 1, u, 2500, kEmpty},
        {"gap after an empty point", 1, 1, u, 3500, kEmpty},
        {"beyond the gap", 1, 1, u, 4500, 45},
        {"single point: at it", 1, 1, l, 1000, 5},
        {"single point: just below", 1, 1, l, 999.5, kEmpty},
        {"single point: just above", 1, 1, l, 1000.5, kEmpty},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetScales(doc, c.xScale, c.yScale);
        // MaskValueAt takes no document; it reads the one made above.
        const double value = maskline::MaskValueAt(c.x, c.subset);
        // The empty marker must come back exactly; other values get a relative tolerance of 1e-9.
        if (c.expected == kEmpty)
            EXPECT_EQ(value, kEmpty);
        else
            EXPECT_NEAR(value, c.expected, 1e-9 * std::abs(c.expected));
    }
    // A power of a negative limit on a log value axis has no value.
    SetPoints(doc, maskline::UpperMask, {{1000, -10}, {2000, -20}});
    // A linear frequency axis with a log value axis.
    SetScales(doc, 1, 2);
    EXPECT_EQ(maskline::MaskValueAt(1500, maskline::UpperMask), kEmpty);
}

TEST_F(MaskTest, PointsOnALimitAreWithinAndMasksWithoutValueDoNotLimit)
{
    frmDocument* doc = NewDocument(TestType::Amplitude);
    SetScales(doc, 1, 1);
    // At 1500 Hz the upper mask interpolates to 15. From 2000 Hz on there is no upper limit, while
    // the lower mask holds 0 from 1500 to 3000.
    SetPoints(doc, maskline::UpperMask, {{1000, 10}, {2000, 20}});
    SetPoints(doc, maskline::LowerMask, {{1500, 0}, {3000, 0}});
    EXPECT_TRUE(maskline::PointWithinMasks(1500, 15));      // on the upper limit
    EXPECT_FALSE(maskline::PointWithinMasks(1500, 15.001));
    EXPECT_TRUE(maskline::PointWithinMasks(1500, 0));       // on the lower limit
    EXPECT_FALSE(maskline::PointWithinMasks(2500, -1));     // below the lower mask
    EXPECT_TRUE(maskline::PointWithinMasks(2500, 1000));    // no upper limit there
    EXPECT_TRUE(maskline::PointWithinMasks(500, -1000));    // no limit at all
}

TEST_F(MaskTest, OrderOfTheFilledPoints)
{
    frmDocument* doc = NewDocument(TestType::Impedance);
    struct Case {
        const char* what;
        Points upper, lower;
        bool inOrder;
    };
    // Frequencies must rise strictly among points that hold a value. A first point at 0 Hz with a
    // value counts as out of order, while empty points are skipped even when their frequencies are
    // lower.
    const Case cases[] = {
        {"increasing", {{1000, 10}, {2000, 20}}, {{1000, 1}, {3000, 2}}, true},
        {"no points", {}, {}, true},
        {"repeated frequency", {{1000, 10}, {1000, 20}}, {}, false},
        {"decreasing", {{2000, 10}, {1000, 20}}, {}, false},
        {"first point at 0 Hz", {{0, 10}, {1000, 20}}, {}, false},
        {"empty points between do not count", {{1000, 10}, {0, kEmpty}, {500, kEmpty}, {2000, 20}}, {}, true},
        {"only the lower mask out of order", {{1000, 10}}, {{3000, 1}, {2000, 2}}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetPoints(doc, maskline::UpperMask, c.upper);
        SetPoints(doc, maskline::LowerMask, c.lower);
        // Checks both masks at once, so one mask out of order fails the whole check.
        EXPECT_EQ(maskline::MasksInOrder(), c.inOrder);
    }
}

TEST_F(MaskTest, CheckMaskTellsTheVerdictForTheCurrentPen)
{
    // With no document open, the command must do nothing and show nothing.
    EXPECT_NO_FATAL_FAILURE(main->mnuCheckMask_Click());   // no document: nothing, no message
    frmDocument* doc = NewDocument(TestType::Impedance);
    SetScales(doc, 1, 1);
    const Points within{{1000, 50}, {2000, 60}, {3000, 70}};
    struct Case {
        const char* what;
        Points pen;
        Points upper;
        QString table;
        std::int16_t version;
        QString text, title;
        int style;
    };
    const Points upper{{500, 80}, {5000, 80}};
    // The lower mask sits at 40, so 39 fails. The out-of-order case has masks off yet still gets
    // the order message, so order is checked before the table. The newer-format case is refused
    // even with masks on.
    const Case cases[] = {
        {"pass", within, upper, "MASK", 1, "Pen 3 is within mask", "Mask Test Pass", 64},
        {"switched on in another letter case", within, upper, "Mask", 1, "Pen 3 is within mask", "Mask Test Pass", 64},
        {"value on the limit", {{500, 80}}, upper, "MASK", 1, "Pen 3 is within mask", "Mask Test Pass", 64},
        {"empty pen", {}, upper, "MASK", 1, "Pen 3 contains no data", "Mask Test Skipped", 16},
        {"a point outside", {{1000, 50}, {2000, 81}, {3000, 70}}, upper, "MASK", 1, "Pen 3 is not within mask",
         "Mask Test Failure", 16},
        {"below the lower mask", {{1000, 39}}, upper, "MASK", 1, "Pen 3 is not within mask", "Mask Test Failure", 16},
        {"masks off", within, upper, "", 1, "No mask data available", "Unable to perform mask test", 64},
        {"out of order before the table is read", within, {{5000, 80}, {500, 80}}, "", 1,
         "The mask data is not in incrementing order of frequency", "Mask Test Failure", 16},
        {"newer document format", within, upper, "MASK", 2, "New data format. Please check for updates.",
         "Unable to perform mask test", 64},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Subset 2 is the pen the messages call "Pen 3".
        SetPoints(doc, 2, c.pen);
        SetPoints(doc, maskline::UpperMask, c.upper);
        SetPoints(doc, maskline::LowerMask, {{500, 40}, {5000, 40}});
        MasksOn(doc, c.table);
        doc->giDocumentVersion = c.version;
        main->penSetActive(2);
        script.button(1);
        // Goes through the menu bar item, as a user click would.
        main->menuBar->item("mnuCheckMask")->click();
        ASSERT_FALSE(script.seen().empty());
        const forms::ModalRequest& shown = script.seen().back();
        EXPECT_EQ(shown.text, c.text);
        EXPECT_EQ(shown.title, c.title);
        const frmTesmerMessage& box = forms::the<frmTesmerMessage>();
        // The style is buttonSet plus 16 times iconCode: 64 is icon code 4 with button set 0, and
        // 16 is icon code 1 with button set 0.
        EXPECT_EQ(box.buttonSet() + 16 * box.iconCode(), c.style);
    }
    // Exactly one message per case, and none from the no-document call at the start.
    EXPECT_EQ(script.seen().size(), std::size(cases));
}

TEST_F(MaskTest, PenTestReportsWhetherThePenHeldPoints)
{
    frmDocument* doc = NewDocument(TestType::Amplitude);
    SetScales(doc, 1, 1);
    // An upper limit of 0 from 1000 to 9000 Hz and no lower mask, so only points above 0 in that
    // range fail.
    SetPoints(doc, maskline::UpperMask, {{1000, 0}, {9000, 0}});
    SetPoints(doc, maskline::LowerMask, {});
    struct Case {
        Points pen;
        bool within, hasData;
    };
    for (const Case& c : {Case{{{2000, -1}, {3000, -2}}, true, true}, Case{{}, true, false},
                          Case{{{2000, -1}, {3000, 1}, {4000, -1}}, false, true},
                          // A point at 0 Hz with a value does not end the pen.
                          Case{{{0, -1}, {3000, 1}}, false, true}}) {
        SetPoints(doc, 5, c.pen);
        // Preset to the opposite of the expected value, so the check proves TestPenAgainstMasks
        // writes it.
        bool hasData = !c.hasData;
        EXPECT_EQ(maskline::TestPenAgainstMasks(5, hasData), c.within);
        EXPECT_EQ(hasData, c.hasData);
    }
}

// The Mask page as maskline drives it.
class RecordingMaskView : public MaskEntryView {
public:
    // Item 8 carries the upper mask's controls and 9 the lower's, as the Point Index labels in
    // StoredPointIndexesAreBroughtIntoRange show.
    std::map<std::pair<Control, int>, QString> text;
    std::map<std::pair<Control, int>, bool> enabled;
    // Keeps the order of the enable calls, so a test can check which control was switched first.
    std::vector<std::pair<Control, int>> enabledOrder;

    void SetControlText(Control control, int item, const QString& value) override { text[{control, item}] = value; }
    void SetControlEnabled(Control control, int item, bool on) override
    {
        enabled[{control, item}] = on;
        enabledOrder.emplace_back(control, item);
    }
};

class MaskEditingTest : public MaskTest {
protected:
    // The view is installed only after the base setup has run.
    void SetUp() override
    {
        MaskTest::SetUp();
        maskline::SetMaskView(&view);
    }
    void TearDown() override
    {
        // Detached before the member view is destroyed, so maskline holds no pointer to it
        // afterwards.
        maskline::SetMaskView(nullptr);
        MaskTest::TearDown();
    }
    // operator[] inserts an empty string for keys never set, so a control never written reads as
    // "".
    QString Text(MaskEntryView::Control control, int item) { return view.text[{control, item}]; }
    RecordingMaskView view;
    using Control = MaskEntryView::Control;
};

TEST_F(MaskEditingTest, StoredPointIndexesAreBroughtIntoRange)
{
    NewDocument(TestType::Impedance);
    r41::SettingsStore settings = MainModule::RunningTitleSettings();
    struct Case {
        const char* upper;
        const char* lower;
        int upperIndex, lowerIndex;
    };
    // Indexes are kept within 0..23: "40" and "1e9" give 23, while "-3", "x" and "" give 0.
    // Fractions "22.5", "0.5" and "7.4" come back as 22, 0 and 7.
    for (const Case& c : {Case{"5", "23", 5, 23}, Case{"40", "-3", 23, 0}, Case{"x", "", 0, 0}, Case{"22.5", "0.5", 22, 0},
                          Case{"1e9", "7.4", 23, 7}}) {
        SCOPED_TRACE(c.upper);
        settings.set("Mask", "iUpperIndex", c.upper);
        settings.set("Mask", "iLowerIndex", c.lower);
        maskline::LoadMaskIndexes();
        EXPECT_EQ(maskline::UpperIndex(), c.upperIndex);
        EXPECT_EQ(maskline::LowerIndex(), c.lowerIndex);
        // The label counts from 1, so index 5 shows "Point Index: 6".
        EXPECT_EQ(Text(Control::PointIndexLabel, 8), "Point Index: " + QString::number(c.upperIndex + 1));
        EXPECT_EQ(Text(Control::PointIndexLabel, 9), "Point Index: " + QString::number(c.lowerIndex + 1));
    }
    EXPECT_EQ(Text(Control::ValueLabel, 8), "Impedance in Ohms:");
    // Saves the indexes of the last load, 23 and 7.
    maskline::SaveMaskIndexes();
    EXPECT_EQ(settings.get("Mask", "iUpperIndex", ""), "23");
    EXPECT_EQ(settings.get("Mask", "iLowerIndex", ""), "7");
}

TEST_F(MaskEditingTest, PointsAreShownStoredWithTheirMirrorAndStepped)
{
    frmDocument* doc = NewDocument(TestType::Amplitude);
    SetPoints(doc, maskline::UpperMask, {{1000, 12.3456}, {0, kEmpty}});
    MainModule::RunningTitleSettings().set("Mask", "iUpperIndex", "0");
    maskline::LoadMaskIndexes();
    EXPECT_EQ(Text(Control::ValueLabel, 9), "Amplitude in dB:");
    // The boxes receive numbers with a leading space.
    EXPECT_EQ(Text(Control::FrequencyBox, 8), " 1000");
    EXPECT_EQ(Text(Control::ValueBox, 8), " 12.3456");   // as stored, not rounded

    maskline::StepUpperIndex(1);
    // Fills the upper controls for the new index 1.
    maskline::ShowMaskPoint(8);
    EXPECT_EQ(Text(Control::PointIndexLabel, 8), "Point Index: 2");
    EXPECT_EQ(Text(Control::FrequencyBox, 8), "");   // 0 Hz and an empty value show as empty boxes
    EXPECT_EQ(Text(Control::ValueBox, 8), "");

    doc->gbfModified = false;
    // Writes at the current upper index 1, into subset 8 and its mirror subset 18. For an
    // amplitude document the mirror holds the negated value, and the write marks the document
    // modified.
    maskline::SetMaskPoint(2000, -3, maskline::UpperMask);
    EXPECT_EQ(doc->sgGraph->XData(8, 1), 2000.0f);
    EXPECT_EQ(doc->sgGraph->YData(8, 1), -3.0f);
    EXPECT_EQ(doc->sgGraph->XData(18, 1), 2000.0f);
    EXPECT_EQ(doc->sgGraph->YData(18, 1), 3.0f);     // the loss view of -3 dB
    EXPECT_TRUE(doc->gbfModified);
    // An empty value clears the point and its mirror together.
    maskline::SetMaskPoint(2000, kEmpty, maskline::UpperMask);
    EXPECT_EQ(doc->sgGraph->YData(8, 1), NoDataValue);
    EXPECT_EQ(doc->sgGraph->YData(18, 1), NoDataValue);

    // The index wraps round at both ends.
    for (int i = 0; i < 22; ++i)
        maskline::StepUpperIndex(1);
    EXPECT_EQ(maskline::UpperIndex(), 23);
    maskline::StepUpperIndex(1);
    EXPECT_EQ(maskline::UpperIndex(), 0);
    maskline::StepLowerIndex(-1);
    EXPECT_EQ(maskline::LowerIndex(), 23);
}

TEST_F(MaskEditingTest, ImpedanceMirrorsAndShift)
{
    frmDocument* doc = NewDocument(TestType::Impedance);
    MainModule::RunningTitleSettings().set("Mask", "iLowerIndex", "2");
    maskline::LoadMaskIndexes();
    maskline::SetMaskPoint(1000, 50, maskline::LowerMask);
    // The impedance mirror holds the reciprocal, so 1/50 = 0.02.
    EXPECT_FLOAT_EQ(doc->sgGraph->YData(19, 2), 0.02f);   // the admittance view
    maskline::SetMaskPoint(1000, 0, maskline::LowerMask);
    EXPECT_EQ(doc->sgGraph->YData(19, 2), NoDataValue);   // 0 ohms has no finite admittance

    SetPoints(doc, maskline::UpperMask, {{1000, 50}, {2000, kEmpty}, {3000, 25}});
    doc->sgGraph->setYData(18, 0, 99);                     // a stale mirror
    doc->gbfModified = false;
    // Even a zero offset rewrites the mirrors and marks the document modified, replacing the stale
    // 99 with 1/50.
    maskline::ShiftMask(maskline::UpperMask, 0);           // an empty offset prompt
    EXPECT_TRUE(doc->gbfModified);
    EXPECT_FLOAT_EQ(doc->sgGraph->YData(18, 0), 0.02f);
    // Adding 50 gives 50 → 100 and 25 → 75, and the mirror becomes 1/75.
    maskline::ShiftMask(maskline::UpperMask, 50);
    EXPECT_EQ(doc->sgGraph->YData(8, 0), 100.0f);
    EXPECT_EQ(doc->sgGraph->YData(8, 1), NoDataValue);     // empty points stay empty
    EXPECT_EQ(doc->sgGraph->YData(8, 2), 75.0f);
    EXPECT_EQ(doc->sgGraph->XData(8, 2), 3000.0f);         // frequencies never move
    EXPECT_FLOAT_EQ(doc->sgGraph->YData(18, 2), 1.0f / 75);
}

TEST_F(MaskEditingTest, EnablingAndDisablingTheEntry)
{
    NewDocument(TestType::Impedance);
    view.text[{Control::FrequencyBox, 9}] = " 1000";
    // Disabling clears the text boxes of both masks and switches off every listed control of items
    // 8 and 9, starting with the upper frame.
    maskline::EnableMaskEntry(false);
    EXPECT_EQ(Text(Control::FrequencyBox, 9), "");
    EXPECT_EQ(Text(Control::ValueBox, 8), "");
    EXPECT_EQ(view.enabledOrder.front(), std::make_pair(Control::Frame, 8));
    for (Control control : {Control::Frame, Control::FrequencyBox, Control::ValueBox, Control::FrequencyLabel,
                            Control::ValueLabel, Control::PointIndexLabel, Control::StepLabel, Control::StepForward,
                            Control::StepBack, Control::Offset})
        for (int item : {8, 9})
            EXPECT_FALSE(view.enabled.at({control, item}));
    // Enabling leaves the box text as it finds it.
    view.text[{Control::FrequencyBox, 9}] = " 1000";
    maskline::EnableMaskEntry(true);
    EXPECT_EQ(Text(Control::FrequencyBox, 9), " 1000");
    EXPECT_TRUE(view.enabled.at({Control::Offset, 9}));
}

TEST_F(MaskEditingTest, ClearingTheExtrasLeavesTheMaskLines)
{
    frmDocument* doc = NewDocument(TestType::Impedance);
    // FillPiezoPen writes 100 points into the mask subsets, beyond the 24 mask slots.
    FillPiezoPen(doc, 8, 100, 1.0);
    FillPiezoPen(doc, 9, 100, 1.0);
    const float kept = doc->sgGraph->YData(8, 23);
    const float frequency = doc->sgGraph->XData(8, 50);
    // Points from index 24 on are emptied in the masks and their mirrors, and subsets 28, 29, 38
    // and 39 are emptied from index 0. The first 24 points stay.
    maskline::ClearMaskExtras();
    EXPECT_EQ(doc->sgGraph->YData(8, 23), kept);
    EXPECT_NE(doc->sgGraph->YData(18, 23), NoDataValue);
    for (int subset : {8, 9, 18, 19})
        EXPECT_EQ(doc->sgGraph->YData(subset, 24), NoDataValue) << subset;
    for (int subset : {28, 29, 38, 39})
        EXPECT_EQ(doc->sgGraph->YData(subset, 0), NoDataValue) << subset;
    EXPECT_EQ(doc->sgGraph->XData(8, 50), frequency);   // frequencies stay
}

TEST_F(MaskTest, OffsetPromptTakesOnlyNumberKeys)
{
    frmMaskOffset& prompt = forms::the<frmMaskOffset>();
    struct Case {
        QString keys;
        double offset;
    };
    // Letters are dropped as they are typed, so "1x2" gives 12 and "abc" gives 0. "3-1" reads as
    // 3, and an empty box as 0.
    for (const Case& c : {Case{"-2.5", -2.5}, Case{"", 0}, Case{"1x2", 12}, Case{"3-1", 3}, Case{"abc", 0}}) {
        SCOPED_TRACE(c.keys.toStdString());
        script.operate([&](const forms::ModalRequest& request) {
            EXPECT_EQ(request.form, &prompt);
            EXPECT_EQ(prompt.caption(), "Enter upper mask offset");
            for (QChar key : c.keys)
                forms::sendKey(prompt.txtMaskOffset.get(), key.toUpper().unicode(), Qt::NoModifier, QString(key));
            // Return confirms the prompt.
            forms::sendKey(prompt.txtMaskOffset.get(), Qt::Key_Return);
        });
        // GetOffset runs the prompt modally; the handler queued above types into it while it
        // waits.
        EXPECT_EQ(prompt.GetOffset(main.get(), "Enter upper mask offset"), c.offset);
        EXPECT_TRUE(prompt.isLoaded());   // OK only hides it
    }
}

}  // namespace
