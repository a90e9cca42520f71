#pragma once

#include <algorithm>
#include <cmath>

namespace forms {

// Forms place and size everything in twips; the screen has 15 twips a pixel.
constexpr int TwipsPerPixel = 15;

// Largest place or size in pixels that a window takes (Qt's limit on widget
// sizes): beyond it, window geometry arithmetic would overflow.
constexpr int MaxPixels = 16777215;

// Whole pixels, held within +-MaxPixels (a place read from a damaged setting can
// be anything); NaN gives 0.
inline int twipsToPixels(double twips)
{
    const double pixels = std::round(twips / TwipsPerPixel);
    if (!(pixels == pixels))
        return 0;
    return static_cast<int>(std::clamp(pixels, -double(MaxPixels), double(MaxPixels)));
}

inline double pixelsToTwips(int pixels)
{
    return static_cast<double>(pixels) * TwipsPerPixel;
}

}  // namespace forms
