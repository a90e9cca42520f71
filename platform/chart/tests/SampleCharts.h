#pragma once

#include "chart/SciGraphModel.h"

// Charts set up the way the graph documents set them up, filled with the
// response of a piezo resonator, for rendering tests, screenshots and benchmarks.
namespace chart_samples {

constexpr float kNoData = -65536.0f;

// Impedance document: log frequency axis, |Z| on log axis 0, phase on axis 3,
// `pens` pens of `points` points each.
void fillImpedanceChart(chart::SciGraphModel& chart, int pens, int points);

// Admittance loop of the same resonators: G against B, one subset a pen.
void fillAdmittanceLoop(chart::SciGraphModel& chart, int pens, int points);

// Every one of the 40 subsets drawn with `points` points (for full-load benchmarks).
void fillAllSubsets(chart::SciGraphModel& chart, int points);

}  // namespace chart_samples
