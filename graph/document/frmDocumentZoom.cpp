// The zoom history of a document and the sweep extents it sends to the instrument.
#include "frmDocument.h"

#include "MainModuleGlobals.h"
#include "frmMain.h"
#include "instrument/DeviceModule.h"

#include "common/NumberText.h"
#include "forms/App.h"

#include <cmath>

namespace {


// Formats a frequency for the instrument's startfreq and endfreq commands.
std::string frequencyText(double value)
{
    return r41::signedNumberText(value);
}

}  // namespace

// Gives the zoomed X range in frequency units. On a logarithmic frequency axis (scale control 2)
// the zoom limits are exponents, so 2 and 6 become 100 and 1,000,000.
void frmDocument::ViewFrequencyRange(double& low, double& high)
{
    low = sgGraph->ZoomMinX();
    high = sgGraph->ZoomMaxX();
    if (sgGraph->XAxisLabel() == AxisLabel::Frequency && sgGraph->XAxisScaleControl() == 2) {
        low = std::pow(10.0, low);
        high = std::pow(10.0, high);
    }
}

// After the user zooms, the new range is sent to the instrument, then stored as a history node,
// and the buttons and menus are updated to match.
void frmDocument::sgGraph_ZoomApplied()
{
    gbfZoomExtents = false;
    double low = 0, high = 0;
    ViewFrequencyRange(low, high);
    UpdateTestExtents(low, high);
    PushZoomNode();
    UpdateZoomControls();
    gbfModified = true;
}

void frmDocument::sgGraph_ZoomRestored()
{
    // A restored full view takes its extents from the manual X limits, the full range set up in
    // graphSetDefaultApperance.
    UpdateTestExtents(sgGraph->ManualMinX(), sgGraph->ManualMaxX());
    gbfZoomExtents = true;
    UpdateZoomControls();
    gbfModified = true;
}

void frmDocument::PushZoomNode()
{
    zoomHistory_.Push(ZoomNodeOf(*sgGraph));
}

// undoOrder only swaps the order of the ZoomMaxY and ZoomMinX setters; the other setters always
// run in the same order, and the zoom is left active.
void frmDocument::ApplyZoomNode(const clsGraphZoomNode& node, bool undoOrder)
{
    chart::SciGraph& chart = *sgGraph;
    chart.setZoomMaxX(node.dblZoomMaxX);
    if (undoOrder) {
        chart.setZoomMaxY(node.dblZoomMaxY);
        chart.setZoomMinX(node.dblZoomMinX);
    } else {
        chart.setZoomMinX(node.dblZoomMinX);
        chart.setZoomMaxY(node.dblZoomMaxY);
    }
    chart.setZoomMinY(node.dblZoomMinY);
    chart.setZoomMaxTX(node.dblZoomMaxTX);
    chart.setZoomMinTX(node.dblZoomMinTX);
    chart.setZoomActive(true);
}

void frmDocument::UndooZoom()
{
    // Applies the node from Back(); with no node left, it shows the full view instead and leaves
    // the extents alone.
    if (const clsGraphZoomNode* node = zoomHistory_.Back()) {
        ApplyZoomNode(*node, true);
        double low = 0, high = 0;
        ViewFrequencyRange(low, high);
        UpdateTestExtents(low, high);
    } else {
        sgGraph->setSGactions(ChartAction::FullView);
    }
    UpdateZoomControls();
    gbfModified = true;
}

void frmDocument::RedooZoom()
{
    // With nothing to redo, it returns without touching the controls or the modified mark.
    const clsGraphZoomNode* node = zoomHistory_.Forward();
    if (!node)
        return;
    ApplyZoomNode(*node, false);
    double low = 0, high = 0;
    ViewFrequencyRange(low, high);
    UpdateTestExtents(low, high);
    UpdateZoomControls();
    gbfModified = true;
}

// Reports the history node that is shown when there is one, otherwise the chart's current zoom
// values.
void frmDocument::GetZoomLimits(double& dblZoomMaxX, double& dblZoomMaxY, double& dblZoomMinX, double& dblZoomMinY,
                                double& dblZoomMaxTX, double& dblZoomMinTX)
{
    if (const clsGraphZoomNode* shown = zoomHistory_.Shown()) {
        const clsGraphZoomNode& node = *shown;
        dblZoomMaxX = node.dblZoomMaxX;
        dblZoomMaxY = node.dblZoomMaxY;
        dblZoomMinX = node.dblZoomMinX;
        dblZoomMinY = node.dblZoomMinY;
        dblZoomMaxTX = node.dblZoomMaxTX;
        dblZoomMinTX = node.dblZoomMinTX;
        return;
    }
    const chart::SciGraph& chart = *sgGraph;
    dblZoomMaxX = chart.ZoomMaxX();
    dblZoomMaxY = chart.ZoomMaxY();
    dblZoomMinX = chart.ZoomMinX();
    dblZoomMinY = chart.ZoomMinY();
    dblZoomMaxTX = chart.ZoomMaxTX();
    dblZoomMinTX = chart.ZoomMinTX();
}

void frmDocument::RemoveStoredZooms(std::int16_t intIndex)
{
    zoomHistory_.RemoveTo(intIndex);
}

void frmDocument::UpdateZoomControls()
{
    frmMain& main = Main();
    forms::ToolBar& toolBar = *main.tbToolBar;
    chart::SciGraph& chart = *sgGraph;
    // Zoom Extents and Edit Undo are only ever enabled here, never disabled. The Undo button and
    // undo menu item follow ZoomActive, the redo controls follow CanRedo, and Mark Points mirrors
    // the chart.
    if (chart.ZoomActive() || ZoomCount() > 0) {
        toolBar.button(frmMain::ToolBarZoomExtents).setEnabled(true);
        main.mnuEditUndo->setEnabled(true);
        chart.setCustomMenu(GraphMenuItem::UndoZoom, 0, ChartCode::MenuShown);
    }
    toolBar.button(frmMain::ToolBarUndo).setEnabled(chart.ZoomActive());
    chart.setCustomMenu(GraphMenuItem::UndoZoom, 0, chart.ZoomActive() ? ChartCode::MenuShown : ChartCode::MenuGreyed);
    const bool redo = zoomHistory_.CanRedo();
    toolBar.button(frmMain::ToolBarRedo).setEnabled(redo);
    main.mnuEditRedo->setEnabled(redo);
    chart.setCustomMenu(GraphMenuItem::RedoZoom, 0, redo ? ChartCode::MenuShown : ChartCode::MenuGreyed);
    chart.setSGactions(ChartAction::Redraw);
    toolBar.button(frmMain::ToolBarMarkPoints).setValue(chart.MarkDataPoints() ? 1 : 0);
    main.mnuViewMarkPoints->setChecked(chart.MarkDataPoints());
}

// Pending events run first. If the document closed meanwhile, or a script is running, it returns
// without storing the extents. The start and end frequencies are sent only when the instrument
// state has bfGraphExtents set. A logarithmic X axis (control 2) sends "linear 0", any other scale
// "linear 1", and each command ends with a carriage return.
void frmDocument::UpdateTestExtents(double lMinFreq, double lMaxFreq)
{
    forms::DoEvents();
    // The document may have closed while the pending events ran.
    if (!isLoaded() || MainModule::gbfScriptRunning)
        return;
    testExtents_ = {lMinFreq, lMaxFreq};
    DeviceLink& device = Main().Device();
    if (!device.IsOpen() || !gbfSendZoom)
        return;
    if (DeviceModule::state().bfGraphExtents) {
        device.WriteString("startfreq " + frequencyText(testExtents_[0]) + "\r");
        device.WriteString("endfreq " + frequencyText(testExtents_[1]) + "\r");
    }
    device.WriteString(sgGraph->XAxisScaleControl() == 2 ? "linear 0\r" : "linear 1\r");
}
