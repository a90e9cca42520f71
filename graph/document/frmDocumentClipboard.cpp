// Clipboard line data: one pen copied as text and pasted into any unlocked
// pen, converted between impedance and reactance documents; and the two text
// forms of a whole document.
#include "frmDocument.h"

#include "frmMain.h"

#include "forms/App.h"
#include "forms/Services.h"
#include "frmTesmerMessage.h"

using namespace PenSubsetGroup;

// Copies the points of one pen, starting at point 0 and stopping at the first point whose X is
// zero, since a zero X marks the end of the pen's entered points. Each point carries the pen's
// four subsets: main, alternate, full phase and half phase.
QString frmDocument::CopyLineData(std::int16_t intSubset)
{
    const chart::SciGraph& chart = *sgGraph;
    const int p = intSubset;
    const LineDataText::Header header{chart.XAxisLabel(), chart.SubsetLabels(p), pgiTestType};
    std::vector<LineDataText::Point> points;
    for (int i = 0; i < chart.Points() && chart.XData(p, i) != 0; ++i) {
        points.push_back({chart.XData(p, i), chart.YData(p, i), chart.YData(p + AltOffset, i),
                          chart.YData(p + FullPhaseOffset, i), chart.YData(p + HalfPhaseOffset, i), true});
    }
    const QString text = LineDataText::Text(header, points);
    forms::setClipboardText(text);
    // Pending events run here, and the window may be unloaded meanwhile. That is why the paste
    // controls are refreshed only while it is still loaded.
    forms::DoEvents();
    if (isLoaded())
        SniffClipboardData();
    return text;
}

bool frmDocument::SplitData(const QString& strSource, QString& strXdata, QString& strY1data, QString& strY2data,
                            QString& strY3data, QString& strY4data)
{
    return LineDataText::SplitData(strSource, strXdata, strY1data, strY2data, strY3data, strY4data);
}

void frmDocument::PasteLineData(std::int16_t intSubset, const QString& strLineData)
{
    frmTesmerMessage& box = forms::the<frmTesmerMessage>();
    // A locked pen is refused before the text is even parsed.
    if (GetPenLock(intSubset) == 1) {
        box.message(&Main(), QStringLiteral("Unlock pen before paste"), 16, QStringLiteral("Data Paste"));
        return;
    }
    // Parse checks the whole text against this document's kind. On failure it returns no data and
    // an error, so the pen is still untouched when the message is shown.
    const LineDataText::ParseResult result = LineDataText::Parse(strLineData, pgiTestType);
    if (!result.data) {
        box.message(&Main(), result.error, 16, QStringLiteral("Paste error"));
        return;
    }
    const LineDataText::Parsed& data = *result.data;
    // The pen is erased first, so no old points remain beyond the pasted count.
    graphEraseLine(intSubset);
    // The legend goes on both the main subset and the alternate subset, so the pen keeps its name
    // in either view.
    sgGraph->setSubsetLabels(intSubset, data.header.legend);
    sgGraph->setSubsetLabels(intSubset + AltOffset, data.header.legend);
    for (size_t n = 0; n < data.points.size(); ++n)
        PastePoint(intSubset, static_cast<int>(n), data.header.kind, data.points[n]);
    SetModified();
    sgGraph->setSGactions(ChartAction::Redraw);
}

// One pasted point: stored as it is for data of the document's own kind,
// converted through the link control's series model otherwise. A converted
// point is entered as a measured point is, so it shows a hidden pen again.
void frmDocument::PastePoint(int pen, int point, std::int16_t sourceKind, const LineDataText::Point& p)
{
    // Data of the document's own kind fills the four subsets directly, with no device conversion.
    if (sourceKind == pgiTestType) {
        StorePointXY(pen, point, p.x, p.main);
        StorePointXY(pen + AltOffset, point, p.x, p.alternate);
        StorePointXY(pen + FullPhaseOffset, point, p.x, p.phaseOrR);
        StorePointXY(pen + HalfPhaseOffset, point, p.x, p.negPhaseOrG);
        return;
    }
    DeviceLink& device = Main().Device();
    // Impedance data (magnitude and phase) pasted into another kind is turned into reactance,
    // resistance, susceptance and conductance. Any other source kind is turned into impedance and
    // phase angle.
    if (sourceKind == TestType::Impedance) {
        device.CalcSeriesXRGB(p.main, p.phaseOrR);
        StoreReactancePoint(pen, point, p.x, device.dblReactance(), device.dblResistance(), device.dblSusceptance(),
                            device.dblConductance());
    } else {
        device.CalcSeriesZ(p.main, p.phaseOrR);
        const double impedance = device.dblImpedance();
        StoreSweepPoint(pen, point, p.x, impedance, 1.0 / impedance, device.dblPhaseAngle(), 1);
    }
    ShowPenAfterEntry(pen);
}

bool frmDocument::SniffClipboardData()
{
    // Reading is limited to MaxTextLength; there is no text when the clipboard holds none. The
    // chart's Paste item, the Edit menu and the toolbar button all follow the same result.
    const std::optional<QString> text = forms::clipboardText(LineDataText::MaxTextLength);
    const bool pasteable = text && LineDataText::Pasteable(*text, pgiTestType);
    sgGraph->setCustomMenu(GraphMenuItem::Paste, 0, pasteable ? ChartCode::MenuShown : ChartCode::MenuGreyed);
    frmMain& main = Main();
    main.mnuEditPaste->setEnabled(pasteable);
    main.tbToolBar->button(frmMain::ToolBarPaste).setEnabled(pasteable);
    return pasteable;
}

// One line per pen, with its legend and then all Points main values tab-separated, including
// unused trailing points. Only the main subsets are written.
QString frmDocument::ExportToStringRows()
{
    const chart::SciGraph& chart = *sgGraph;
    QString text = chart.MainTitle() + LineDataText::LineEnd;
    for (int p = 0; p < Pens; ++p) {
        text += chart.SubsetLabels(p);
        for (int i = 0; i < Points; ++i)
            text += QLatin1Char('\t') + LineDataText::NumberText(chart.YData(p, i));
        text += LineDataText::LineEnd;
    }
    return text;
}

// The header row lists the X label and every subset label, each followed by a tab. The data rows
// stop at the first zero X of subset 0, and subset 0's X is used for all subsets.
QString frmDocument::ExportToStringColumns()
{
    const chart::SciGraph& chart = *sgGraph;
    QString text = chart.MainTitle() + LineDataText::LineEnd + chart.XAxisLabel() + QLatin1Char('\t');
    for (int s = 0; s < chart.Subsets(); ++s)
        text += chart.SubsetLabels(s) + QLatin1Char('\t');
    text += LineDataText::LineEnd;
    for (int i = 0; i < chart.Points() && chart.XData(0, i) != 0; ++i) {
        text += LineDataText::NumberText(chart.XData(0, i)) + QLatin1Char('\t');
        for (int s = 0; s < chart.Subsets(); ++s)
            text += LineDataText::NumberText(chart.YData(s, i)) + QLatin1Char('\t');
        text += LineDataText::LineEnd;
    }
    return text;
}
