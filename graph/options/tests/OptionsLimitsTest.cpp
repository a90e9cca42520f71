// The value axes: views, the key filters of the limit boxes, the pair writes
// of each limit group, refusals, Max Range and set-to-zoom.
#include "OptionsFixture.h"

#include "instrument/DeviceModule.h"

#include <cmath>

namespace {

class OptionsLimitsTest : public OptionsFixture {
protected:
    // The tolerance is a relative 1e-12 of the expected value. An expected 0 is thus compared
    // exactly.
    static void ExpectLimits(frmDocument* doc, int axis, double min, double max)
    {
        const auto [low, high] = Limits(doc, axis);
        EXPECT_NEAR(low, min, std::abs(min) * 1e-12) << "axis " << axis;
        EXPECT_NEAR(high, max, std::abs(max) * 1e-12) << "axis " << axis;
    }
};

// The same keys go into every box. Each case's expected text shows which keys that box's filter
// keeps and how it maps letters.
const QString kTyped = QStringLiteral("1-.5CcEeGgKkMmTtUunpx");

TEST_F(OptionsLimitsTest, EachBoxKeepsTheKeysOfItsView)
{
    struct Case {
        const char* what;
        std::int16_t kind;
        bool alternate;
        std::int16_t rg;
        // Shows the box's page and enables it; gives the box.
        std::function<QLineEdit*(GraphViewOptionsForm&)> box;
        QString expected;
    };
    // The frmOptions helper only selects the tab. The reactance helper selects index 2 and clicks
    // both manual scale options so that its boxes are enabled.
    const auto options = [](int tab, std::function<QLineEdit*(frmOptions&)> box) {
        return [tab, box](GraphViewOptionsForm& d) {
            auto& dialog = static_cast<frmOptions&>(d);
            dialog.SelectTab(tab);
            return box(dialog);
        };
    };
    const auto xrgb = [](std::function<QLineEdit*(GraphViewXRGB&)> box) {
        return [box](GraphViewOptionsForm& d) {
            auto& dialog = static_cast<GraphViewXRGB&>(d);
            dialog.TabStrip->setCurrentIndex(2);
            dialog.optXManualScale->click();
            dialog.optRManualScale->click();
            return box(dialog);
        };
    };
    // For example, impedance keeps E but drops e and maps M and m to M. Admittance maps them to m
    // and keeps U and u as u. Amplitude keeps only digits, minus and point. Resistance alone drops
    // the minus.
    const Case cases[] = {
        {"frequency", TestType::Impedance, false, 0, options(3, [](frmOptions& d) { return d.txtLowerFreqLimit.get(); }),
         "1-.5CcEEGgKkMMTt"},
        {"impedance", TestType::Impedance, false, 0, options(3, [](frmOptions& d) { return d.txtLimits[1]; }),
         "1-.5CcEGgKkMMTt"},
        {"admittance", TestType::Impedance, true, 0, options(3, [](frmOptions& d) { return d.txtLimits[0]; }),
         "1-.5CcEGgKkmmTtuu"},
        {"amplitude", TestType::Amplitude, false, 0, options(3, [](frmOptions& d) { return d.txtAmpUpper.get(); }),
         "1-.5"},
        {"mask value", TestType::Impedance, false, 0, options(5, [](frmOptions& d) { return d.txtUpperMaskDataPoint[9]; }),
         "1-.5CcEEGgKkMMTtuu"},
        {"reactance", TestType::Reactance, false, 1, xrgb([](GraphViewXRGB& d) { return d.txtXLimits[0]; }),
         "1-.5CcEGgKkMmTt"},
        {"susceptance", TestType::Reactance, true, 2, xrgb([](GraphViewXRGB& d) { return d.txtXLimits[1]; }),
         "1-.5CcEGgKkmmTtuu"},
        {"resistance", TestType::Reactance, false, 1, xrgb([](GraphViewXRGB& d) { return d.txtRLimits[0]; }),
         "1.5CcEGgKkMmTtuu"},
        {"conductance", TestType::Reactance, true, 2, xrgb([](GraphViewXRGB& d) { return d.txtRLimits[1]; }),
         "1-.5CcEGgKkMmTtuu"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        frmDocument* doc = NewDocument(c.kind);
        if (c.kind == TestType::Reactance)
            doc->graphSetRG(c.rg);
        else
            doc->graphSetAlternateView(c.alternate);
        // Masks are on in every case, so the mask value box among them passes the enabled check.
        MasksOn(doc);
        QString typed;
        const auto type = [&](GraphViewOptionsForm& dialog) {
            QLineEdit* box = c.box(dialog);
            ASSERT_TRUE(box->isEnabled());
            box->clear();
            Type(box, kTyped);
            // Read inside the modal, while the box still exists.
            typed = box->text();
        };
        if (c.kind == TestType::Reactance)
            WithXRGB(type);
        else
            WithOptions(type);
        EXPECT_EQ(typed, c.expected);
    }
}

// Axis 0 holds ohms and axis 1 siemens, written together. For example, 4k7 in the lower impedance
// box gives axis 0 a minimum of 4700 and axis 1 a maximum of 1/4700, about 2.13e-4.
TEST_F(OptionsLimitsTest, ImpedanceLimitsAreWrittenInPairsWithTheirReciprocals)
{
    frmDocument* doc = NewDocument(TestType::Impedance);
    struct Case {
        const char* what;
        bool admittance;
        int box;
        QString typed;
        double min0, max0;      // axis 0, ohms
        double min1, max1;      // axis 1, siemens
        QString shown;
        QString refusal;
    };
    // The starting limits, which the 0 cases show to equal the instrument's range: a typed 0 in
    // the upper box gives 999999 and in the lower box 0.01.
    const double lo = 0.01, hi = 999999;
    // In the admittance view box 0 is the upper admittance, so 0 there shows 100, the reciprocal
    // of 0.01. M means milli there: 2M is 0.002 S, giving 500 ohms on axis 0.
    const Case cases[] = {
        {"4k7 as the lower impedance", false, 1, "4k7", 4700, hi, 1 / hi, 1 / 4700.0, " 4700", ""},
        {"0 is the instrument's upper limit", false, 0, "0", lo, hi, 1 / hi, 1 / lo, " 999999", ""},
        {"0 is the instrument's lower limit", false, 1, "0", lo, hi, 1 / hi, 1 / lo, " .01", ""},
        {"m is mega in the impedance view", false, 0, "1m", lo, 1e6, 1e-6, 1 / lo, " 1000000", ""},
        {"0 in the admittance view's upper box", true, 0, "0", lo, hi, 1 / hi, 100, "100", ""},
        {"0 in the admittance view's lower box", true, 1, "0", lo, hi, 1 / hi, 1 / lo, "1.000001000001E-06", ""},
        {"M is milli in the admittance view", true, 1, "2M", lo, 500, 0.002, 1 / lo, "0.002", ""},
        {"a lower limit above the upper", false, 1, "2M", lo, hi, 1 / hi, 1 / lo, " .01",
         "The lower limit must be below the upper limit."},
        {"zero or below on a logarithmic axis", false, 1, "-5", lo, hi, 1 / hi, 1 / lo, " .01",
         "A logarithmic axis can only show limits above zero."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Both axes and the modified flag are reset before each case, so refused cases can be
        // checked for no change at all.
        doc->graphSetAlternateView(c.admittance);
        SetLimits(doc, 0, lo, hi);
        SetLimits(doc, 1, 1 / hi, 1 / lo);
        doc->gbfModified = false;
        QString shown;
        WithOptions([&](frmOptions& dialog) {
            dialog.SelectTab(3);
            if (!c.refusal.isEmpty())
                script.button(forms::MsgResult::OK);
            TypeAndEnter(dialog.txtLimits[c.box], c.typed);
            shown = dialog.txtLimits[c.box]->text();
            // After Enter, focus moves to the other box of the pair in every case, refused or not.
            EXPECT_EQ(dialog.windowIfLoaded()->focusWidget(), dialog.txtLimits[1 - c.box]);
        });
        ExpectLimits(doc, 0, c.min0, c.max0);
        ExpectLimits(doc, 1, c.min1, c.max1);
        EXPECT_EQ(shown, c.shown);
        EXPECT_EQ(doc->gbfModified, c.refusal.isEmpty());
        if (!c.refusal.isEmpty()) {
            EXPECT_EQ(script.seen().back().text, c.refusal);
            EXPECT_EQ(script.seen().back().title, "Axis Limits");
        }
    }
}

// Axis 0 is gain and axis 1 its negation, with the ends swapped. The loss view's boxes write axis
// 1, and axis 0 follows.
TEST_F(OptionsLimitsTest, AmplitudeLimitsAreWholeDecibelsWithTheLossTheirNegation)
{
    frmDocument* doc = NewDocument(TestType::Amplitude);
    struct Case {
        const char* what;
        bool loss;
        bool upper;
        QString typed;
        double min0, max0;
        QString upperShown, lowerShown;
        bool refused;
    };
    // -20.5 becomes -20 by rounding half to even. A text that does not parse gives the instrument
    // minimum -90, and 40000 does not fit 16 bits, so the limit stays 10.
    const Case cases[] = {
        {"gain upper", false, true, "5", -90, 5, " 5", "-90", false},
        {"gain lower rounds half to even", false, false, "-20.5", -20, 10, " 10", "-20", false},
        {"two points take the instrument's minimum", false, false, "1..2", -90, 10, " 10", "-90", false},
        {"an empty box takes the instrument's maximum", false, true, "", -90, 10, " 10", "-90", false},
        {"out of 16 bits", false, true, "40000", -90, 10, " 10", "-90", false},
        {"an upper limit below the lower", false, true, "-95", -90, 10, " 10", "-90", true},
        {"loss upper: the box keeps its text", true, true, "80", -80, 10, "80", "-10", false},
        {"loss lower", true, false, "-5", -90, 5, " 90", "-5", false},
        {"loss lower above the loss upper", true, false, "95", -90, 10, " 90", "-10", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        doc->graphSetAlternateView(c.loss);
        SetLimits(doc, 0, -90, 10);
        SetLimits(doc, 1, -10, 90);
        QString upper, lower;
        WithOptions([&](frmOptions& dialog) {
            dialog.SelectTab(3);
            if (c.refused)
                script.button(forms::MsgResult::OK);
            QLineEdit* box = c.upper ? dialog.txtAmpUpper.get() : dialog.txtAmpLower.get();
            TypeAndEnter(box, c.typed);
            upper = dialog.txtAmpUpper->text();
            lower = dialog.txtAmpLower->text();
            EXPECT_EQ(dialog.windowIfLoaded()->focusWidget(), (c.upper ? dialog.txtAmpLower : dialog.txtAmpUpper).get());
        });
        ExpectLimits(doc, 0, c.min0, c.max0);
        ExpectLimits(doc, 1, -c.max0, -c.min0);
        EXPECT_EQ(upper, c.upperShown);
        EXPECT_EQ(lower, c.lowerShown);
        // Only the refused cases end on a message titled Axis Limits.
        EXPECT_EQ(script.seen().back().title == "Axis Limits", c.refused);
    }
}

// The loss view shows axis 1, so the box reads 90. Auto clears manual scaling on both axes.
TEST_F(OptionsLimitsTest, AmplitudeMaxRangeAutoAndManual)
{
    frmDocument* doc = NewDocument(TestType::Amplitude);
    doc->graphSetAlternateView(true);
    SetLimits(doc, 0, -42.6, 7.5);
    WithOptions([&](frmOptions& dialog) {
        dialog.SelectTab(3);
        EXPECT_TRUE(dialog.optManScaleAmp->isChecked());
        EXPECT_EQ(dialog.txtAmpUpper->text(), " 90");   // the loss view shows axis 1
        dialog.optAutoScaleAmp->click();
        EXPECT_FALSE(dialog.txtAmpUpper->isEnabled());
        doc->sgGraph->setWorkingAxis(1);
        EXPECT_EQ(doc->sgGraph->ManualScaleControlY(), 0);
        doc->sgGraph->setWorkingAxis(0);
        EXPECT_EQ(doc->sgGraph->ManualScaleControlY(), 0);
        // Manual brings back the limits kept, in whole decibels.
        dialog.optManScaleAmp->click();
        // Manual restores the kept limits in whole decibels: -42.6 becomes -43 and 7.5 becomes 8
        // by half to even. Axis 1 is -8 to 43, while KeptMaxY keeps 7.5.
        ExpectLimits(doc, 0, -43, 8);
        ExpectLimits(doc, 1, -8, 43);
        EXPECT_EQ(dialog.KeptMaxY(), 7.5);
        dialog.cmdDefaultAmplitude->click();
        EXPECT_EQ(dialog.txtAmpUpper->text(), " 90");
        EXPECT_EQ(dialog.txtAmpLower->text(), "-10");
    });
    ExpectLimits(doc, 0, -90, 10);
}

// Max Range takes the instrument's least impedance, 0.5, so axis 1's maximum becomes 1/0.5 = 2.
// The document is marked modified.
TEST_F(OptionsLimitsTest, ImpedanceMaxRangeAutoAndManual)
{
    frmDocument* doc = NewDocument(TestType::Impedance);
    DeviceModule::state().dblMinImpedance = 0.5;
    SetLimits(doc, 0, 20, 3000);
    doc->gbfModified = false;
    WithOptions([&](frmOptions& dialog) {
        dialog.SelectTab(3);
        dialog.optAutoZScale->click();
        EXPECT_FALSE(dialog.fRange->isEnabled());
        dialog.optManualZScale->click();
        ExpectLimits(doc, 0, 20, 3000);
        ExpectLimits(doc, 1, 1 / 3000.0, 1 / 20.0);
        doc->gbfModified = false;
        dialog.cmdDefaultImpedanceAxisDisplayLimits->click();
        EXPECT_EQ(dialog.txtLimits[1]->text(), " .5");
    });
    ExpectLimits(doc, 0, 0.5, 999999);
    ExpectLimits(doc, 1, 1 / 999999.0, 2);
    EXPECT_TRUE(doc->gbfModified);   // the range is saved with the plot

    // An instrument that reports 0 ohms as its least has no admittance limit.
    DeviceModule::state().dblMinImpedance = 0;
    // With a least impedance of 0 there is no reciprocal, so Max Range is refused and the limits
    // stay as they were.
    WithOptions([&](frmOptions& dialog) {
        dialog.SelectTab(3);
        script.button(forms::MsgResult::OK);
        dialog.cmdDefaultImpedanceAxisDisplayLimits->click();
    });
    EXPECT_EQ(script.seen().back().title, "Axis Limits");
    ExpectLimits(doc, 0, 0.5, 999999);
}

// Admittance sets the alternate subset and retitles the groups. The upper box shows 100. Linear
// impedance scale sets scale control 1 on both axes.
TEST_F(OptionsLimitsTest, ViewsSwitchTheAxesAndTheGroupsFollow)
{
    frmDocument* doc = NewDocument(TestType::Impedance);
    WithOptions([&](frmOptions& dialog) {
        dialog.SelectTab(2);
        dialog.optMhos->click();
        EXPECT_TRUE(doc->gbfAltSubset);
        EXPECT_EQ(dialog.txtLimits[0]->text(), " 100");
        EXPECT_EQ(dialog.fRange->title(), "Admittance manual scale limits");
        EXPECT_EQ(dialog.fZScale->title(), "Admittance axis scale");
        dialog.optOhms->click();
        EXPECT_EQ(dialog.fImpedanceScaleControl->title(), "Impedance scale limits");
        EXPECT_FALSE(dialog.optHalfCycle->isVisible());
        dialog.optOff->click();
        EXPECT_EQ(doc->graphGetPhaseView(), 0);
        dialog.SelectTab(3);
        dialog.optZScaleLinear->click();
        for (int axis : {0, 1}) {
            doc->sgGraph->setWorkingAxis(axis);
            EXPECT_EQ(doc->sgGraph->YAxisScaleControl(), 1);
        }
        doc->sgGraph->setWorkingAxis(0);
    });

    frmDocument* reactance = NewDocument(TestType::Reactance);
    SetLimits(reactance, 0, -7, 7);
    SetLimits(reactance, 3, 1, 9);
    // Reactance sets giDisplayRG to 1 and susceptance to 2. The boxes read their own axes: X upper
    // 7 from axis 0's maximum and R lower 1 from axis 3's minimum.
    WithXRGB([&](GraphViewXRGB& dialog) {
        dialog.TabStrip->setCurrentIndex(1);
        dialog.optReact->click();
        EXPECT_EQ(reactance->giDisplayRG, 1);
        EXPECT_FALSE(reactance->gbfAltSubset);
        EXPECT_EQ(dialog.txtXLimits[0]->text(), " 7");
        EXPECT_EQ(dialog.txtRLimits[1]->text(), " 1");
        EXPECT_EQ(dialog.fRRange->title(), "Resistance manual scale limits");
        dialog.optSusc->click();
        EXPECT_EQ(reactance->giDisplayRG, 2);
        EXPECT_EQ(dialog.txtXLimits[0]->text(), " 500");
        EXPECT_EQ(dialog.txtRLimits[0]->text(), " 100");
        EXPECT_EQ(dialog.fXScaleControl->title(), "Susceptance scale limits");
    });
}

// Each reactance group writes only its own axis, and 0 is stored as 0 rather than replaced by an
// instrument limit. Axis 1 stays at -500 to 500.
TEST_F(OptionsLimitsTest, ReactanceGroupsWriteTheirOwnAxisAndTakeZeroAsItStands)
{
    frmDocument* doc = NewDocument(TestType::Reactance);
    doc->graphSetRG(1);
    WithXRGB([&](GraphViewXRGB& dialog) {
        dialog.TabStrip->setCurrentIndex(2);
        dialog.optXManualScale->click();
        dialog.optRManualScale->click();
        TypeAndEnter(dialog.txtXLimits[1], "0");
        TypeAndEnter(dialog.txtRLimits[0], "1k5");
        ExpectLimits(doc, 0, 0, 50000);
        ExpectLimits(doc, 3, 0, 1500);
        ExpectLimits(doc, 1, -500, 500);   // no axis follows another
        EXPECT_EQ(dialog.txtRLimits[0]->text(), " 1500");
        script.button(forms::MsgResult::OK);
        // 2k as the lower R limit is above the upper limit of 1500, so it is refused and the box
        // goes back to 0.
        TypeAndEnter(dialog.txtRLimits[1], "2k");
        EXPECT_EQ(LastMessage(), "The lower limit must be below the upper limit.");
        EXPECT_EQ(dialog.txtRLimits[1]->text(), " 0");
        dialog.cmdDefaultRAxisDisplayLimits->click();
        ExpectLimits(doc, 3, 0, 500000);
        ExpectLimits(doc, 2, 0, 100);
        dialog.optXAutoScale->click();
        EXPECT_FALSE(dialog.txtXLimits[0]->isEnabled());
        EXPECT_EQ(dialog.KeptMinY(), 0);
    });
}

TEST_F(OptionsLimitsTest, SetToZoomTakesTheZoomOfTheViewShownAtOpening)
{
    struct Case {
        const char* what;
        bool linear;
        bool admittance;
        double minY, maxY;
        double min0, max0, min1, max1;
    };
    const Case cases[] = {
        {"logarithmic impedance", false, false, 1, 3, 10, 1000, 0.001, 0.1},
        {"linear impedance", true, false, 200, 400, 200, 400, 1 / 400.0, 1 / 200.0},
        {"logarithmic admittance", false, true, -3, -1, 10, 1000, 0.001, 0.1},
        {"linear admittance", true, true, 0.001, 0.004, 250, 1000, 0.001, 0.004},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        frmDocument* doc = NewDocument(TestType::Impedance);
        FillPiezoPen(doc, 0, 100, 1.0);
        doc->ImpedanceLinear(c.linear);
        doc->graphSetAlternateView(c.admittance);
        Zoom(doc, 4.4, 4.8, c.minY, c.maxY);
        WithOptions([&](frmOptions& dialog) {
            dialog.SelectTab(3);
            // The view shown now does not matter.
            dialog.optOhms->setChecked(c.admittance);
            dialog.optMhos->setChecked(!c.admittance);
            dialog.cmdSetImpedanceDisplayLimitsToZoom->click();
        });
        ExpectLimits(doc, 0, c.min0, c.max0);
        ExpectLimits(doc, 1, c.min1, c.max1);
        // Setting the limits to the zoom also removes the zoom.
        EXPECT_EQ(doc->ZoomCount(), 0);
    }

    frmDocument* amplitude = NewDocument(TestType::Amplitude);
    amplitude->graphSetAlternateView(true);
    Zoom(amplitude, 3, 4, -5.4, 30.5);
    WithOptions([&](frmOptions& dialog) { dialog.cmdSetAmpLimitsToZoom_Click(); });
    // In the loss view the zoom -5.4 to 30.5 is negated to -30.5 to 5.4. In whole decibels, with
    // half to even, that is -30 to 5.
    ExpectLimits(amplitude, 0, -30, 5);

    frmDocument* reactance = NewDocument(TestType::Reactance);
    reactance->graphSetRG(1);
    Zoom(reactance, 3, 4, -2000, 3000);
    WithXRGB([&](GraphViewXRGB& dialog) { dialog.cmdSetXDisplayLimitsToZoom_Click(); });
    ExpectLimits(reactance, 0, -2000, 3000);
    ExpectLimits(reactance, 1, -500, 500);

    // A linear zoom that reaches zero has no reciprocal limit.
    frmDocument* zero = NewDocument(TestType::Impedance);
    zero->ImpedanceLinear(true);
    Zoom(zero, 4, 5, -100, 400);
    SetLimits(zero, 0, 1, 2);
    WithOptions([&](frmOptions& dialog) {
        script.button(forms::MsgResult::OK);
        dialog.cmdSetImpedanceDisplayLimitsToZoom_Click();
    });
    EXPECT_EQ(script.seen().back().title, "Axis Limits");
    ExpectLimits(zero, 0, 1, 2);
}

// After the full extents were shown, both set-to-zoom buttons are disabled and their handlers,
// called directly, change nothing.
TEST_F(OptionsLimitsTest, SetToZoomIsOffWhenTheDocumentShowedItsFullExtents)
{
    frmDocument* doc = NewDocument(TestType::Impedance);
    doc->gbfZoomExtents = true;
    SetLimits(doc, 0, 20, 3000);
    WithOptions([&](frmOptions& dialog) {
        dialog.SelectTab(3);
        dialog.optAutoZScale->click();
        dialog.optManualZScale->click();
        EXPECT_TRUE(dialog.cmdDefaultImpedanceAxisDisplayLimits->isEnabled());
        EXPECT_FALSE(dialog.cmdSetImpedanceDisplayLimitsToZoom->isEnabled());
        EXPECT_FALSE(dialog.cmdSetXAxisToZoomLevel->isEnabled());
        dialog.cmdSetImpedanceDisplayLimitsToZoom_Click();
        dialog.cmdSetXAxisToZoomLevel_Click();
    });
    ExpectLimits(doc, 0, 20, 3000);
}

// With masks on, the linear and logarithmic choices for both axes are disabled, while auto scale
// stays enabled.
TEST_F(OptionsLimitsTest, MasksKeepTheScalesOfTheAxesAsTheyAre)
{
    for (bool masks : {false, true}) {
        frmDocument* doc = NewDocument(TestType::Impedance);
        MasksOn(doc, masks);
        WithOptions([&](frmOptions& dialog) {
            dialog.SelectTab(3);
            for (QWidget* control : {static_cast<QWidget*>(dialog.optLog.get()), static_cast<QWidget*>(dialog.optLinear.get()),
                                     static_cast<QWidget*>(dialog.optZScaleLinear.get()),
                                     static_cast<QWidget*>(dialog.optZScaleLogarithmic.get())})
                EXPECT_EQ(control->isEnabled(), !masks) << masks;
            EXPECT_TRUE(dialog.optAutoZScale->isEnabled());
        });
    }
}

}  // namespace
