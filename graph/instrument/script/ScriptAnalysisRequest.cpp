// The script's resonance annotation: one pen's resonance and another's
// capacitance, found by the link control from the pens' points and written
// into the active document as its result line.
#include "DeviceModule.h"
#include "ScriptLoopView.h"
#include "ScriptRequestSupport.h"
#include "ScriptRequests.h"

#include "document/DocumentTypes.h"
#include "views/AnalysisOptionFlags.h"
#include "views/AnalysisResultLine.h"
#include "views/AnalysisResultStore.h"
#include "views/ResonanceFeed.h"

#include "common/NumberText.h"
#include "ferrow/FerrowClient.h"

namespace DeviceModule {

using namespace ScriptRequestSupport;

namespace {

constexpr std::int16_t kNoPen = -1;

using FeedPen = void (*)(DeviceLink&, const chart::ChartState&, int);

// The figures chosen by the last option bits, as the script checker keeps them.
AnalysisOptionFlags ChosenFigures()
{
    ferrow::FerrowClient& checker = Main().Ferrow();
    AnalysisOptionFlags flags;
    flags.Set(AnalysisOptionFlags::F1, checker.sbfF1() != 0);
    flags.Set(AnalysisOptionFlags::F2, checker.sbfF2() != 0);
    flags.Set(AnalysisOptionFlags::Fr, checker.sbfFr() != 0);
    flags.Set(AnalysisOptionFlags::Zr, checker.sbfZr() != 0);
    flags.Set(AnalysisOptionFlags::Q, checker.sbfQ() != 0);
    return flags;
}

// Feeds the pens afresh (points of an earlier, longer sweep are forgotten),
// asks for the resonance of p and the capacitance of q, and stores the line.
void AnalysePens(frmDocument& document, std::int16_t& p, std::int16_t& q, FeedPen feed)
{
    DeviceLink& device = Main().Device();
    const chart::ChartState& points = document.sgGraph->state();
    device.InitCalcSeriesXRGBPeak();
    feed(device, points, p);
    if (q != p && q != kNoPen)
        feed(device, points, q);
    if (!device.CalcPeak(p, -1))
        p = kNoPen;
    if (q != kNoPen && !device.CalcCapacitance(q))
        q = kNoPen;
    const QString text = FormatAnalysisText(p, q);
    if (text.isEmpty())
        return;
    chart::SciGraph& chart = *document.sgGraph;
    AnalysisResultStore::Write(chart, text);
    chart.setWorkingTable(ChartTable::MaskTable);
    chart.setSGactions(ChartAction::Redraw);
}

}  // namespace

void AnalyseReactancePens(std::int16_t& p, std::int16_t& q)
{
    if (frmDocument* document = ActiveDocument())
        AnalysePens(*document, p, q, &ResonanceFeed::FeedReactancePen);
}

void AnalyseImpedancePens(std::int16_t& p, std::int16_t& q)
{
    if (frmDocument* document = ActiveDocument())
        AnalysePens(*document, p, q, &ResonanceFeed::FeedImpedancePen);
}

QString FormatAnalysisText(std::int16_t p, std::int16_t q)
{
    frmDocument* document = ActiveDocument();
    if (!document)
        return QString();
    DeviceLink& device = Main().Device();
    const chart::SciGraph& chart = *document->sgGraph;
    QString resonance;
    if (p != kNoPen) {
        const AnalysisResultLine::FigureTexts figures =
            AnalysisResultLine::Figures(device.dblUpper3dBFrequency(), device.dblLower3dBFrequency(),
                                        device.dblResonantFrequency(), device.dblResonantImpedance(),
                                        device.dblQFactor());
        resonance = AnalysisResultLine::ResonancePart(p, chart.SubsetLabels(p), ChosenFigures(), figures,
                                                      AnalysisResultLine::AfterQ::Nothing);
    }
    QString capacitance;
    if (q != kNoPen) {
        capacitance = AnalysisResultLine::CapacitancePart(
            q, chart.SubsetLabels(q), AnalysisResultLine::Number(device.dblCMeasureFreq()),
            QString::fromStdString(device.EngineeringScale(device.dblCapacitance())) + QLatin1Char('F'));
    }
    return AnalysisResultLine::Join(resonance, capacitance);
}

void OnScriptAnalysis()
{
    frmDocument* document = ActiveDocument();
    if (!document)
        return;
    std::int16_t p = static_cast<std::int16_t>(GetRecordInteger(3, 1));
    std::int16_t q = RecordInt16(GetRecordNumber(5));
    const auto options = r41::toInt16(static_cast<std::int64_t>(GetRecordInteger(61, 5)));
    if (!options)
        throw RecordFailure("analysis options do not fit 16 bits");
    Main().Ferrow().SetAnaylsisOption(*options);
    if (p < 0 || p > 9)
        return;
    // A capacitance pen outside the document's ten asks for no capacitance.
    if (q < 0 || q > 9)
        q = kNoPen;
    if (document->pgiTestType == TestType::Reactance)
        AnalyseReactancePens(p, q);
    else if (document->pgiTestType == TestType::Impedance)
        AnalyseImpedancePens(p, q);
    else
        return;
    ScriptLoopView::RefreshIfVisible();
}

}  // namespace DeviceModule
