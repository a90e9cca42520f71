#pragma once

#include <vector>

#include <QString>

#include "chart/ChartRanges.h"

// Tick positions and their labels for one axis.
namespace chart {

struct Tick {
    double position;  // axis units
    QString label;    // empty for a minor tick
};

// Major ticks at round values (1, 2, 5 steps on a linear axis; decades, or
// 1-2-5 within a decade when the range is short, on a logarithmic one) and minor
// ticks between them. Never more than about maxMajor labelled ticks.
std::vector<Tick> axisTicks(const AxisRange& range, int maxMajor, const QString& unitPrefixes);

// A value in engineering form: at most four significant digits and an SI prefix
// (p n u m k M G T) from the allowed set (blank-separated; empty allows all),
// e.g. 1500 -> "1.5k", 0.00022 -> "220u", -3 -> "-3".
QString engineeringText(double value, const QString& unitPrefixes = QString());

}  // namespace chart
