/*
 * Converts between ColorRef, with red in the low byte then green and blue, and QColor, dropping
 * alpha.
 */
#include "chart/ChartTypes.h"

namespace chart {

QColor toQColor(ColorRef color)
{
    return QColor(color & 0xFF, (color >> 8) & 0xFF, (color >> 16) & 0xFF);
}

ColorRef fromQColor(const QColor& color)
{
    return rgb(color.red(), color.green(), color.blue());
}

}  // namespace chart
