/*
 * Renders a chart state into image files: JPEG and BMP through a raster path, and a metafile
 * through a vector device. The raster path paints the chart with ChartRenderer onto a white RGB32
 * QImage and encodes it with QImageWriter into a ReplacementDevice, which must then be committed.
 * The metafile path paints into a WmfDevice and writes its bytes as a whole file. Each export
 * rejects an empty path or a side outside its limit before any painting, and imageSize turns
 * floating sizes into whole pixels.
 */
#include "chart/ChartImageExport.h"

#include <cmath>

#include <QImage>
#include <QImageWriter>
#include <QPainter>

#include "chart/ChartRenderer.h"
#include "chart/WmfWriter.h"
#include "ReplacementDevice.h"
#include "common/WholeFile.h"

namespace chart {
namespace {

constexpr int kJpegQuality = 90;

QImage renderImage(const ChartState& state, int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    // A new QImage's pixels are uninitialised, so the background is set before painting.
    image.fill(Qt::white);
    QPainter painter(&image);
    ChartRenderer::render(state, painter, QRectF(0, 0, width, height), RenderStyle::Document);
    return image;
}

bool writeRaster(const ChartState& state, const QString& path, int width, int height, const char* format,
                 int quality)
{
    if (path.isEmpty() || width < 1 || height < 1 || width > kMaxImageSide || height > kMaxImageSide)
        return false;
    const QImage image = renderImage(state, width, height);
    ReplacementDevice file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    QImageWriter writer(&file, format);
    // A negative quality leaves the writer's default; the BMP export passes -1 for this.
    if (quality >= 0)
        writer.setQuality(quality);
    // Short-circuit: if encoding fails, commit is not called and the export reports failure.
    return writer.write(image) && file.commit();
}

}  // namespace

ImageSize imageSize(double width, double height)
{
    ImageSize size;
    if (!std::isfinite(width) || !std::isfinite(height))
        return size;
    const long w = std::lround(width);
    const long h = std::lround(height);
    // Checked after rounding, so 0.4 becomes 0 and is rejected, while 799.5 becomes 800.
    if (w < 1 || h < 1 || w > kMaxImageSide * 2 || h > kMaxImageSide * 2)
        return size;
    size.width = static_cast<int>(w);
    size.height = static_cast<int>(h);
    size.valid = true;
    return size;
}

bool exportJpeg(const ChartState& state, const QString& path, int width, int height)
{
    return writeRaster(state, path, width, height, "jpeg", kJpegQuality);
}

bool exportBitmap(const ChartState& state, const QString& path, int width, int height)
{
    return writeRaster(state, path, width, height, "bmp", -1);
}

bool exportMetafile(const ChartState& state, const QString& path, int width, int height)
{
    if (path.isEmpty() || width < 1 || height < 1 || width > WmfDevice::kMaxExtent || height > WmfDevice::kMaxExtent)
        return false;
    WmfDevice device(width, height);
    {
        // The painter lives in its own block so painting ends before the device's bytes are read.
        QPainter painter(&device);
        ChartRenderer::render(state, painter, QRectF(0, 0, width, height), RenderStyle::Document);
    }
    return r41::writeWholeFile(path, device.bytes());
}

}  // namespace chart
