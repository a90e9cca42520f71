#pragma once

#include <QString>

#include "chart/ChartState.h"

// The chart's image files, drawn by the same renderer as the window.
namespace chart {

struct ImageSize {
    int width = 0;
    int height = 0;
    bool valid = false;
};

// Largest raster side we write; larger requests are refused rather than
// exhausting memory.
constexpr int kMaxImageSide = 16384;

// The pixel size from the SGnarg1 and SGnarg2 arguments (rounded); invalid
// when not finite, below 1 or above the largest side.
ImageSize imageSize(double width, double height);

bool exportJpeg(const ChartState& state, const QString& path, int width, int height);
bool exportBitmap(const ChartState& state, const QString& path, int width, int height);
// A placeable Windows metafile of width x height logical units (at most 32767 each).
bool exportMetafile(const ChartState& state, const QString& path, int width, int height);

}  // namespace chart
