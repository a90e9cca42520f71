#pragma once

#include <memory>

#include <QByteArray>
#include <QPaintDevice>
#include <QString>

// A paint device that records what QPainter draws as a placeable Windows
// metafile (".wmf"): lines, polylines, polygons, rectangles, ellipses (as
// polygons), text with its font and angle, and colours. Images and clipping are
// not recorded. Coordinates are logical units of width x height; the placeable
// header says 2540 units an inch (hundredths of a millimetre).
namespace chart {

class WmfPaintEngine;

class WmfDevice : public QPaintDevice {
public:
    static constexpr int kMaxExtent = 32767;  // coordinates are 16-bit
    static constexpr int kUnitsPerInch = 2540;

    WmfDevice(int width, int height);
    ~WmfDevice() override;

    QPaintEngine* paintEngine() const override;
    // The whole file; valid once the painter has ended.
    QByteArray bytes() const;

protected:
    int metric(PaintDeviceMetric metric) const override;

private:
    int width_;
    int height_;
    std::unique_ptr<WmfPaintEngine> engine_;
};

}  // namespace chart
