// The style, font, legend and miscellaneous controls, the frequency axis, and
// the document's modified mark after each action of the dialogs.
#include "OptionsFixture.h"

#include "instrument/DeviceModule.h"

#include "common/NumberText.h"

#include <QFontDatabase>

namespace {

// Adds nothing to OptionsFixture. WithOptions, WithXRGB, NewDocument, Zoom, Type, TypeAndEnter,
// script and LastMessage all come from that fixture.
class OptionsStyleTest : public OptionsFixture {};

// Gives the chart a look, clears the modified mark and keeps a copy of the chart state. It then
// checks that each control mirrors that look, and that filling the controls neither marks the
// document nor changes the font size or viewing style.
TEST_F(OptionsStyleTest, TheDialogShowsTheChartsLookAndChangesNothingWhileItFillsItself)
{
    frmDocument* doc = NewDocument(TestType::Amplitude);
    chart::SciGraph& chart = *doc->sgGraph;
    // Viewing style 2 is what optMonoSymbol writes in StyleOptionsWriteTheChart, so the dialog
    // should show that option here.
    chart.setViewingStyle(2);
    chart.setShowLegend(true);
    chart.setLegendStyle(0);
    // Style 0 at location 3 reads 103 in the legend cases below, which is the "right" option.
    chart.setLegendLocation(3);
    // Font size 2 is the "small" case below, which reads 21 (size 2, global control 1).
    chart.setFontSize(2);
    chart.setMarkDataPoints(true);
    chart.setSubTitle("a test");
    doc->graphSetFrequecyLinear(true);
    doc->graphSetPhase(1);
    // Cleared after the setters above, so only the dialog could set it again.
    doc->gbfModified = false;
    const chart::ChartState before = chart.state();
    WithOptions([&](frmOptions& dialog) {
        EXPECT_TRUE(dialog.optMonoSymbol->isChecked());
        EXPECT_TRUE(dialog.optRight->isChecked());
        EXPECT_TRUE(dialog.optSmall->isChecked());
        EXPECT_TRUE(dialog.optLinear->isChecked());
        EXPECT_TRUE(dialog.optHalfCycle->isChecked());
        EXPECT_EQ(forms::checkValue(dialog.chkMarkPoints.get()), 1);
        EXPECT_EQ(forms::checkValue(dialog.chkInformation.get()), 1);
        // The limit boxes hold numbers with a leading blank, as r41::signedNumberText writes them
        // in FrequencyScaleMaxRangeAndZoom.
        EXPECT_EQ(dialog.txtUpperFreqLimit->text(), " 50000000");
        EXPECT_EQ(dialog.txtLowerFreqLimit->text(), " 10");
    });
    EXPECT_FALSE(doc->gbfModified);
    EXPECT_EQ(chart.state().look.fontSize, before.look.fontSize);
    EXPECT_EQ(chart.state().look.viewingStyle, before.look.viewingStyle);

    // With the legend shown, style 2 selects inside-axis. Once the legend is hidden, optHide wins
    // whatever the style.
    chart.setShowLegend(true);
    chart.setLegendStyle(2);
    WithOptions([&](frmOptions& dialog) { EXPECT_TRUE(dialog.optInsideAxis->isChecked()); });
    chart.setShowLegend(false);
    WithOptions([&](frmOptions& dialog) { EXPECT_TRUE(dialog.optHide->isChecked()); });
}

// Each click of a style-tab option writes the chart. The read lambdas pack two or three properties
// into one number, so a single expected value checks them together.
TEST_F(OptionsStyleTest, StyleOptionsWriteTheChart)
{
    frmDocument* doc = NewDocument(TestType::Impedance);
    chart::SciGraph& chart = *doc->sgGraph;
    struct Case {
        const char* what;
        std::function<QRadioButton*(GraphViewOptionsForm&)> option;
        std::function<int()> read;
        int expected;
    };
    const auto style = [&] { return chart.ViewingStyle(); };
    // Font size times ten plus the global control. For example, "small" 21 is size 2 with control
    // 1, and "large" 2 is size 0 with control 2.
    const auto size = [&] { return chart.FontSize() * 10 + chart.FontSizeGlobalCntl(); };
    // 100 if the legend is shown, plus style times ten, plus location. For example, 120 is shown,
    // style 2, location 0.
    const auto legend = [&] { return (chart.ShowLegend() ? 100 : 0) + chart.LegendStyle() * 10 + chart.LegendLocation(); };
    // The cases run in order on one chart, and each reads the state the previous one left.
    // "hidden" reads 20 only because "inside the axis" has just set style 2 at location 0, and
    // hiding drops only the 100.
    const Case cases[] = {
        {"monochrome", [](GraphViewOptionsForm& d) { return d.optMonochrome.get(); }, style, 1},
        {"monochrome plus symbol", [](GraphViewOptionsForm& d) { return d.optMonoSymbol.get(); }, style, 2},
        {"colour", [](GraphViewOptionsForm& d) { return d.optColour.get(); }, style, 0},
        {"large", [](GraphViewOptionsForm& d) { return d.optLarge.get(); }, size, 2},
        {"small", [](GraphViewOptionsForm& d) { return d.optSmall.get(); }, size, 21},
        {"medium", [](GraphViewOptionsForm& d) { return d.optMedium.get(); }, size, 11},
        {"inside the axis", [](GraphViewOptionsForm& d) { return d.optInsideAxis.get(); }, legend, 120},
        {"hidden keeps style and location", [](GraphViewOptionsForm& d) { return d.optHide.get(); }, legend, 20},
        {"bottom", [](GraphViewOptionsForm& d) { return d.optBottom.get(); }, legend, 101},
        {"left", [](GraphViewOptionsForm& d) { return d.optLeft.get(); }, legend, 102},
        {"right", [](GraphViewOptionsForm& d) { return d.optRight.get(); }, legend, 103},
        {"top", [](GraphViewOptionsForm& d) { return d.optTop.get(); }, legend, 100},
    };
    WithOptions([&](frmOptions& dialog) {
        dialog.SelectTab(4);
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            // Cleared before every click, so each case proves that its own click marks the
            // document.
            doc->gbfModified = false;
            c.option(dialog)->click();
            EXPECT_EQ(c.read(), c.expected);
            EXPECT_TRUE(doc->gbfModified);
        }
    });
}

TEST_F(OptionsStyleTest, FontsComeFromTheListAndAreMatchedExactly)
{
    frmDocument* doc = NewDocument(TestType::Impedance);
    chart::SciGraph& chart = *doc->sgGraph;
    // The list the dialog is expected to offer is every family Qt reports.
    QStringList families = QFontDatabase::families();
    ASSERT_FALSE(families.isEmpty());
    const QString font = families.front();
    // Gives the chart the first family's name in another letter case: lowered if it is all
    // capitals, raised otherwise.
    chart.setMainTitleFont(font.toUpper() == font ? font.toLower() : font.toUpper());
    WithOptions([&](frmOptions& dialog) {
        QComboBox* list = dialog.combFontSelection.get();
        // The combo holds exactly the installed families, in case-insensitive ascending order.
        ASSERT_EQ(list->count(), families.size());
        for (int i = 1; i < list->count(); ++i)
            EXPECT_LE(list->itemText(i - 1).compare(list->itemText(i), Qt::CaseInsensitive), 0);
        // The case-changed name from the chart selected nothing, so matching is exact.
        EXPECT_EQ(forms::listIndex(list), -1);   // another letter case matches nothing
        dialog.GetFontFromGraph(font);
        EXPECT_EQ(list->currentText(), font);
        dialog.SelectTab(4);
        // The next entry, wrapping to the first. With three entries and the current one at 2, that
        // is 0. With one entry it stays 0.
        const int other = list->count() > 1 ? (list->currentIndex() + 1) % list->count() : 0;
        doc->gbfModified = false;
        forms::setListIndex(list, other);
        // A typed letter does not move the selection made by index.
        Type(list, "x");   // keys do not choose a font
        EXPECT_EQ(forms::listIndex(list), other);
    });
    // After the dialog closes, the one chosen font is the label, main title, subtitle and
    // info-table font.
    const QString chosen = chart.LabelFont();
    EXPECT_EQ(chart.MainTitleFont(), chosen);
    EXPECT_EQ(chart.SubTitleFont(), chosen);
    // TAFonts reads the working table, so the info table is chosen first.
    chart.setWorkingTable(ChartTable::InfoTable);
    EXPECT_EQ(chart.TAFonts(0, 1), chosen);
    EXPECT_TRUE(doc->gbfModified);
}

TEST_F(OptionsStyleTest, MarksAndTestInformation)
{
    frmDocument* doc = NewDocument(TestType::Impedance);
    chart::SciGraph& chart = *doc->sgGraph;
    // The axis label is the text that the information subtitle is built from.
    chart.setTXAxisLabel("Tarnveil V1.0.0 | R41 V2.13 : 14/12/2026");
    WithOptions([&](frmOptions& dialog) {
        dialog.SelectTab(2);
        // The mark-points box drives three things in step: the chart, the toolbar button and the
        // chart's custom menu check.
        dialog.chkMarkPoints->click();
        EXPECT_TRUE(chart.MarkDataPoints());
        EXPECT_EQ(main->tbToolBar->button(frmMain::ToolBarMarkPoints).value(), 1);
        EXPECT_EQ(chart.CustomMenuState(GraphMenuItem::MarkDataPoints, 0), 1);
        dialog.chkMarkPoints->click();
        EXPECT_EQ(main->tbToolBar->button(frmMain::ToolBarMarkPoints).value(), 0);
        EXPECT_EQ(chart.CustomMenuState(GraphMenuItem::MarkDataPoints, 0), 0);
        dialog.chkInformation->click();
        // The subtitle is the axis label without its bar. "V1.0.0 | R41" becomes "V1.0.0  R41",
        // keeping both spaces.
        EXPECT_EQ(chart.SubTitle(), "Tarnveil V1.0.0  R41 V2.13 : 14/12/2026");
        dialog.chkInformation->click();
        EXPECT_EQ(chart.SubTitle(), "");
    });
}

// Each case types one limit and presses Enter. It then checks both chart limits, the box's text,
// and the message when the entry is refused.
TEST_F(OptionsStyleTest, FrequencyLimitsAreWholeHertz)
{
    frmDocument* doc = NewDocument(TestType::Impedance);
    chart::SciGraph& chart = *doc->sgGraph;
    struct Case {
        const char* what;
        bool upper;
        QString typed;
        double min, max;
        QString shown;
        QString refusal;
    };
    // Worked cases: "250000.5" becomes 250000, halves going to even. "1.5m" becomes 1500000. "0"
    // and an empty box fall back to 10 and 50000000. A refusal leaves the limits unchanged and
    // puts " 1000" back in the box.
    const Case cases[] = {
        {"10k", false, "10k", 10000, 3e5, " 10000", ""},
        {"a plain number rounds half to even", true, "250000.5", 1000, 250000, " 250000", ""},
        {"exponent", true, "2e5", 1000, 2e5, " 200000", ""},
        {"lower-case m is mega", true, "1.5m", 1000, 1.5e6, " 1500000", ""},
        {"0 is the instrument's limit", false, "0", 10, 3e5, " 10", ""},
        {"an empty box is the instrument's limit", true, "", 1000, 5e7, " 50000000", ""},
        {"out of 32 bits", false, "-5T", 1000, 3e5, " 1000", "The frequency is out of range."},
        {"below zero on a logarithmic axis", false, "-5", 1000, 3e5, " 1000",
         "A logarithmic axis can only show limits above zero."},
        {"a lower limit above the upper", false, "400k", 1000, 3e5, " 1000",
         "The lower limit must be below the upper limit."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Reset before every case, so each starts from 1000 to 300000.
        chart.setManualMinX(1000);
        chart.setManualMaxX(3e5);
        QString shown;
        WithOptions([&](frmOptions& dialog) {
            dialog.SelectTab(3);
            // A refused entry shows a modal message, so its OK answer is queued before typing.
            if (!c.refusal.isEmpty())
                script.button(forms::MsgResult::OK);
            QLineEdit* box = c.upper ? dialog.txtUpperFreqLimit.get() : dialog.txtLowerFreqLimit.get();
            TypeAndEnter(box, c.typed);
            shown = box->text();
            // Enter moves the focus to the other limit box.
            EXPECT_EQ(dialog.windowIfLoaded()->focusWidget(),
                      c.upper ? dialog.txtLowerFreqLimit.get() : dialog.txtUpperFreqLimit.get());
        });
        EXPECT_EQ(chart.ManualMinX(), c.min);
        EXPECT_EQ(chart.ManualMaxX(), c.max);
        EXPECT_EQ(shown, c.shown);
        if (!c.refusal.isEmpty()) {
            EXPECT_EQ(LastMessage(), c.refusal);
        }
    }
}

// Set-to-zoom copies the zoomed frequency range into the manual limits and clears the zoom. Max
// Range then restores the instrument's range. Finally the other scale option is clicked.
TEST_F(OptionsStyleTest, FrequencyScaleMaxRangeAndZoom)
{
    struct Case {
        const char* what;
        bool linear;
        double minX, maxX;
        double low, high;
    };
    // On a logarithmic axis the zoom ends are powers of ten, so 3 and 5 give 1000 and 100000. On a
    // linear axis they are rounded half to even, so 2000.5 gives 2000 and 7001.5 gives 7002.
    const Case cases[] = {
        {"logarithmic", false, 3, 5, 1000, 100000},
        {"linear, halves to even", true, 2000.5, 7001.5, 2000, 7002},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        frmDocument* doc = NewDocument(TestType::Amplitude);
        doc->graphSetFrequecyLinear(c.linear);
        Zoom(doc, c.minX, c.maxX, -50, 0);
        WithOptions([&](frmOptions& dialog) {
            dialog.SelectTab(3);
            dialog.cmdSetXAxisToZoomLevel->click();
            EXPECT_EQ(dialog.txtLowerFreqLimit->text(), QString::fromStdString(r41::signedNumberText(c.low)));
            EXPECT_EQ(doc->sgGraph->ManualMaxX(), c.high);
            EXPECT_EQ(doc->sgGraph->ManualMinX(), c.low);
            EXPECT_EQ(doc->ZoomCount(), 0);
            // Max Range writes the plain numbers, unlike the blank-led text of set-to-zoom.
            dialog.cmdDefaultXAxis->click();
            EXPECT_EQ(dialog.txtUpperFreqLimit->text(), "50000000");   // plain, without the blank
            EXPECT_EQ(dialog.txtLowerFreqLimit->text(), "10");
            (c.linear ? dialog.optLog : dialog.optLinear)->click();
            // A linear document switched to logarithmic reads 2, and a logarithmic one switched to
            // linear reads 1. graphGetFrequncyView is then true exactly when the view is linear.
            EXPECT_EQ(doc->sgGraph->XAxisScaleControl(), c.linear ? 2 : 1);
            EXPECT_EQ(doc->graphGetFrequncyView(), !c.linear);
        });
        // The Max Range limit outlives the dialog.
        EXPECT_EQ(doc->sgGraph->ManualMaxX(), 5e7);
    }
}

// Each case opens the dialog for its document kind, picks a tab and does one action. It then
// checks whether the document ends up marked modified.
TEST_F(OptionsStyleTest, EveryChangeThatIsSavedMarksTheDocumentModified)
{
    struct Case {
        const char* what;
        std::int16_t kind;
        int tab;
        std::function<void(GraphViewOptionsForm&)> act;
        bool modified;
        bool refused = false;
    };
    // Adapts an action on the concrete dialog to the shared GraphViewOptionsForm signature, so one
    // table can hold both dialogs. The cast is right only because the case's kind opens the
    // matching dialog.
    const auto opt = [](std::function<void(frmOptions&)> act) {
        return [act](GraphViewOptionsForm& d) { act(static_cast<frmOptions&>(d)); };
    };
    const auto xrgb = [](std::function<void(GraphViewXRGB&)> act) {
        return [act](GraphViewOptionsForm& d) { act(static_cast<GraphViewXRGB&>(d)); };
    };
    const std::int16_t Z = TestType::Impedance, A = TestType::Amplitude, X = TestType::Reactance;
    const Case cases[] = {
        {"a tab", Z, 1, opt([](frmOptions& d) { d.SelectTab(4); }), false},
        {"mark data points", Z, 2, [](GraphViewOptionsForm& d) { d.chkMarkPoints->click(); }, true},
        {"frequency Max Range", Z, 3, [](GraphViewOptionsForm& d) { d.cmdDefaultXAxis->click(); }, true},
        {"frequency set-to-zoom", Z, 3, [](GraphViewOptionsForm& d) { d.cmdSetXAxisToZoomLevel->click(); }, true},
        {"impedance Max Range", Z, 3, opt([](frmOptions& d) { d.cmdDefaultImpedanceAxisDisplayLimits->click(); }), true},
        {"impedance set-to-zoom", Z, 3, opt([](frmOptions& d) { d.cmdSetImpedanceDisplayLimitsToZoom->click(); }), true},
        {"a refused limit", Z, 3, opt([](frmOptions& d) { TypeAndEnter(d.txtLimits[1], "5G"); }), false, true},
        {"amplitude Max Range", A, 3, opt([](frmOptions& d) { d.cmdDefaultAmplitude->click(); }), true},
        {"amplitude set-to-zoom", A, 3, opt([](frmOptions& d) { d.cmdSetAmpLimitsToZoom->click(); }), true},
        {"phase", A, 2, opt([](frmOptions& d) { d.optOff->click(); }), true},
        {"reactance Max Range", X, 2, xrgb([](GraphViewXRGB& d) { d.cmdDefaultXAxisDisplayLimits_Click(); }), true},
        {"reactance set-to-zoom", X, 2, xrgb([](GraphViewXRGB& d) { d.cmdSetXDisplayLimitsToZoom_Click(); }), true},
        {"resistance Max Range", X, 2, xrgb([](GraphViewXRGB& d) { d.cmdDefaultRAxisDisplayLimits_Click(); }), true},
        {"reactance view", X, 1, xrgb([](GraphViewXRGB& d) { d.optReact->click(); }), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        frmDocument* doc = NewDocument(c.kind);
        // Every document gets a zoom, so the set-to-zoom cases have a range to copy. Amplitude
        // uses -40 to -10 dB on its vertical axis; the others use 1 to 3.
        Zoom(doc, 3, 4, c.kind == A ? -40 : 1, c.kind == A ? -10 : 3);
        doc->gbfModified = false;
        const auto act = [&](GraphViewOptionsForm& dialog) {
            // GraphViewXRGB tabs are counted from 0 through its TabStrip, while
            // frmOptions::SelectTab counts from 1.
            if (c.kind == X) {
                static_cast<GraphViewXRGB&>(dialog).TabStrip->setCurrentIndex(c.tab);
            } else {
                static_cast<frmOptions&>(dialog).SelectTab(c.tab);
            }
            // The refused "5G" limit shows a modal message, so its OK answer is queued first.
            if (c.refused)
                script.button(forms::MsgResult::OK);
            c.act(dialog);
        };
        if (c.kind == X)
            WithXRGB(act);
        else
            WithOptions(act);
        EXPECT_EQ(doc->gbfModified, c.modified);
    }
}

}  // namespace
