#pragma once

#include <QString>
#include <QStringList>

namespace chart {
class SciGraphModel;
}

// Where a document keeps its resonance line, in its chart: the cell (0, 1)
// of the InfoTable (table annotation 0) shows it, and the subset labels 20 to
// 29 carry it again in slices of 64 characters, so that a reader can put it
// together from the labels. Both travel with the chart in plot files.
namespace AnalysisResultStore {

inline const QString DefaultCaption = QStringLiteral("Produced by Morvane Instruments");
constexpr int FirstLabel = 20;
constexpr int LastLabel = 29;
constexpr int SliceLength = 64;

// The label texts of a line: label 20 + k holds characters 64k + 1 to
// 64k + 64; the slices end with the first one that takes the rest of the line,
// and after ten in any case (at most 640 characters). "" gives one empty slice.
QStringList Slices(const QString& line);

// The InfoTable set up as one row of two columns showing the text in its
// cell (0, 1); the working table is 0 afterwards.
void SetUpInfoTable(chart::SciGraphModel& chart, const QString& text);

// Stores a line: the InfoTable shows it, labels 20 to 29 are emptied and
// take its slices. The working table is 0 afterwards.
void Write(chart::SciGraphModel& chart, const QString& line);

// Takes a stored line away: the InfoTable shows the default caption and
// labels 20 to 29 are emptied.
void Remove(chart::SciGraphModel& chart);

// The line joined back from labels 20, 21, ... up to the first empty one;
// "" when label 20 is empty.
QString Read(const chart::SciGraphModel& chart);

// What a chart that shows a document's result reads: its line, else the
// default caption.
QString Caption(const chart::SciGraphModel& chart);

}  // namespace AnalysisResultStore
