// The mask page: switching the masks on and off, entering and stepping
// through points, the offset, and the current points kept over closing.
#include "OptionsFixture.h"

#include "chart/ChartTypes.h"

#include <cstring>

namespace {

class OptionsMaskPageTest : public OptionsFixture {
protected:
    // Subsets 8 and 9 are pens 9 and 10, and 18 and 19 hold the values derived from them, so all
    // four line types change together when the masks switch.
    static std::vector<int> MaskLineTypes(frmDocument* doc)
    {
        std::vector<int> types;
        for (int subset : {8, 18, 9, 19})
            types.push_back(doc->sgGraph->SubsetLineTypes(subset));
        return types;
    }
    static QString MaskCell(frmDocument* doc)
    {
        // Selecting the mask table before reading cell 0,0 leaves that table selected after the
        // call returns.
        doc->sgGraph->setWorkingTable(ChartTable::MaskTable);
        return doc->sgGraph->TAText(0, 0);
    }
    // Masks switched on through the page, answering its question with OK.
    void SwitchOn(frmOptions& dialog)
    {
        dialog.SelectTab(5);
        // The click raises the question at once, so the OK answer has to be queued before it.
        script.button(forms::MsgResult::OK);
        dialog.chkEnableMasks->click();
    }
    // Each point's X and Y are copied into their 32-bit patterns, so the comparison is exact bit
    // for bit, including the no-data value and values like 1.0000001f that a trip through text
    // would change.
    static std::vector<std::uint32_t> Bits(frmDocument* doc, int subset)
    {
        std::vector<std::uint32_t> bits;
        for (int point = 0; point < maskline::MaskPoints; ++point) {
            for (float value : {doc->sgGraph->XData(subset, point), doc->sgGraph->YData(subset, point)}) {
                std::uint32_t b = 0;
                std::memcpy(&b, &value, sizeof b);
                bits.push_back(b);
            }
        }
        return bits;
    }
};

// Cancel leaves the box unticked and the document untouched; OK marks the mask table, dashes the
// lines, locks pens 9 and 10, trims pen 9 and resets the stored upper index.
TEST_F(OptionsMaskPageTest, SwitchingOnAsksFirstAndCancelLeavesTheMasksOff)
{
    frmDocument* doc = NewDocument(TestType::Impedance);
    FillPiezoPen(doc, 8, 100, 1.0);
    const float kept = doc->sgGraph->YData(8, 23);
    // A stored upper index of 5 is reset to 0 by switching on, which the check after closing
    // reads.
    MainModule::RunningTitleSettings().set("Mask", "iUpperIndex", "5");
    doc->gbfModified = false;
    WithOptions([&](frmOptions& dialog) {
        dialog.SelectTab(5);
        // While the masks are off, the point fields are disabled.
        EXPECT_FALSE(dialog.txtUpperMaskFrequency[8]->isEnabled());
        script.button(forms::MsgResult::Cancel);
        dialog.chkEnableMasks->click();
        EXPECT_EQ(script.seen().back().text, "Enable pen 9 and 10 masks?");
        EXPECT_EQ(script.seen().back().title, "Erase pen 9 10 Data");
        EXPECT_EQ(forms::checkValue(dialog.chkEnableMasks.get()), 0);
        EXPECT_EQ(MaskCell(doc), "");
        // After Cancel there is no mask cell, the lines stay plain, the modified flag stays clear
        // and pen 9 stays unlocked.
        EXPECT_EQ(MaskLineTypes(doc), std::vector<int>(4, ChartCode::LinePlain));
        EXPECT_FALSE(doc->gbfModified);
        EXPECT_EQ(doc->GetPenLock(8), 0);

        SwitchOn(dialog);
        EXPECT_EQ(MaskCell(doc), "MASK");
        EXPECT_EQ(MaskLineTypes(doc), std::vector<int>(4, chart::linetype::Dash));
        EXPECT_TRUE(doc->gbfModified);
        EXPECT_EQ(doc->GetPenLock(8), 1);
        EXPECT_EQ(doc->GetPenLock(9), 1);
        EXPECT_EQ(forms::checkValue(dialog.chkLock[9]), 1);   // the pen page shows the locks
        // The shown index counts from 1, so stored index 0 reads as Point Index: 1.
        EXPECT_EQ(dialog.lblPointIndex[8]->text(), "Point Index: 1");
        EXPECT_EQ(dialog.lblDataPoint[9]->text(), "Impedance in Ohms:");
        EXPECT_TRUE(dialog.txtUpperMaskDataPoint[9]->isEnabled());
        EXPECT_NE(dialog.txtUpperMaskFrequency[8]->text(), "");   // the first point of pen 9
    });
    // Switching on keeps the first 24 points of pen 9: point 23 survives, while point 24 and
    // subset 38 become no-data.
    EXPECT_EQ(doc->sgGraph->YData(8, 23), kept);
    EXPECT_EQ(doc->sgGraph->YData(8, 24), NoDataValue);
    EXPECT_EQ(doc->sgGraph->YData(38, 0), NoDataValue);
    EXPECT_EQ(MainModule::RunningTitleSettings().get("Mask", "iUpperIndex", ""), "0");

    // An amplitude document labels the value in dB rather than in ohms.
    frmDocument* amplitude = NewDocument(TestType::Amplitude);
    WithOptions([&](frmOptions& dialog) {
        SwitchOn(dialog);
        EXPECT_EQ(dialog.lblDataPoint[8]->text(), "Amplitude in dB:");
    });
    EXPECT_EQ(MaskCell(amplitude), "MASK");
}

// Switching off empties the fields and disables the shift buttons, but the typed point, its
// derived subset and the locks stay.
TEST_F(OptionsMaskPageTest, SwitchingOffKeepsThePointsAndTheLocks)
{
    frmDocument* doc = NewDocument(TestType::Amplitude);
    WithOptions([&](frmOptions& dialog) {
        SwitchOn(dialog);
        TypeAndEnter(dialog.txtUpperMaskFrequency[8], "1k");
        TypeAndEnter(dialog.txtUpperMaskDataPoint[8], "-3");
        // The flag is cleared here so that the check after closing shows switching off itself
        // marks the document.
        doc->gbfModified = false;
        dialog.chkEnableMasks->click();
        EXPECT_EQ(dialog.txtUpperMaskFrequency[8]->text(), "");
        EXPECT_FALSE(dialog.cmdShiftUp[9]->isEnabled());
    });
    EXPECT_EQ(MaskCell(doc), "");
    EXPECT_EQ(MaskLineTypes(doc), std::vector<int>(4, ChartCode::LinePlain));
    EXPECT_TRUE(doc->gbfModified);   // the mask table is saved with the plot
    EXPECT_EQ(doc->GetPenLock(8), 1);
    // In an amplitude document, subset 18 holds the negated value of subset 8, so -3 typed gives
    // 3.
    EXPECT_EQ(doc->sgGraph->YData(8, 0), -3.0f);
    EXPECT_EQ(doc->sgGraph->YData(18, 0), 3.0f);
    // Closed with the masks off: the current points are not stored.
    EXPECT_EQ(MainModule::RunningTitleSettings().get("Mask", "iUpperIndex", ""), "0");
}

TEST_F(OptionsMaskPageTest, PointsAreTypedStoredAndSteppedRoundBothEnds)
{
    frmDocument* doc = NewDocument(TestType::Impedance);
    WithOptions([&](frmOptions& dialog) {
        SwitchOn(dialog);
        QLineEdit* frequency = dialog.txtUpperMaskFrequency[9];
        QLineEdit* value = dialog.txtUpperMaskDataPoint[9];
        // 2k5 is read as 2500. Enter in the frequency moves focus to the value; Enter in the value
        // stores the point, returns focus and steps to the next point.
        TypeAndEnter(frequency, "2k5");
        EXPECT_EQ(dialog.windowIfLoaded()->focusWidget(), value);
        TypeAndEnter(value, "40");
        EXPECT_EQ(dialog.windowIfLoaded()->focusWidget(), frequency);
        EXPECT_EQ(dialog.lblPointIndex[9]->text(), "Point Index: 2");
        EXPECT_EQ(doc->sgGraph->XData(9, 0), 2500.0f);
        EXPECT_EQ(doc->sgGraph->YData(9, 0), 40.0f);
        // For impedance, the derived subset 19 holds the reciprocal: 1/40 = 0.025.
        EXPECT_FLOAT_EQ(doc->sgGraph->YData(19, 0), 0.025f);

        struct Case {
            QString frequency;
            float stored;
        };
        // Frequencies are stored as whole numbers with halves rounded to even, so 2.5 gives 2 and
        // 3.5 gives 4. LowerIndex() - 1 is the point the forward step just left.
        for (const Case& c : {Case{"2.5", 2}, Case{"3.5", 4}}) {
            frequency->setText(c.frequency);
            value->setText("7");
            dialog.cmdUpperMaskStepFwd[9]->click();
            EXPECT_EQ(doc->sgGraph->XData(9, maskline::LowerIndex() - 1), c.stored);
        }
        // Previous on point 1 stores the typed point and shows point 24.
        for (int i = 0; i < 3; ++i)
            dialog.cmdUpperMaskStepBack[9]->click();
        // The two loop steps ended on point 4, so three steps back land on point 1.
        EXPECT_EQ(dialog.lblPointIndex[9]->text(), "Point Index: 1");
        frequency->setText("900");
        dialog.cmdUpperMaskStepBack[9]->click();
        // Stepping back from point 1 stores 900 there and wraps to the last point, 24. The value
        // 40 stays because the value box still held it.
        EXPECT_EQ(dialog.lblPointIndex[9]->text(), "Point Index: 24");
        EXPECT_EQ(doc->sgGraph->XData(9, 0), 900.0f);
        EXPECT_EQ(doc->sgGraph->YData(9, 0), 40.0f);
        dialog.cmdUpperMaskStepFwd[9]->click();
        EXPECT_EQ(dialog.lblPointIndex[9]->text(), "Point Index: 1");
        // Stepping forward from 24 wraps to point 1, whose value is shown with a leading space.
        EXPECT_EQ(value->text(), " 40");
        // An empty value clears the point.
        value->clear();
        dialog.cmdUpperMaskStepFwd[9]->click();
        // An empty value turns both the point and its derived subset into no-data.
        EXPECT_EQ(doc->sgGraph->YData(9, 0), NoDataValue);
        EXPECT_EQ(doc->sgGraph->YData(19, 0), NoDataValue);
        // A frequency that no 32-bit number holds is refused and the page stays.
        frequency->setText("-3G");
        script.button(forms::MsgResult::OK);
        dialog.cmdUpperMaskStepFwd[9]->click();
        EXPECT_EQ(LastMessage(), "The mask point is out of range and was not stored.");
        // After OK the page stays on point 2, and the 2 stored there earlier is untouched.
        EXPECT_EQ(dialog.lblPointIndex[9]->text(), "Point Index: 2");
        EXPECT_EQ(doc->sgGraph->XData(9, 1), 2.0f);
    });
    // Closed with the masks on: the current points are stored.
    EXPECT_EQ(MainModule::RunningTitleSettings().get("Mask", "iLowerIndex", ""), "1");
}

// Stepping loads each point into the fields; with nothing typed, it writes nothing back, so both
// the raw bits and the modified flag stay.
TEST_F(OptionsMaskPageTest, SteppingWithoutTypingChangesNoPoint)
{
    frmDocument* doc = NewDocument(TestType::Impedance);
    // The six pairs repeat over every mask point and include a zero frequency, a no-data value and
    // values whose last digits would not survive display.
    const std::pair<float, float> points[] = {
        {20433.71f, 12.3456f}, {1.0f, 1.0000001f}, {12345678.0f, -0.1f}, {0.0f, 5.0f}, {3000.0f, NoDataValue}, {45000.5f, 3e-7f},
    };
    for (int i = 0; i < maskline::MaskPoints; ++i) {
        const auto [x, y] = points[i % std::size(points)];
        doc->sgGraph->setXData(8, i, x);
        doc->sgGraph->setYData(8, i, y);
    }
    MasksOn(doc);
    const std::vector<std::uint32_t> before = Bits(doc, 8);
    doc->gbfModified = false;
    WithOptions([&](frmOptions& dialog) {
        dialog.SelectTab(5);
        // From the first point, MaskPoints + 2 steps wrap once and end on index 2, and one step
        // back leaves index 1, so the frequencies typed below land on points 1 and 2.
        for (int i = 0; i < maskline::MaskPoints + 2; ++i)
            dialog.cmdUpperMaskStepFwd[8]->click();
        dialog.cmdUpperMaskStepBack[8]->click();
        EXPECT_EQ(Bits(doc, 8), before);
        EXPECT_FALSE(doc->gbfModified);
        // A new frequency typed beside a value shown: the value stays as it was.
        for (int i = 0; i < 2; ++i) {
            dialog.txtUpperMaskFrequency[8]->setText("777");
            dialog.cmdUpperMaskStepFwd[8]->click();
        }
    });
    // The values at points 1 and 2 keep their exact bits, although the frequency at point 2 was
    // retyped.
    EXPECT_EQ(doc->sgGraph->YData(8, 1), 1.0000001f);
    EXPECT_EQ(doc->sgGraph->YData(8, 2), -0.1f);
    EXPECT_EQ(doc->sgGraph->XData(8, 2), 777.0f);
}

TEST_F(OptionsMaskPageTest, OffsetShiftsTheUsedPointsOfOneMask)
{
    frmDocument* doc = NewDocument(TestType::Amplitude);
    MasksOn(doc);
    // Pen 10 gets -10, no-data and -10 at 1, 2 and 3 kHz; pen 9 gets zeros, to show that the upper
    // mask stays untouched.
    for (int i = 0; i < 3; ++i) {
        doc->sgGraph->setXData(9, i, 1000.0f * (i + 1));
        doc->sgGraph->setYData(9, i, i == 1 ? NoDataValue : -10.0f);
        doc->sgGraph->setYData(8, i, 0.0f);
    }
    doc->gbfModified = false;
    WithOptions([&](frmOptions& dialog) {
        dialog.SelectTab(5);
        // An offset of 3 on the lower mask gives -10 + 3 = -7 at points 1 and 3. The no-data point
        // is skipped and the shown value updates.
        script.text("3");
        dialog.cmdShiftUp[9]->click();
        EXPECT_EQ(script.seen().back().title, "Enter lower mask offset");
        EXPECT_EQ(dialog.txtUpperMaskDataPoint[9]->text(), "-7");
        // An empty answer leaves the upper mask as it was.
        script.text("");
        dialog.cmdShiftUp[8]->click();
        EXPECT_EQ(script.seen().back().title, "Enter upper mask offset");
    });
    EXPECT_EQ(doc->sgGraph->YData(9, 0), -7.0f);
    EXPECT_EQ(doc->sgGraph->YData(9, 1), NoDataValue);
    // The derived subset 19 follows the shifted value: -7 negated is 7.
    EXPECT_EQ(doc->sgGraph->YData(19, 2), 7.0f);
    EXPECT_EQ(doc->sgGraph->YData(8, 0), 0.0f);
    EXPECT_TRUE(doc->gbfModified);
}

// Stored indexes count from 0, so 6 opens on point 7, while 30, past the last point, opens on 24
// and is written back as 23 on closing.
TEST_F(OptionsMaskPageTest, TheCurrentPointsCarryOverToTheNextOpening)
{
    frmDocument* doc = NewDocument(TestType::Impedance);
    MasksOn(doc);
    MainModule::RunningTitleSettings().set("Mask", "iUpperIndex", "6");
    MainModule::RunningTitleSettings().set("Mask", "iLowerIndex", "30");
    WithOptions([&](frmOptions& dialog) {
        EXPECT_EQ(forms::checkValue(dialog.chkEnableMasks.get()), 1);
        EXPECT_EQ(dialog.lblPointIndex[8]->text(), "Point Index: 7");
        EXPECT_EQ(dialog.lblPointIndex[9]->text(), "Point Index: 24");
        dialog.SelectTab(5);
        // One forward step on the upper mask is saved on closing, so the next opening shows point
        // 8.
        dialog.cmdUpperMaskStepFwd[8]->click();
    });
    WithOptions([&](frmOptions& dialog) { EXPECT_EQ(dialog.lblPointIndex[8]->text(), "Point Index: 8"); });
    EXPECT_EQ(MainModule::RunningTitleSettings().get("Mask", "iLowerIndex", ""), "23");
}

}  // namespace
