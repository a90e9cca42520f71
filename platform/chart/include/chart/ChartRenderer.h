#pragma once

#include <QPainter>
#include <QRectF>

#include "chart/ChartLayout.h"

// Draws a chart with QPainter: the same drawing serves the window, the image
// files and the printer. Values that cannot be shown (null values, values that
// are not finite, values at or below zero on a logarithmic axis) leave a gap.
namespace chart {

// Screen: one-pixel aliased data lines, which keep a full redraw within a
// frame. Document: antialiased, slightly heavier lines for image files and
// printouts, where drawing time matters less than the look.
enum class RenderStyle { Screen, Document };

class ChartRenderer {
public:
    // Draws the chart into `area` and returns the layout used.
    static ChartLayout render(const ChartState& state, QPainter& painter, const QRectF& area,
                              RenderStyle style = RenderStyle::Screen);

    // Table annotation back colour codes; any other value is a colour.
    static constexpr ColorRef kTableBackNone = 0;
    static constexpr ColorRef kTableBackGraph = 1;
};

}  // namespace chart
