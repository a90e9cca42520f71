#pragma once

#include <cmath>

namespace forms {

// Forms place and size everything in twips; the screen has 15 twips a pixel.
constexpr int TwipsPerPixel = 15;

inline int twipsToPixels(double twips)
{
    return static_cast<int>(std::lround(twips / TwipsPerPixel));
}

inline double pixelsToTwips(int pixels)
{
    return static_cast<double>(pixels) * TwipsPerPixel;
}

}  // namespace forms
