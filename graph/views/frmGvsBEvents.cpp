// The admittance loop window's events: the resonance search after a refresh
// and its read-out, the point under the pointer, the pop-up menu, the zoom
// history and the keys.
#include "frmGvsB.h"

#include "AnalysisResultLine.h"
#include "DocumentTypes.h"
#include "MainModuleGlobals.h"
#include "document/frmPrintDialog.h"
#include "frmExportImage.h"
#include "frmMain.h"

#include "common/NumberText.h"
#include "forms/App.h"
#include "forms/Keys.h"

namespace {


QString SignKeeping(double value)
{
    return QString::fromStdString(r41::signedNumberText(value));
}

QString SignKeeping(float value)
{
    return QString::fromStdString(r41::signedNumberText(value));
}

}  // namespace

void frmGvsB::Timer_Timer()
{
    // Disabling the timer first makes each run a single search, so a burst of refreshes that
    // restarts the timer ends in one search and not one per refresh.
    Timer->setEnabled(false);
    // Without the main window there is no device link to search with, so the timer simply stops.
    if (!MainModule::gfrmMain)
        return;
    DeviceLink& device = MainModule::gfrmMain->Device();
    // CalcPeak is called once for each shown pen; with no pen hidden the tests count ten searches
    // per run, and nine when one pen is hidden.
    for (int p = 0; p < PenSubsetGroup::Pens; ++p) {
        // A hidden pen, or one whose search fails, is skipped, so its entry in peaks_ keeps
        // whatever it held before.
        if (PenHidden(p) || !device.CalcPeak(p, -1))
            continue;
        // The device holds only the figures of its last search, so they are copied into this pen's
        // entry right after CalcPeak and before the next pen overwrites them.
        PeakInfo& peak = peaks_[static_cast<std::size_t>(p)];
        peak.bfPeakValid = device.bfPeakValid();
        peak.dblQFactor = device.dblQFactor();
        peak.dblResonantFrequency = device.dblResonantFrequency();
        peak.dblResonantImpedance = device.dblResonantImpedance();
        peak.dblUpper3dBFrequency = device.dblUpper3dBFrequency();
        peak.dblLower3dBFrequency = device.dblLower3dBFrequency();
        peak.lResonantPoint = device.lResonantPoint();
    }
    // The pen panel shows the one-based number as plain digits, such as "1" for pen 0, unlike the
    // hover read-out.
    StatusBar->setText(PanelPen, QString::number(currentPen_ + 1));
    ShowPeakInfo(currentPen_);
}

void frmGvsB::ShowPeakInfo(int pen)
{
    forms::StatusBar& status = *StatusBar;
    const PeakInfo& peak = Peak(pen);
    // Without a valid peak every resonance panel shows N/A, so no figures from an earlier pen stay
    // on screen.
    if (!peak.bfPeakValid) {
        status.setText(PanelF1, QStringLiteral("F1:N/A"));
        status.setText(PanelF2, QStringLiteral("F2:N/A"));
        status.setText(PanelFr, QStringLiteral("Fr:N/A"));
        status.setText(PanelZr, QStringLiteral("Zr:N/A"));
        status.setText(PanelQ, QStringLiteral("Q:N/A"));
        return;
    }
    using AnalysisResultLine::Number;
    // F1 reads the upper 3 dB frequency and F2 the lower one.
    status.setText(PanelF1, QStringLiteral("F1:") + Number(peak.dblUpper3dBFrequency) + QStringLiteral(" Hz"));
    status.setText(PanelF2, QStringLiteral("F2:") + Number(peak.dblLower3dBFrequency) + QStringLiteral(" Hz"));
    status.setText(PanelFr, QStringLiteral("Fr:") + Number(peak.dblResonantFrequency) + QStringLiteral(" Hz"));
    status.setText(PanelZr, QStringLiteral("Zr:") + Number(peak.dblResonantImpedance) + QStringLiteral(" Ohms"));
    status.setText(PanelQ, QStringLiteral("Q:") + Number(peak.dblQFactor));
}

void frmGvsB::sgGraph_DataPointHover(int subset, int point)
{
    // A subset or point outside the tables leaves the current pen and every panel as they were;
    // the tests try subsets 10 and -1 and points 1024 and -1.
    if (subset < 0 || subset >= PenSubsetGroup::Pens || point < 0 || point >= PenSubsetGroup::Points)
        return;
    // Hovering makes this pen the current one, so the timer's next read-out also shows it.
    currentPen_ = subset;
    forms::StatusBar& status = *StatusBar;
    // The pen number goes through the sign-keeping text, which the tests show as " 3" with a
    // leading blank for pen 2.
    status.setText(PanelPen, SignKeeping(static_cast<double>(subset + 1)));
    ShowPeakInfo(subset);
    // The frequency comes from this window's own table, while G and B are the chart's X and Y
    // values at the same subset and point.
    const double frequency = frequencies_[static_cast<std::size_t>(subset)][static_cast<std::size_t>(point)];
    status.setText(PanelFrequency, QStringLiteral("F:") + AnalysisResultLine::Number(frequency) + QStringLiteral(" Hz"));
    status.setText(PanelG, QStringLiteral("G:") + SignKeeping(sgGraph->XData(subset, point)) + QStringLiteral(" S"));
    status.setText(PanelB, QStringLiteral("B:") + SignKeeping(sgGraph->YData(subset, point)) + QStringLiteral(" S"));
}

void frmGvsB::Form_KeyPress(int& KeyAscii)
{
    if (KeyAscii == forms::KeyCode::Escape) {
        // Clearing the key code swallows Esc before the unload; the unload can still be refused
        // while a script runs.
        KeyAscii = 0;
        unload();
    }
}

// ---- pop-up menu ----

void frmGvsB::BuildPopupMenu()
{
    chart::SciGraph& chart = *sgGraph;
    // The texts are indexed by menu item, so their order must follow the item numbers used in the
    // switch below.
    const QString texts[MenuItems] = {
        QStringLiteral("Close Window"),
        QStringLiteral("Reactance (X)/ Conductance (G)|Reactance (X)|Conductance (G)"),
        QStringLiteral("Mark Data Points"),
        QStringLiteral("Zoom Extents"),
        QStringLiteral("Undo Zoom"),
        QStringLiteral("Redo Zoom"),
        QStringLiteral("Export image"),
        QStringLiteral("Print image"),
    };
    // Every item is first shown; the following lines then hide or grey the exceptions.
    for (int item = 0; item < MenuItems; ++item) {
        chart.setCustomMenuText(item, texts[item]);
        chart.setCustomMenu(item, 0, ChartCode::MenuShown);
    }
    // The reactance item gets a text but stays hidden in this window.
    chart.setCustomMenu(ReactanceMenu, 0, ChartCode::MenuHidden);
    chart.setCustomMenuState(MarkDataPoints, 0, chart::menustate::Unchecked);
    // Undo and Redo start greyed because the zoom history is empty; UpdateZoomControls enables
    // them later.
    chart.setCustomMenu(UndoZoomItem, 0, ChartCode::MenuGreyed);
    chart.setCustomMenu(RedoZoomItem, 0, ChartCode::MenuGreyed);
}

void frmGvsB::sgGraph_CustomMenuChosen(int item, int)
{
    chart::SciGraph& chart = *sgGraph;
    switch (item) {
    case CloseWindow:
        unload();
        break;
    case MarkDataPoints: {
        // The check mark in the menu records whether points are marked, so the new setting is its
        // opposite and the mark is flipped to match.
        const bool marked = chart.CustomMenuState(MarkDataPoints, 0) == chart::menustate::Checked;
        chart.setMarkDataPoints(!marked);
        chart.setCustomMenuState(MarkDataPoints, 0, marked ? chart::menustate::Unchecked : chart::menustate::Checked);
        chart.setSGactions(ChartAction::Redraw);
        break;
    }
    case ZoomExtents:
        // Dropping every stored zoom before the full view leaves Undo and Redo greyed; the tests
        // see a count of 0 and the zoom inactive.
        RemoveStoredZooms(0);
        chart.setSGactions(ChartAction::FullView);
        break;
    case UndoZoomItem:
        UndoZoom();
        break;
    case RedoZoomItem:
        RedoZoom();
        break;
    case ExportImage:
        forms::the<frmExportImage>().showModal(this);
        break;
    case PrintImage: {
        frmPrintDialog& print = forms::the<frmPrintDialog>();
        // The graph is handed over before showModal so the dialog prints this window's chart.
        print.SetGraph(sgGraph.get());
        print.showModal(this);
        break;
    }
    default:
        break;
    }
}

// ---- zoom history ----

void frmGvsB::sgGraph_ZoomApplied()
{
    // The history stores the window the chart now shows; the tests show that a push after an undo
    // drops the nodes past the position.
    zoomHistory_.Push(ZoomNodeOf(*sgGraph));
    UpdateZoomControls();
}

void frmGvsB::ApplyZoomNode(const clsGraphZoomNode& node)
{
    chart::SciGraph& chart = *sgGraph;
    // All four bounds are set before the zoom is switched on and the chart redrawn.
    chart.setZoomMaxX(node.dblZoomMaxX);
    chart.setZoomMaxY(node.dblZoomMaxY);
    chart.setZoomMinX(node.dblZoomMinX);
    chart.setZoomMinY(node.dblZoomMinY);
    chart.setZoomActive(true);
    chart.setSGactions(ChartAction::Redraw);
}

void frmGvsB::UndoZoom()
{
    // Back returns the zoom before the current one; with none left the chart goes back to its full
    // view, as the tests see after two undos from two zooms.
    if (const clsGraphZoomNode* node = zoomHistory_.Back())
        ApplyZoomNode(*node);
    else
        sgGraph->setSGactions(ChartAction::FullView);
    UpdateZoomControls();
}

void frmGvsB::RedoZoom()
{
    const clsGraphZoomNode* node = zoomHistory_.Forward();
    // With nothing to redo the view and the menu stay as they are.
    if (!node)
        return;
    ApplyZoomNode(*node);
    UpdateZoomControls();
}

void frmGvsB::RemoveStoredZooms(int count)
{
    // A count of 0 empties the whole history.
    zoomHistory_.RemoveTo(count);
    UpdateZoomControls();
}

void frmGvsB::UpdateZoomControls()
{
    chart::SciGraph& chart = *sgGraph;
    // Undo is greyed once the position reaches the start; Redo follows CanRedo.
    chart.setCustomMenu(UndoZoomItem, 0, zoomHistory_.Position() <= 0 ? ChartCode::MenuGreyed : ChartCode::MenuShown);
    chart.setCustomMenu(RedoZoomItem, 0, zoomHistory_.CanRedo() ? ChartCode::MenuShown : ChartCode::MenuGreyed);
    chart.setSGactions(ChartAction::Redraw);
}
