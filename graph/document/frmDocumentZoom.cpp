// The zoom history of a document and the sweep extents it sends to the instrument.
#include "frmDocument.h"

#include "MainModuleGlobals.h"
#include "frmMain.h"
#include "instrument/DeviceModule.h"

#include "common/NumberText.h"
#include "forms/App.h"

#include <cmath>

namespace {


std::string frequencyText(double value)
{
    return r41::signedNumberText(value);
}

}  // namespace

void frmDocument::ViewFrequencyRange(double& low, double& high)
{
    low = sgGraph->ZoomMinX();
    high = sgGraph->ZoomMaxX();
    if (sgGraph->XAxisLabel() == AxisLabel::Frequency && sgGraph->XAxisScaleControl() == 2) {
        low = std::pow(10.0, low);
        high = std::pow(10.0, high);
    }
}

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
    UpdateTestExtents(sgGraph->ManualMinX(), sgGraph->ManualMaxX());
    gbfZoomExtents = true;
    UpdateZoomControls();
    gbfModified = true;
}

void frmDocument::PushZoomNode()
{
    const chart::SciGraph& chart = *sgGraph;
    clsGraphZoomNode node;
    node.dblZoomMaxX = chart.ZoomMaxX();
    node.dblZoomMaxY = chart.ZoomMaxY();
    node.dblZoomMinX = chart.ZoomMinX();
    node.dblZoomMinY = chart.ZoomMinY();
    node.dblZoomMaxTX = chart.ZoomMaxTX();
    node.dblZoomMinTX = chart.ZoomMinTX();
    node.dblZoomMinRY = chart.ZoomMinRY();
    node.dblZoomMaxRY = chart.ZoomMaxRY();
    const int count = ZoomCount();
    if (zoomPosition_ == 0) {
        if (count > 0)
            RemoveStoredZooms(0);
        zoomHistory_.push_back(node);
        zoomPosition_ = 1;
    } else if (zoomPosition_ >= count) {
        zoomHistory_.push_back(node);
        zoomPosition_ = ZoomCount();
    } else {
        RemoveStoredZooms(static_cast<std::int16_t>(zoomPosition_));
        zoomHistory_.push_back(node);
        ++zoomPosition_;
    }
}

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
    if (zoomPosition_ > 0)
        --zoomPosition_;
    if (zoomPosition_ == 0) {
        sgGraph->setSGactions(ChartAction::FullView);
    } else {
        ApplyZoomNode(zoomHistory_[static_cast<size_t>(zoomPosition_ - 1)], true);
        double low = 0, high = 0;
        ViewFrequencyRange(low, high);
        UpdateTestExtents(low, high);
    }
    UpdateZoomControls();
    gbfModified = true;
}

void frmDocument::RedooZoom()
{
    if (zoomPosition_ >= ZoomCount())
        return;
    ++zoomPosition_;
    ApplyZoomNode(zoomHistory_[static_cast<size_t>(zoomPosition_ - 1)], false);
    double low = 0, high = 0;
    ViewFrequencyRange(low, high);
    UpdateTestExtents(low, high);
    UpdateZoomControls();
    gbfModified = true;
}

void frmDocument::GetZoomLimits(double& dblZoomMaxX, double& dblZoomMaxY, double& dblZoomMinX, double& dblZoomMinY,
                                double& dblZoomMaxTX, double& dblZoomMinTX)
{
    if (zoomPosition_ != 0) {
        const clsGraphZoomNode& node = zoomHistory_[static_cast<size_t>(zoomPosition_ - 1)];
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
    while (ZoomCount() > std::max<int>(intIndex, 0))
        zoomHistory_.pop_back();
    if (intIndex == 0)
        zoomPosition_ = 0;
}

void frmDocument::UpdateZoomControls()
{
    frmMain& main = Main();
    forms::ToolBar& toolBar = *main.tbToolBar;
    chart::SciGraph& chart = *sgGraph;
    if (chart.ZoomActive() || ZoomCount() > 0) {
        toolBar.button(frmMain::ToolBarZoomExtents).setEnabled(true);
        main.mnuEditUndo->setEnabled(true);
        chart.setCustomMenu(GraphMenuItem::UndoZoom, 0, ChartCode::MenuShown);
    }
    toolBar.button(frmMain::ToolBarUndo).setEnabled(chart.ZoomActive());
    chart.setCustomMenu(GraphMenuItem::UndoZoom, 0, chart.ZoomActive() ? ChartCode::MenuShown : ChartCode::MenuGreyed);
    const bool redo = zoomPosition_ < ZoomCount();
    toolBar.button(frmMain::ToolBarRedo).setEnabled(redo);
    main.mnuEditRedo->setEnabled(redo);
    chart.setCustomMenu(GraphMenuItem::RedoZoom, 0, redo ? ChartCode::MenuShown : ChartCode::MenuGreyed);
    chart.setSGactions(ChartAction::Redraw);
    toolBar.button(frmMain::ToolBarMarkPoints).setValue(chart.MarkDataPoints() ? 1 : 0);
    main.mnuViewMarkPoints->setChecked(chart.MarkDataPoints());
}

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
