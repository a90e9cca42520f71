/*
 * Keeps a document's result line in its chart twice: as the InfoTable cell text and as
 * 64-character slices in subset labels 20 to 29. Write and Remove both rebuild the InfoTable and
 * then empty every label. Read joins the labels back up to the first empty one, and Caption falls
 * back to the default caption when nothing is stored.
 */
#include "AnalysisResultStore.h"

#include "DocumentTypes.h"

#include "chart/SciGraphModel.h"

namespace AnalysisResultStore {

namespace {

// Ten labels, 20 to 29, so a line longer than 640 characters loses its tail.
constexpr int kLabels = LastLabel - FirstLabel + 1;

void EmptyLabels(chart::SciGraphModel& chart)
{
    for (int label = FirstLabel; label <= LastLabel; ++label)
        chart.setSubsetLabels(label, QString());
}

}  // namespace

QStringList Slices(const QString& line)
{
    QStringList slices;
    qsizetype from = 0;
    do {
        slices.append(line.mid(from, SliceLength));
        from += SliceLength;
    } while (line.size() - (from - SliceLength) > SliceLength && slices.size() < kLabels);
    return slices;
}

void SetUpInfoTable(chart::SciGraphModel& chart, const QString& text)
{
    chart.setWorkingTable(ChartTable::InfoTable);
    chart.setTARows(1);
    chart.setTAColumns(2);
    chart.setTATextSize(100);
    chart.setTAText(0, 1, text);
    chart.setShowTableAnnotation(true);
    chart.setTALocation(4);
    chart.setTABackColor(1);
    chart.setTAJustification(0, 1, 1);
    chart.setTABorder(2);
    chart.setTAHeaderColumn(false);
}

void Write(chart::SciGraphModel& chart, const QString& line)
{
    SetUpInfoTable(chart, line);
    // All ten labels are emptied before the new slices go in, so a shorter line leaves no slice of
    // an older one after its end for Read to join.
    EmptyLabels(chart);
    const QStringList slices = Slices(line);
    for (int k = 0; k < slices.size(); ++k)
        chart.setSubsetLabels(FirstLabel + k, slices[k]);
}

void Remove(chart::SciGraphModel& chart)
{
    SetUpInfoTable(chart, DefaultCaption);
    EmptyLabels(chart);
}

QString Read(const chart::SciGraphModel& chart)
{
    QString line;
    for (int label = FirstLabel; label <= LastLabel; ++label) {
        const QString slice = chart.SubsetLabels(label);
        // An empty label ends the line; since Slices of "" yields one empty slice, a stored ""
        // reads back as "".
        if (slice.isEmpty())
            break;
        line += slice;
    }
    return line;
}

QString Caption(const chart::SciGraphModel& chart)
{
    const QString line = Read(chart);
    return line.isEmpty() ? DefaultCaption : line;
}

}  // namespace AnalysisResultStore
