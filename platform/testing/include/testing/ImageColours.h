#pragma once

#include <QImage>
#include <QSet>

namespace testing_support {

// A blank render is one colour (or nearly): the number of colours of a grid of
// pixels, every step-th one in each direction.
inline int DistinctColours(const QImage& image, int step = 2)
{
    QSet<QRgb> colours;
    for (int y = 0; y < image.height(); y += step)
        for (int x = 0; x < image.width(); x += step)
            colours.insert(image.pixel(x, y));
    return static_cast<int>(colours.size());
}

}  // namespace testing_support
