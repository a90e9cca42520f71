// The admittance loop window: its controls, placement and chart set-up, and
// the refresh that rebuilds the loop from the active document. The read-out,
// pop-up menu and zoom history are in frmGvsBEvents.cpp.
#include "frmGvsB.h"

#include "AnalysisResultStore.h"
#include "DialogRegistry.h"
#include "DocumentTypes.h"
#include "MainModuleGlobals.h"
#include "ResonanceFeed.h"
#include "document/frmDocument.h"
#include "frmMain.h"

#include "common/NumberText.h"
#include "common/SettingsStore.h"
#include "forms/Twips.h"

#include <QStatusBar>
#include <QToolBar>
#include <QVBoxLayout>

namespace {

constexpr int kPeakSearchDelayMs = 10;
constexpr int kRefreshDelayMs = 10;

}  // namespace

frmGvsB::frmGvsB() : forms::Form(QStringLiteral("frmGvsB"))
{
    setMinButton(false);
    setDesignSize(9000, 9000);
    KeyPreview = true;
    DialogRegistry::Register(name(), this);
}

int frmGvsB::PenPointType(int pen)
{
    static constexpr int types[PenSubsetGroup::Pens] = {3, 5, 7, 9, 11, 2, 4, 6, 8, 10};
    return pen >= 0 && pen < PenSubsetGroup::Pens ? types[pen] : 0;
}

bool frmGvsB::PenHidden(int pen) const
{
    return pen < 0 || pen >= PenSubsetGroup::Pens || hidden_[static_cast<std::size_t>(pen)];
}

const PeakInfo& frmGvsB::Peak(int pen) const
{
    static const PeakInfo none;
    return pen >= 0 && pen < PenSubsetGroup::Pens ? peaks_[static_cast<std::size_t>(pen)] : none;
}

frmDocument* frmGvsB::ActiveDocument()
{
    return MainModule::gfrmMain ? MainModule::gfrmMain->ActiveDocument() : nullptr;
}

void frmGvsB::createControls(QWidget* window)
{
    auto* chart = new chart::SciGraph(window);
    sgGraph = chart;
    QObject::connect(chart, &chart::SciGraph::DataPointHover, window,
                     [this](int subset, int point) { sgGraph_DataPointHover(subset, point); });
    QObject::connect(chart, &chart::SciGraph::ZoomApplied, window, [this] { sgGraph_ZoomApplied(); });
    QObject::connect(chart, &chart::SciGraph::CustomMenuChosen, window,
                     [this](int item, int subItem) { sgGraph_CustomMenuChosen(item, subItem); });

    auto* status = new forms::StatusBar(window);
    StatusBar = status;
    // Each panel's design text is its first text and its tool tip.
    const std::pair<const char*, double> panels[] = {
        {"Pen", 400},
        {"F1", 1000},
        {"F2", 1000},
        {"Frequency at resonance", 1000},
        {"Impedance at resonance", 900},
        {"Q factor", 600},
        {"Frequency in Hz", 1000},
        {"Conductance in Seimens", 900},
        {"Susceptance in seimens", 900},
    };
    for (const auto& [text, width] : panels)
        status->addPanel(QLatin1String(text), QLatin1String(text), width);

    // The chart fills the window above the status bar, which takes as many
    // rows as its panels need at the window's width.
    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(chart, 1);
    layout->addWidget(status->widget());

    Timer = new forms::Timer(window, [this] { Timer_Timer(); }, 0, false);
    RefreshTimer = new forms::Timer(window, [this] { RefreshTimer_Timer(); }, 0, false);
}

void frmGvsB::Form_Load()
{
    PlaceWindow();
    if (frmDocument* document = ActiveDocument())
        currentPen_ = document->gCurrentPen;
    extents_ = LoopExtents{};
    graphSetApperance();
    BuildPopupMenu();
    zoomHistory_ = ZoomHistory{};
    Timer->setEnabled(false);
    RefreshTimer->setEnabled(false);
    gbfUnloadOK = false;
}

// Below the main window's pen bar, beside it when it is shown, as a square as
// high as the main window's inner height.
void frmGvsB::PlaceWindow()
{
    frmMain* main = MainModule::gfrmMain;
    if (!main || !main->isLoaded())
        return;
    const QToolBar* penBar = main->tbPenBar->widget();
    double left = main->left() + 90;
    if (main->tbPenBar->visible())
        left += forms::pixelsToTwips(penBar->width());
    const double top = main->top() + forms::pixelsToTwips(penBar->y()) + 600;
    const double side = main->scaleHeight();
    move(left, top, side, side);
}

// The window's layout places the chart and the status bar; the chart's
// layout follows the window's width.
void frmGvsB::Form_Resize()
{
    chart::SciGraph* chart = sgGraph.peek();
    if (!chart || scaleWidth() <= 0)
        return;
    chart->setLayoutWidth(static_cast<int>(scaleWidth()));
}

void frmGvsB::Form_Unload(bool& cancel)
{
    // A running script is asked about before its loop goes away, unless the
    // script itself closes the window.
    if (!gbfUnloadOK && MainModule::gbfScriptRunning && MainModule::gfrmMain &&
        MainModule::gfrmMain->QuestionTestCancel()) {
        cancel = true;
        return;
    }
    // No search or refresh is left to run on a window that has gone.
    Timer->setEnabled(false);
    RefreshTimer->setEnabled(false);
}

void frmGvsB::graphSetApperance()
{
    chart::SciGraph& chart = *sgGraph;
    chart.setMainTitle(QStringLiteral("Title"));
    chart.setSubTitle(QString());
    const r41::SettingsStore settings = MainModule::AppSettings();
    const QString font = QString::fromStdString(settings.get("Preferences", "DefaultFont", "Tahoma"));
    chart.setMainTitleFont(font);
    chart.setSubTitleFont(font);
    chart.setLabelFont(font);

    chart.setXAxisLabel(QStringLiteral("Conductance (G) - Siemens"));
    chart.setWorkingAxis(0);
    chart.setYAxisLabel(QStringLiteral("Susceptance (B) - Siemens"));
    chart.setXAxisScaleControl(chart::scale::Linear);
    chart.setManualScaleControlY(chart::manualscale::MinMax);
    chart.setManualScaleControlX(chart::manualscale::MinMax);

    chart.setPoints(PenSubsetGroup::Points);
    chart.setSubsets(PenSubsetGroup::Pens);
    for (int p = 0; p < PenSubsetGroup::Pens; ++p) {
        chart.setSubsetLabels(p, QStringLiteral("Pen ") + QString::number(p + 1));
        chart.setSubsetColors(p, MainModule::glPenColour[static_cast<std::size_t>(p)]);
        chart.setSubsetLineTypes(p, ChartCode::LinePlain);
        chart.setSubsetPointTypes(p, PenPointType(p));
    }

    chart.setMarkDataPoints(false);
    chart.setViewingStyle(chart::viewing::Colour);
    chart.setShowLegend(true);
    chart.setLegendLocation(chart::legend::Top);
    chart.setLegendStyle(0);
    chart.setFontSize(1);
    chart.setFontSizeGlobalCntl(1);
    chart.setGraphBackColor(chart::rgb(255, 255, 255));
    chart.setDeskColor(chart::rgb(255, 255, 255));
    if (const auto shade = r41::toInt32(r41::val(settings.get("Graticule", "Shade", "14737632"))))
        chart.setTickColor(*shade);

    AnalysisResultStore::SetUpInfoTable(chart, AnalysisResultStore::DefaultCaption);
    chart.setTAFonts(0, 1, font);
    chart.setWorkingTable(ChartTable::MaskTable);
    chart.setTARows(1);
    chart.setTAColumns(2);
    chart.setWorkingTable(ChartTable::InfoTable);
    chart.setUnitPrefixes(QStringLiteral("p n u m k M G T "));
}

void frmGvsB::RefreshGraph()
{
    frmDocument* document = ActiveDocument();
    if (!document)
        return;
    ensureLoaded();
    currentPen_ = document->gCurrentPen;
    setCaption(QStringLiteral("Admittance loop for ") + document->caption());
    CopyDocumentStyle(*document);
    UpdateZoomControls();
    extents_ = LoopExtents{};
    LoadLoopData(*document);
    StartPeakSearch();
}

// Rebuilding the loop reads every point of every shown pen through the link:
// doing it for each point of a sweep would make a sweep's cost grow with the
// square of its points, and a loop nobody sees needs no rebuilding at all.
void frmGvsB::QueueRefresh()
{
    if (!isVisible() || RefreshTimer->enabled())
        return;
    RefreshTimer->setInterval(kRefreshDelayMs);
    RefreshTimer->setEnabled(true);
}

void frmGvsB::RefreshTimer_Timer()
{
    RefreshTimer->setEnabled(false);
    if (isVisible())
        RefreshGraph();
}

void frmGvsB::StartPeakSearch()
{
    // A refresh while the timer runs neither restarts nor postpones it.
    if (Timer->enabled())
        return;
    Timer->setInterval(kPeakSearchDelayMs);
    Timer->setEnabled(true);
}

void frmGvsB::CopyDocumentStyle(frmDocument& document)
{
    const chart::SciGraph& from = *document.sgGraph;
    chart::SciGraph& to = *sgGraph;
    to.setShowLegend(from.ShowLegend());
    to.setLegendLocation(from.LegendLocation());
    to.setLegendStyle(from.LegendStyle());
    to.setMainTitleFont(from.MainTitleFont());
    to.setSubTitleFont(from.SubTitleFont());
    to.setLabelFont(from.LabelFont());
    to.setFontSize(from.FontSize());
    to.setFontSizeGlobalCntl(from.FontSizeGlobalCntl());
    to.setViewingStyle(from.ViewingStyle());
    to.setTickColor(from.TickColor());
    to.setWorkingTable(ChartTable::InfoTable);
    to.setTAText(0, 1, AnalysisResultStore::Caption(from));
    for (int p = 0; p < PenSubsetGroup::Pens; ++p)
        to.setSubsetColors(p, from.SubsetColors(p));
}

void frmGvsB::LoadLoopData(frmDocument& document)
{
    frmMain& main = *MainModule::gfrmMain;
    main.Device().InitCalcSeriesXRGBPeak();
    const chart::SciGraph& from = *document.sgGraph;
    chart::SciGraph& to = *sgGraph;
    to.setMainTitle(from.MainTitle());
    to.setSubTitle(from.SubTitle());
    for (int p = 0; p < PenSubsetGroup::Pens; ++p) {
        to.setSubsetLabels(p, from.SubsetLabels(p));
        peaks_[static_cast<std::size_t>(p)].bfPeakValid = false;
    }
    const std::array<bool, PenSubsetGroup::Pens> shown = ResonanceFeed::ShownPens(*document.sgGraph, document.gbfAltSubset);
    for (int p = 0; p < PenSubsetGroup::Pens; ++p)
        hidden_[static_cast<std::size_t>(p)] = !shown[static_cast<std::size_t>(p)];
    if (document.pgiTestType == TestType::Impedance)
        FillFromImpedance(document);
    else if (document.pgiTestType == TestType::Reactance)
        FillFromReactance(document);
    LoopAxisLimits();
}

// Every point of every shown pen, also after empty ones: a point the reader
// finds is plotted at its G and B, an empty one is an empty loop point.
// Hidden pens are not drawn. Each pen's points go to the chart in one block.
template <class ReadPoint>
void frmGvsB::FillLoop(frmDocument& document, ReadPoint readPoint)
{
    const chart::ChartState& doc = document.sgGraph->state();
    chart::SciGraph& chart = *sgGraph;
    const auto points = static_cast<std::size_t>(doc.points);
    std::vector<float> conductance(points), susceptance(points);
    for (int p = 0; p < PenSubsetGroup::Pens; ++p) {
        if (PenHidden(p)) {
            chart.setRandomSubsetsToGraph(p, -1);
            continue;
        }
        chart.setRandomSubsetsToGraph(p, p);
        PenFrequencies& frequencies = frequencies_[static_cast<std::size_t>(p)];
        for (std::size_t i = 0; i < points; ++i) {
            const std::optional<LoopPoint> point = readPoint(doc, p, static_cast<int>(i));
            if (!point) {
                conductance[i] = 0;
                susceptance[i] = NoDataValue;
                continue;
            }
            frequencies[i] = point->frequency;
            conductance[i] = static_cast<float>(point->G);
            susceptance[i] = static_cast<float>(point->B);
            WidenExtents(point->B, point->G);
        }
        const int first = chart::ChartState::dataIndex(p, 0);
        chart.SGvsetEx(chart::SGArray::XData, first, conductance);
        chart.SGvsetEx(chart::SGArray::YData, first, susceptance);
    }
}

void frmGvsB::FillFromImpedance(frmDocument& document)
{
    DeviceLink& device = MainModule::gfrmMain->Device();
    FillLoop(document, [&device](const chart::ChartState& doc, int p, int i) -> std::optional<LoopPoint> {
        const auto point = ResonanceFeed::Impedance(doc, p, i);
        if (!point)
            return std::nullopt;
        device.CalcSeriesXRGBPeak(point->frequency, point->impedance, point->phase, p, i);
        return LoopPoint{point->frequency, device.dblConductance(), device.dblSusceptance()};
    });
}

void frmGvsB::FillFromReactance(frmDocument& document)
{
    DeviceLink& device = MainModule::gfrmMain->Device();
    FillLoop(document, [&device](const chart::ChartState& doc, int p, int i) -> std::optional<LoopPoint> {
        const auto point = ResonanceFeed::Reactance(doc, p, i);
        if (!point)
            return std::nullopt;
        device.CalcSeriesZPeak(point->frequency, point->resistance, point->reactance, point->conductance,
                               point->susceptance, p, i);
        return LoopPoint{point->frequency, point->conductance, point->susceptance};
    });
}

void frmGvsB::WidenExtents(double B, double G)
{
    if (B > extents_.dblMaxB)
        extents_.dblMaxB = B;
    if (B < extents_.dblMinB)
        extents_.dblMinB = B;
    if (G > extents_.dblMaxG)
        extents_.dblMaxG = G;
    if (G < extents_.dblMinG)
        extents_.dblMinG = G;
}

// Both axes span their extents (which always hold 0) and 5 % of the range
// beyond each end.
void frmGvsB::LoopAxisLimits()
{
    chart::SciGraph& chart = *sgGraph;
    const double dG = extents_.dblMaxG - extents_.dblMinG;
    const double dB = extents_.dblMaxB - extents_.dblMinB;
    chart.setManualMaxX(extents_.dblMaxG + 0.05 * dG);
    chart.setManualMinX(extents_.dblMinG - 0.05 * dG);
    chart.setWorkingAxis(0);
    chart.setManualMaxY(extents_.dblMaxB + 0.05 * dB);
    chart.setManualMinY(extents_.dblMinB - 0.05 * dB);
    chart.setSGactions(ChartAction::Redraw);
}
