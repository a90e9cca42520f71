/*
 * Records Qt painting as a Windows Metafile byte stream. WmfDevice hands Qt a WmfPaintEngine,
 * which turns each pen, brush, font and draw call into little-endian records in records_. begin()
 * resets the engine and writes the window and mode records. Draw calls create and select pen,
 * brush and font objects in a table of 16 slots, but only when a dirty flag says the object
 * changed. end() deletes the objects still selected, writes the end record and calls finish(),
 * which puts a placeable header and the file header, built from sizes gathered while recording, in
 * front of the records; bytes() is complete only after end().
 */
#include "chart/WmfWriter.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include <QPaintEngine>
#include <QPainterPath>
#include <QPolygonF>
#include <QTextItem>
#include <QtEndian>

namespace chart {
namespace {

// Record function numbers.
constexpr quint16 kEof = 0x0000;
constexpr quint16 kSetBkMode = 0x0102;
constexpr quint16 kSelectObject = 0x012D;
constexpr quint16 kSetTextAlign = 0x012E;
constexpr quint16 kDeleteObject = 0x01F0;
constexpr quint16 kSetTextColor = 0x0209;
constexpr quint16 kSetWindowOrg = 0x020B;
constexpr quint16 kSetWindowExt = 0x020C;
constexpr quint16 kCreatePen = 0x02FA;
constexpr quint16 kCreateFont = 0x02FB;
constexpr quint16 kCreateBrush = 0x02FC;
constexpr quint16 kPolygon = 0x0324;
constexpr quint16 kPolyline = 0x0325;
constexpr quint16 kTextOut = 0x0521;

constexpr quint16 kTransparent = 1;
constexpr quint16 kTextAlignBaseline = 24;
// Caps the points in one polygon or polyline record; drawPolygon splits longer shapes across
// several records.
constexpr int kMaxPointsPerRecord = 8000;

// Turns a device coordinate into a signed 16-bit word: it rounds half away from zero, clamps to
// ±32767 and maps NaN or infinity to 0, so 12.5 gives 13 and 40000 gives 32767.
qint16 coord(double v)
{
    if (!std::isfinite(v))
        return 0;
    return static_cast<qint16>(std::clamp(std::lround(v), -32767L, 32767L));
}

// Packs a colour with red in the low byte, green next and blue third, dropping alpha, so rgb(1, 2,
// 3) becomes 0x00030201.
quint32 colorRef(const QColor& c)
{
    return static_cast<quint32>(c.red()) | (static_cast<quint32>(c.green()) << 8) |
           (static_cast<quint32>(c.blue()) << 16);
}

}  // namespace

class WmfPaintEngine : public QPaintEngine {
public:
    // Claiming PrimitiveTransform makes Qt pass the transform through updateState so this engine
    // maps points itself; claiming PainterPaths makes paths arrive whole in drawPath.
    WmfPaintEngine(int width, int height)
        : QPaintEngine(QPaintEngine::PrimitiveTransform | QPaintEngine::PainterPaths), width_(width), height_(height)
    {
    }

    bool begin(QPaintDevice*) override
    {
        // Resets all recording state so one device can be painted more than once; handles go to -1
        // because nothing is selected yet.
        records_.clear();
        slots_.fill(false);
        maxObjects_ = 0;
        maxRecord_ = 0;
        pen_ = brush_ = font_ = -1;
        record(kSetWindowOrg, {0, 0});
        record(kSetWindowExt, {static_cast<quint16>(height_), static_cast<quint16>(width_)});
        record(kSetBkMode, {kTransparent});
        record(kSetTextAlign, {kTextAlignBaseline});
        // Forces the first draw to create pen, brush and font even if the painter state never
        // changes.
        penDirty_ = brushDirty_ = fontDirty_ = true;
        return true;
    }

    bool end() override
    {
        // Deletes every object still selected so each create has a matching delete before the end
        // record.
        for (int* handle : {&pen_, &brush_, &font_})
            if (*handle >= 0)
                release(*handle);
        record(kEof, {});
        // finish() needs the final records_, maxObjects_ and maxRecord_, so it must run after the
        // last record.
        finish();
        return true;
    }

    void updateState(const QPaintEngineState& state) override
    {
        const DirtyFlags flags = state.state();
        if (flags & DirtyPen) {
            pen = state.pen();
            penDirty_ = true;
        }
        if (flags & DirtyBrush) {
            brush = state.brush();
            brushDirty_ = true;
        }
        if (flags & DirtyFont) {
            font = state.font();
            fontDirty_ = true;
        }
        // A new transform changes pen width and font height and angle through scale() and the
        // rotation, so pen and font must be rebuilt; the brush does not depend on it.
        if (flags & DirtyTransform) {
            transform = state.transform();
            penDirty_ = fontDirty_ = true;
        }
    }

    void drawPolygon(const QPointF* points, int count, PolygonDrawMode mode) override
    {
        if (count < 2)
            return;
        // Points are mapped here because PrimitiveTransform leaves the transform to the engine.
        std::vector<QPointF> mapped(points, points + count);
        for (QPointF& p : mapped)
            p = transform.map(p);
        const bool outline = mode == PolylineMode;
        selectTools(!outline);
        // Chunks advance by one less than their size, so each chunk starts on the previous chunk's
        // last point: 10000 points give records for points 0 to 7999 and 7999 to 9999. A one-point
        // remainder is already the previous chunk's last point, so the loop stops there.
        for (int start = 0; start < count; start += kMaxPointsPerRecord - 1) {
            const int n = std::min(kMaxPointsPerRecord, count - start);
            if (n < 2)
                break;
            writePoints(outline ? kPolyline : kPolygon, mapped.data() + start, n);
        }
    }

    // Each line becomes its own two-point polyline record.
    void drawLines(const QLineF* lines, int count) override
    {
        for (int i = 0; i < count; ++i) {
            const QPointF pts[2] = {lines[i].p1(), lines[i].p2()};
            drawPolygon(pts, 2, PolylineMode);
        }
    }

    // Rectangles go out as four-corner polygons and are filled only when selectTools finds a
    // visible brush.
    void drawRects(const QRectF* rects, int count) override
    {
        for (int i = 0; i < count; ++i) {
            const QRectF& r = rects[i];
            const QPointF pts[4] = {r.topLeft(), r.topRight(), r.bottomRight(), r.bottomLeft()};
            drawPolygon(pts, 4, OddEvenMode);
        }
    }

    void drawEllipse(const QRectF& r) override
    {
        // QPainterPath flattens the ellipse, and drawPath turns the result into polygons.
        QPainterPath path;
        path.addEllipse(r);
        drawPath(path);
    }

    void drawPath(const QPainterPath& path) override
    {
        // An absent or fully transparent brush counts as no fill, so open subpaths stay polylines.
        const bool filled = brush.style() != Qt::NoBrush && brush.color().alpha() != 0;
        for (const QPolygonF& poly : path.toSubpathPolygons()) {
            // A subpath becomes a polygon when a brush fills or when it closes on itself with more
            // than two points; otherwise it becomes a polyline.
            const bool closed = poly.size() > 2 && poly.isClosed();
            drawPolygon(poly.constData(), static_cast<int>(poly.size()), filled || closed ? OddEvenMode : PolylineMode);
        }
    }

    void drawTextItem(const QPointF& p, const QTextItem& item) override
    {
        // Text is written one Latin-1 byte per character; empty text writes nothing, not even a
        // font.
        const QByteArray text = item.text().toLatin1();
        if (text.isEmpty())
            return;
        // A font object is rebuilt only when fonts were marked dirty or this item's font differs
        // from the last one used.
        if (fontDirty_ || item.font() != current_text_font_) {
            current_text_font_ = item.font();
            selectFont();
        }
        // The text colour comes from the pen and is written again before every text record.
        record(kSetTextColor, splitU32(colorRef(pen.color())));
        const QPointF at = transform.map(p);
        // TextOut parameters are the byte count, then the text packed two bytes per word with the
        // first byte low, then y and x. For example, "abc" gives count 3, then 'a'|'b'<<8, then
        // 'c' with a NUL pad.
        std::vector<quint16> params;
        params.push_back(static_cast<quint16>(text.size()));
        QByteArray padded = text;
        if (padded.size() % 2)
            padded.append('\0');
        for (qsizetype i = 0; i < padded.size(); i += 2)
            params.push_back(static_cast<quint16>(static_cast<quint8>(padded[i]) |
                                                  (static_cast<quint8>(padded[i + 1]) << 8)));
        params.push_back(static_cast<quint16>(coord(at.y())));
        params.push_back(static_cast<quint16>(coord(at.x())));
        record(kTextOut, params);
    }

    void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}

    Type type() const override { return QPaintEngine::User; }

    // Empty until end() has run finish().
    QByteArray bytes() const { return file_; }

private:
    static std::vector<quint16> splitU32(quint32 v)
    {
        return {static_cast<quint16>(v & 0xFFFF), static_cast<quint16>(v >> 16)};
    }

    // Record size counts 16-bit words: two for the size itself, one for the function and one per
    // parameter, so SetWindowOrg with two parameters is 5 words. maxRecord_ keeps the largest size
    // for the header.
    void record(quint16 function, const std::vector<quint16>& params)
    {
        const quint32 words = 3 + static_cast<quint32>(params.size());
        maxRecord_ = std::max(maxRecord_, words);
        appendU32(records_, words);
        appendU16(records_, function);
        for (quint16 p : params)
            appendU16(records_, p);
    }

    // Polygon and polyline parameters are the point count, then x and y of each point, clamped by
    // coord().
    void writePoints(quint16 function, const QPointF* pts, int n)
    {
        std::vector<quint16> params;
        params.reserve(1 + 2 * n);
        params.push_back(static_cast<quint16>(n));
        for (int i = 0; i < n; ++i) {
            params.push_back(static_cast<quint16>(coord(pts[i].x())));
            params.push_back(static_cast<quint16>(coord(pts[i].y())));
        }
        record(function, params);
    }

    // Mean linear scale of the transform, used for pen widths and font heights; scaling by 2 and 3
    // gives determinant 6 and about 2.45.
    double scale() const { return std::sqrt(std::abs(transform.determinant())); }

    // Creates an object in the lowest free slot and selects it in place of `handle`.
    void replace(int& handle, quint16 function, const std::vector<quint16>& params)
    {
        // The new object is created and selected before the old one is deleted. The old slot
        // therefore stays taken during the search, so the new object never reuses it. maxObjects_
        // keeps the highest slot count for the header.
        record(function, params);
        int slot = 0;
        while (slot < static_cast<int>(slots_.size()) && slots_[slot])
            ++slot;
        slots_[slot] = true;
        maxObjects_ = std::max(maxObjects_, slot + 1);
        record(kSelectObject, {static_cast<quint16>(slot)});
        if (handle >= 0)
            release(handle);
        handle = slot;
    }

    void release(int& handle)
    {
        // Frees the slot for later creates and marks the handle as unselected.
        record(kDeleteObject, {static_cast<quint16>(handle)});
        slots_[handle] = false;
        handle = -1;
    }

    void selectTools(bool fill)
    {
        if (penDirty_) {
            // Maps Qt pen styles to the record's style codes; solid and custom styles fall to 0
            // and NoPen to 5.
            quint16 style = 0;
            switch (pen.style()) {
            case Qt::NoPen: style = 5; break;
            case Qt::DashLine: style = 1; break;
            case Qt::DotLine: style = 2; break;
            case Qt::DashDotLine: style = 3; break;
            case Qt::DashDotDotLine: style = 4; break;
            default: style = 0; break;
            }
            // Cosmetic pens stay 1 unit wide; other pens scale with the transform and never go
            // below 1, so width 2 under scale 1.5 gives 3.
            const double w = pen.isCosmetic() ? 1.0 : std::max(1.0, pen.widthF() * scale());
            const auto color = splitU32(colorRef(pen.color()));
            replace(pen_, kCreatePen, {style, static_cast<quint16>(coord(w)), 0, color[0], color[1]});
            penDirty_ = false;
        }
        // The brush is rebuilt whenever the needed fill changes: style 0 in the brush colour for
        // fills and style 1 for outlines.
        const bool wantFill = fill && brush.style() != Qt::NoBrush && brush.color().alpha() != 0;
        if (brushDirty_ || wantFill != brushFilled_) {
            const auto color = splitU32(colorRef(brush.color()));
            replace(brush_, kCreateBrush, {static_cast<quint16>(wantFill ? 0 : 1), color[0], color[1], 0});
            brushFilled_ = wantFill;
            brushDirty_ = false;
        }
    }

    void selectFont()
    {
        const QFont& f = current_text_font_;
        // Pixel height comes from pixelSize, or from points at 96 per inch, so 12 pt gives 16; it
        // is then scaled and written negative.
        const double pixel = f.pixelSize() > 0 ? f.pixelSize() : f.pointSizeF() * 96.0 / 72.0;
        // The rotation of the transform, in degrees and negated, is written in tenths as both
        // escapement and orientation; a 90 degree turn with m11 0 and m12 1 gives -900.
        const double angle = -std::atan2(transform.m12(), transform.m11()) * 180.0 / M_PI;
        const qint16 escapement = static_cast<qint16>(std::lround(angle * 10.0));
        std::vector<quint16> params = {static_cast<quint16>(coord(-pixel * scale())),
                                       0,
                                       static_cast<quint16>(escapement),
                                       static_cast<quint16>(escapement),
                                       static_cast<quint16>(f.bold() ? 700 : 400),
                                       static_cast<quint16>(f.italic() ? 1 : 0),
                                       0,
                                       0,
                                       0};
        // The face name is cut to 31 Latin-1 bytes, NUL-terminated and padded to whole words, so
        // "Arial" takes 6 bytes or 3 words.
        QByteArray face = f.family().toLatin1().left(31);
        face.append('\0');
        if (face.size() % 2)
            face.append('\0');
        for (qsizetype i = 0; i < face.size(); i += 2)
            params.push_back(static_cast<quint16>(static_cast<quint8>(face[i]) |
                                                  (static_cast<quint8>(face[i + 1]) << 8)));
        replace(font_, kCreateFont, params);
        fontDirty_ = false;
    }

    // Writes little-endian; appendU32 puts the low word first.
    static void appendU16(QByteArray& out, quint16 v)
    {
        out.append(static_cast<char>(v & 0xFF));
        out.append(static_cast<char>(v >> 8));
    }
    static void appendU32(QByteArray& out, quint32 v)
    {
        appendU16(out, static_cast<quint16>(v & 0xFFFF));
        appendU16(out, static_cast<quint16>(v >> 16));
    }

    void finish()
    {
        // The placeable header is ten words plus an eleventh word holding the XOR of all ten; its
        // bounds run from 0,0 to width, height in kUnitsPerInch units.
        QByteArray placeable;
        const std::array<quint16, 10> words = {
            0xCDD7, 0x9AC6, 0, 0, 0, static_cast<quint16>(width_), static_cast<quint16>(height_),
            static_cast<quint16>(WmfDevice::kUnitsPerInch), 0, 0};
        quint16 checksum = 0;
        for (quint16 w : words) {
            appendU16(placeable, w);
            checksum ^= w;
        }
        appendU16(placeable, checksum);

        QByteArray header;
        appendU16(header, 1);       // in memory
        appendU16(header, 9);       // header words
        appendU16(header, 0x0300);  // version
        // File size in words is 18 header bytes plus the records; the records are always whole
        // words because every value is written as 16-bit words.
        appendU32(header, static_cast<quint32>((18 + records_.size()) / 2));
        appendU16(header, static_cast<quint16>(maxObjects_));
        appendU32(header, maxRecord_);
        appendU16(header, 0);
        file_ = placeable + header + records_;
    }

    int width_;
    int height_;
    QByteArray records_;
    QByteArray file_;
    // A true slot holds an object that was created and not yet deleted.
    std::array<bool, 16> slots_{};
    int maxObjects_ = 0;
    quint32 maxRecord_ = 0;
    // Slot index of the selected pen, brush and font, or -1 when none is selected.
    int pen_ = -1, brush_ = -1, font_ = -1;
    // brushFilled_ says whether the selected brush fills, and selectTools compares it with each
    // draw's need.
    bool penDirty_ = true, brushDirty_ = true, fontDirty_ = true, brushFilled_ = false;
    QPen pen;
    QBrush brush;
    QFont font;
    // Font of the last text item; font objects are built from this, not from the painter state
    // font.
    QFont current_text_font_;
    QTransform transform;
};

// Sizes are clamped to 1..kMaxExtent before the engine is built from them, so the engine and
// metric() report the same extent.
WmfDevice::WmfDevice(int width, int height)
    : width_(std::clamp(width, 1, kMaxExtent)),
      height_(std::clamp(height, 1, kMaxExtent)),
      engine_(std::make_unique<WmfPaintEngine>(width_, height_))
{
}

WmfDevice::~WmfDevice() = default;

QPaintEngine* WmfDevice::paintEngine() const
{
    return engine_.get();
}

QByteArray WmfDevice::bytes() const
{
    return engine_->bytes();
}

int WmfDevice::metric(PaintDeviceMetric metric) const
{
    switch (metric) {
    case PdmWidth: return width_;
    case PdmHeight: return height_;
    // Millimetres come from units per inch with integer division: a width of kUnitsPerInch gives
    // 254/10 = 25.
    case PdmWidthMM: return width_ * 254 / (kUnitsPerInch * 10);
    case PdmHeightMM: return height_ * 254 / (kUnitsPerInch * 10);
    case PdmNumColors: return 0x1000000;
    case PdmDepth: return 24;
    case PdmDpiX:
    case PdmDpiY:
    case PdmPhysicalDpiX:
    // Reports 96 dpi, the same rate selectFont uses to turn point sizes into pixels.
    case PdmPhysicalDpiY: return 96;
    case PdmDevicePixelRatio: return 1;
    case PdmDevicePixelRatioScaled: return static_cast<int>(devicePixelRatioFScale());
    default: return 0;
    }
}

}  // namespace chart
