// The style, font, legend and miscellaneous controls and the frequency axis
// page of both graph view options dialogs.
#include "GraphViewOptionsForm.h"

#include "AxisLimits.h"
#include "DocumentTypes.h"
#include "KeyFilter.h"
#include "TypedValue.h"
#include "document/frmDocument.h"
#include "frmMain.h"
#include "instrument/DeviceModule.h"

#include "chart/ChartTypes.h"
#include "common/NumberText.h"
#include "forms/Events.h"

#include <QFontDatabase>

#include <cmath>

namespace {

// Digits, the engineering letters of the frequency boxes; e and m become the
// exponent and mega.
constexpr KeyFilter kFrequencyKeys{"\b-.0123456789CEGKMTcgkt", "em", "EM"};

}  // namespace

// ---- colour style ----

void GraphViewOptionsForm::SetViewingStyle(int style)
{
    // ReadyDocument gives null when there is no document to change. Every handler here then
    // returns without doing anything.
    frmDocument* document = ReadyDocument();
    if (!document)
        return;
    // The three option buttons pass 0 for colour, 1 for monochrome and 2 for mono symbol.
    document->sgGraph->setViewingStyle(style);
    document->SetModified();
    Redraw(*document);
}

void GraphViewOptionsForm::optColour_Click()
{
    SetViewingStyle(0);
}

void GraphViewOptionsForm::optMonochrome_Click()
{
    SetViewingStyle(1);
}

void GraphViewOptionsForm::optMonoSymbol_Click()
{
    SetViewingStyle(2);
}

// ---- font ----

void GraphViewOptionsForm::PopulateTheFontSelectWindow()
{
    QStringList families = QFontDatabase::families();
    // The families are sorted without regard to case. Index -1 leaves nothing selected until
    // GetFontFromGraph finds the chart's font.
    families.sort(Qt::CaseInsensitive);
    combFontSelection->clear();
    combFontSelection->addItems(families);
    forms::setListIndex(combFontSelection.get(), -1);
}

void GraphViewOptionsForm::GetFontFromGraph(const QString& strFontName)
{
    // The match is exact and case-sensitive. A font that is not in the list leaves the selection
    // as it was.
    const int found = combFontSelection->findText(strFontName, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (found >= 0)
        forms::setListIndex(combFontSelection.get(), found);
}

void GraphViewOptionsForm::SetNewFont(const QString& strFontName)
{
    // Uses Document() rather than ReadyDocument(). combFontSelection_Click makes its own
    // bfDialogReady check before calling this.
    frmDocument* document = Document();
    if (!document)
        return;
    chart::SciGraph& chart = *document->sgGraph;
    chart.setLabelFont(strFontName);
    chart.setMainTitleFont(strFontName);
    chart.setSubTitleFont(strFontName);
    // The info table's fonts are set through the working table, which is left on InfoTable here.
    chart.setWorkingTable(ChartTable::InfoTable);
    chart.setTAFonts(0, 1, strFontName);
    document->SetModified();
    Redraw(*document);
}

void GraphViewOptionsForm::combFontSelection_Click()
{
    // Index -1, as set by PopulateTheFontSelectWindow, applies no font.
    if (bfDialogReady && forms::listIndex(combFontSelection.get()) >= 0)
        SetNewFont(combFontSelection->currentText());
}

void GraphViewOptionsForm::SetFontSize(int size, int globalControl)
{
    frmDocument* document = ReadyDocument();
    if (!document)
        return;
    document->sgGraph->setFontSize(size);
    document->sgGraph->setFontSizeGlobalCntl(globalControl);
    document->SetModified();
    Redraw(*document);
}

void GraphViewOptionsForm::optLarge_Click()
{
    // Large uses global control 2, while medium and small use 1.
    SetFontSize(0, 2);
}

void GraphViewOptionsForm::optMedium_Click()
{
    SetFontSize(1, 1);
}

void GraphViewOptionsForm::optSmall_Click()
{
    SetFontSize(2, 1);
}

// ---- legend ----

void GraphViewOptionsForm::ChooseLegend(bool show, std::optional<int> style, std::optional<int> location)
{
    frmDocument* document = ReadyDocument();
    if (!document)
        return;
    chart::SciGraph& chart = *document->sgGraph;
    chart.setShowLegend(show);
    // Hiding passes no style or location, so the chart keeps the ones it had for when the legend
    // is shown again.
    if (style)
        chart.setLegendStyle(*style);
    if (location)
        chart.setLegendLocation(*location);
    document->SetModified();
    Redraw(*document);
}

void GraphViewOptionsForm::optHide_Click()
{
    ChooseLegend(false, std::nullopt, std::nullopt);
}

void GraphViewOptionsForm::optInsideAxis_Click()
{
    // Inside the axis is style 2. The edge positions use style 0 with locations 0 to 3 for top,
    // bottom, left and right.
    ChooseLegend(true, 2, 0);
}

void GraphViewOptionsForm::optTop_Click()
{
    ChooseLegend(true, 0, 0);
}

void GraphViewOptionsForm::optBottom_Click()
{
    ChooseLegend(true, 0, 1);
}

void GraphViewOptionsForm::optLeft_Click()
{
    ChooseLegend(true, 0, 2);
}

void GraphViewOptionsForm::optRight_Click()
{
    ChooseLegend(true, 0, 3);
}

// ---- miscellaneous ----

void GraphViewOptionsForm::chkMarkPoints_Click()
{
    frmDocument* document = ReadyDocument();
    if (!document)
        return;
    const bool marked = forms::checkValue(chkMarkPoints.get()) != 0;
    document->sgGraph->setMarkDataPoints(marked);
    // The toolbar button and the chart's custom menu item are both set to mirror the check box.
    Main().tbToolBar->button(frmMain::ToolBarMarkPoints).setValue(marked ? 1 : 0);
    document->sgGraph->setCustomMenuState(GraphMenuItem::MarkDataPoints, 0, marked ? 1 : 0);
    // The marks are saved with the plot.
    document->SetModified();
    Redraw(*document);
}

void GraphViewOptionsForm::chkInformation_Click()
{
    frmDocument* document = ReadyDocument();
    if (!document)
        return;
    chart::SciGraph& chart = *document->sgGraph;
    // Checked, the subtitle becomes the information line built from the TXAxisLabel stamp;
    // unchecked, it is emptied.
    chart.setSubTitle(forms::checkValue(chkInformation.get()) != 0
                          ? frmDocument::TestInformationLine(chart.TXAxisLabel())
                          : QString());
    document->SetModified();
    Redraw(*document);
}

// ---- frequency axis ----

void GraphViewOptionsForm::SetFrequencyScale(bool linear)
{
    frmDocument* document = ReadyDocument();
    if (!document)
        return;
    document->graphSetFrequecyLinear(linear);
    document->SetModified();
    // Stored zooms are dropped after the frequency scale changes.
    document->RemoveStoredZooms(0);
}

void GraphViewOptionsForm::optLog_Click()
{
    SetFrequencyScale(false);
}

void GraphViewOptionsForm::optLinear_Click()
{
    SetFrequencyScale(true);
}

void GraphViewOptionsForm::cmdDefaultXAxis_Click()
{
    frmDocument* document = ReadyDocument();
    if (!document)
        return;
    const InstrumentState& instrument = DeviceModule::state();
    // When the instrument's range is refused, the boxes and zooms stay as they were.
    if (!AxisLimits::WriteX(*document->sgGraph, instrument.dblMinFrequency, instrument.dblMaxFrequency))
        return;
    // Plain is used here, so these boxes get no leading blank, unlike the other frequency
    // handlers.
    txtLowerFreqLimit->setText(AxisLimits::Plain(instrument.dblMinFrequency));
    txtUpperFreqLimit->setText(AxisLimits::Plain(instrument.dblMaxFrequency));
    document->RemoveStoredZooms(0);
    document->sgGraph->setSGactions(ChartAction::FullView);
    // The full view is saved with the plot.
    document->SetModified();
}

void GraphViewOptionsForm::cmdSetXAxisToZoomLevel_Click()
{
    frmDocument* document = ReadyDocument();
    // Nothing happens when bfZoomExtentsAtLoad is set.
    if (!document || bfZoomExtentsAtLoad)
        return;
    chart::SciGraph& chart = *document->sgGraph;
    const bool logarithmic = chart.XAxisScaleControl() == chart::scale::Logarithmic;
    const ZoomLimits& zoom = ZoomLimitsAtLoad_;
    // A logarithmic axis keeps exponents in the zoom, so 10^x gives hertz. For example, 4 becomes
    // 10000 Hz, while a linear axis uses the value as it is.
    const auto low = r41::toInt32(logarithmic ? std::pow(10.0, zoom.dblZoomMinX) : zoom.dblZoomMinX);
    const auto high = r41::toInt32(logarithmic ? std::pow(10.0, zoom.dblZoomMaxX) : zoom.dblZoomMaxX);
    // Either conversion giving no value refuses the zoom before WriteX is called.
    if (!low || !high) {
        AxisLimits::Refuse(QStringLiteral("The zoomed frequencies are out of range."));
        return;
    }
    if (!AxisLimits::WriteX(chart, *low, *high))
        return;
    txtLowerFreqLimit->setText(AxisLimits::SignKeeping(*low));
    txtUpperFreqLimit->setText(AxisLimits::SignKeeping(*high));
    chart.setSGactions(ChartAction::FullView);
    document->RemoveStoredZooms(0);
    document->SetModified();
}

void GraphViewOptionsForm::SetFrequencyLimit(QLineEdit* box, bool upper)
{
    frmDocument* document = ReadyDocument();
    if (!document)
        return;
    chart::SciGraph& chart = *document->sgGraph;
    const InstrumentState& instrument = DeviceModule::state();
    const double instrumentLimit = upper ? instrument.dblMaxFrequency : instrument.dblMinFrequency;
    // An empty box is first filled with the instrument's limit for that side.
    if (box->text().isEmpty())
        box->setText(AxisLimits::SignKeeping(instrumentLimit));
    std::optional<std::int32_t> hertz = TypedValue::Hertz(box->text());
    // A typed 0 Hz is replaced by the instrument's limit. For example, "0" in the lower box
    // becomes dblMinFrequency.
    if (hertz && *hertz == 0)
        hertz = r41::toInt32(instrumentLimit);
    const auto current = [&] { return upper ? chart.ManualMaxX() : chart.ManualMinX(); };
    // Text that gives no hertz value is refused, and the box goes back to the chart's current
    // limit.
    if (!hertz) {
        AxisLimits::Refuse(QStringLiteral("The frequency is out of range."));
        box->setText(AxisLimits::SignKeeping(current()));
        return;
    }
    const std::optional<double> value = static_cast<double>(*hertz);
    // Only this side is written; the other side is checked with the chart's value. So a lower
    // limit at or above the current upper one is refused.
    if (!AxisLimits::WriteX(chart, upper ? std::nullopt : value, upper ? value : std::nullopt)) {
        box->setText(AxisLimits::SignKeeping(current()));
        return;
    }
    // After a write, the box shows the chart's value in SignKeeping form.
    box->setText(AxisLimits::SignKeeping(current()));
    chart.setSGactions(ChartAction::FullView);
    document->RemoveStoredZooms(0);
    document->SetModified();
}

void GraphViewOptionsForm::cmdSetLowerFrequencyLimit_Click()
{
    SetFrequencyLimit(txtLowerFreqLimit.get(), false);
}

void GraphViewOptionsForm::cmdSetUpperFrequencyLimit_Click()
{
    SetFrequencyLimit(txtUpperFreqLimit.get(), true);
}

void GraphViewOptionsForm::FrequencyKey(int& KeyAscii, bool upper)
{
    if (KeyAscii == OptionKeys::Enter) {
        // Enter is consumed: setting KeyAscii to 0 keeps it out of the box. The side is then set,
        // and focus passes to the other box only while the form is still loaded.
        KeyAscii = 0;
        if (upper) {
            cmdSetUpperFrequencyLimit_Click();
            if (isLoaded())
                txtLowerFreqLimit->setFocus();
        } else {
            cmdSetLowerFrequencyLimit_Click();
            if (isLoaded())
                txtUpperFreqLimit->setFocus();
        }
        return;
    }
    // Any other key is replaced by the filter's result, which may change it.
    KeyAscii = kFrequencyKeys(KeyAscii);
}

void GraphViewOptionsForm::txtLowerFreqLimit_KeyPress(int& KeyAscii)
{
    FrequencyKey(KeyAscii, false);
}

void GraphViewOptionsForm::txtUpperFreqLimit_KeyPress(int& KeyAscii)
{
    FrequencyKey(KeyAscii, true);
}
