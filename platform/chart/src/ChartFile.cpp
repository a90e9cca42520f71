/*
 * Turns a ChartState into bytes and back. The file is a header of magic, version and body size,
 * then the body, then a CRC-32 of the body, with all integers little-endian. Writer appends
 * values, and Reader consumes them with a failure flag that stays set once raised. deserialize
 * checks size, magic, version, length and checksum before parsing, then reads the body in two
 * passes: readSettings checks every field after the point arrays while only skipping the arrays,
 * and readPoints fills them last. writeBody's field order must therefore match readSettings field
 * for field.
 */
#include "chart/ChartFile.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include <QtEndian>

#include <zlib.h>

#include "common/WholeFile.h"
#include "common/WholeFileRead.h"

namespace chart {
namespace {

// The magic fills bytes 0 to 7, the version sits at offset 8 and the body size at 12, which are
// the offsets deserialize reads.
constexpr qsizetype kHeaderSize = 8 + 4 + 4;
constexpr qsizetype kTrailerSize = 4;
// Caps a file at 64 MiB and each string at 1 MiB, so a size field in a file cannot ask for more
// than that.
constexpr qsizetype kMaxFileSize = 64 * 1024 * 1024;
constexpr quint32 kMaxStringBytes = 1024 * 1024;
// The point arrays: every subset's X values, then every subset's Y values.
constexpr qsizetype kArrayValues = qsizetype(kMaxSubsets) * kMaxPoints;

// ---- writing ---------------------------------------------------------------

class Writer {
public:
    void u8(quint8 v) { bytes_.append(static_cast<char>(v)); }
    void boolean(bool v) { u8(v ? 1 : 0); }
    // Writes the least significant byte first, whatever the host's byte order.
    void u32(quint32 v)
    {
        for (int i = 0; i < 4; ++i)
            bytes_.append(static_cast<char>((v >> (8 * i)) & 0xFF));
    }
    void i32(qint32 v) { u32(static_cast<quint32>(v)); }
    void u64(quint64 v)
    {
        for (int i = 0; i < 8; ++i)
            bytes_.append(static_cast<char>((v >> (8 * i)) & 0xFF));
    }
    // Copies the float's bits as they are, so NaN and infinities keep their exact pattern.
    void f32(float v)
    {
        quint32 bits;
        std::memcpy(&bits, &v, sizeof bits);
        u32(bits);
    }
    void f64(double v)
    {
        quint64 bits;
        std::memcpy(&bits, &v, sizeof bits);
        u64(bits);
    }
    // Writes the byte length of the UTF-8 form, then the bytes, with no terminator; an empty
    // string is just a zero length.
    void str(const QString& s)
    {
        const QByteArray utf8 = s.toUtf8();
        u32(static_cast<quint32>(utf8.size()));
        bytes_.append(utf8);
    }
    QByteArray take() { return std::move(bytes_); }

private:
    QByteArray bytes_;
};

// ---- reading ---------------------------------------------------------------

// Reads little-endian values; after the first failure every read fails and
// returns a zero value, so callers check ok() once at the end of a section.
class Reader {
public:
    // Keeps a pointer into bytes, so bytes must outlive this reader and every section made from
    // it.
    explicit Reader(const QByteArray& bytes, qsizetype begin, qsizetype end)
        : Reader(bytes.constData(), begin, end)
    {
    }

    bool ok() const { return ok_; }
    bool atEnd() const { return pos_ == end_; }
    void fail() { ok_ = false; }

    quint8 u8()
    {
        if (!need(1))
            return 0;
        return static_cast<quint8>(data_[pos_++]);
    }
    // Only 0 and 1 are accepted; any other byte fails the read.
    bool boolean()
    {
        const quint8 v = u8();
        if (v > 1)
            fail();
        return v == 1;
    }
    quint32 u32()
    {
        if (!need(4))
            return 0;
        quint32 v = 0;
        for (int i = 0; i < 4; ++i)
            v |= static_cast<quint32>(static_cast<quint8>(data_[pos_ + i])) << (8 * i);
        pos_ += 4;
        return v;
    }
    qint32 i32() { return static_cast<qint32>(u32()); }
    // A value outside [lo, hi] fails and returns lo, so a failed read never yields a value outside
    // the range.
    qint32 i32In(qint32 lo, qint32 hi)
    {
        const qint32 v = i32();
        if (v < lo || v > hi)
            fail();
        return ok_ ? v : lo;
    }
    // Reads the low word first, matching Writer::u64.
    quint64 u64()
    {
        const quint64 lo = u32();
        const quint64 hi = u32();
        return lo | (hi << 32);
    }
    double f64()
    {
        const quint64 bits = u64();
        double v;
        std::memcpy(&v, &bits, sizeof v);
        return v;
    }
    // A double that must be finite: axis limits, zoom limits and positions.
    double finite()
    {
        const double v = f64();
        if (!std::isfinite(v))
            fail();
        return ok_ ? v : 0.0;
    }
    QString str()
    {
        const quint32 size = u32();
        if (size > kMaxStringBytes || !need(size)) {
            fail();
            return {};
        }
        QString s = QString::fromUtf8(data_ + pos_, static_cast<qsizetype>(size));
        pos_ += size;
        return s;
    }
    // `count` values at once.
    std::vector<float> f32s(qsizetype count)
    {
        // A short read gives an empty vector, and deserialize then refuses the file through ok().
        if (!need(4 * count))
            return {};
        std::vector<float> values(static_cast<std::size_t>(count));
        qFromLittleEndian<float>(data_ + pos_, count, values.data());
        pos_ += 4 * count;
        return values;
    }
    // A reader of the next n bytes, which this one passes over.
    Reader section(qsizetype n)
    {
        // On a short read this reader fails and the returned one is empty, so any read from it
        // fails too.
        if (!need(n))
            return Reader(data_, pos_, pos_);
        Reader part(data_, pos_, pos_ + n);
        pos_ += n;
        return part;
    }

private:
    Reader(const char* data, qsizetype begin, qsizetype end) : data_(data), pos_(begin), end_(end) {}

    // Comparing n with the bytes left, rather than adding n to pos_, keeps a large n from
    // overflowing.
    bool need(qsizetype n)
    {
        if (!ok_ || n > end_ - pos_) {
            ok_ = false;
            return false;
        }
        return true;
    }

    const char* data_;
    qsizetype pos_;
    qsizetype end_;
    bool ok_ = true;
};

// ---- body ------------------------------------------------------------------

template <typename T, typename WriteValue>
void writeCells(Writer& w, const std::map<std::pair<int, int>, T>& cells, WriteValue writeValue)
{
    // Writes the count, then row, column and value for each cell, in the map's ascending key
    // order.
    w.u32(static_cast<quint32>(cells.size()));
    for (const auto& [key, value] : cells) {
        w.i32(key.first);
        w.i32(key.second);
        writeValue(value);
    }
}

template <typename T, typename ReadValue>
void readCells(Reader& r, std::map<std::pair<int, int>, T>& cells, ReadValue readValue)
{
    const quint32 count = r.u32();
    // Allows at most one entry per cell of a 32 x 32 table; the loop stops at the first failed
    // read.
    if (count > static_cast<quint32>(kTableMaxRows * kTableMaxColumns)) {
        r.fail();
        return;
    }
    for (quint32 i = 0; i < count && r.ok(); ++i) {
        const int row = r.i32In(0, kTableMaxRows - 1);
        const int column = r.i32In(0, kTableMaxColumns - 1);
        T value = readValue();
        if (!cells.emplace(std::make_pair(row, column), std::move(value)).second)
            r.fail();  // a cell twice: not written by us
    }
}

void writeTextList(Writer& w, const std::map<int, QString>& list)
{
    w.u32(static_cast<quint32>(list.size()));
    for (const auto& [index, text] : list) {
        w.i32(index);
        w.str(text);
    }
}

void readTextList(Reader& r, std::map<int, QString>& list)
{
    const quint32 count = r.u32();
    // Allows at most 1024 entries with indexes 0 to 1023; a repeated index fails the read like a
    // repeated cell.
    if (count > static_cast<quint32>(kTextListSize)) {
        r.fail();
        return;
    }
    for (quint32 i = 0; i < count && r.ok(); ++i) {
        const int index = r.i32In(0, kTextListSize - 1);
        QString text = r.str();
        if (!list.emplace(index, std::move(text)).second)
            r.fail();
    }
}

// The field order here is the file format. readSettings and readPoints read the same fields in the
// same order, and changing one side alone makes every file refused. The two arrays follow the
// counts directly, and the reader expects exactly 2 * 40960 floats there.
void writeBody(Writer& w, const ChartState& s)
{
    w.i32(s.subsets);
    w.i32(s.points);
    for (float v : s.xData)
        w.f32(v);
    for (float v : s.yData)
        w.f32(v);
    for (const SubsetStyle& sub : s.subset) {
        w.str(sub.label);
        w.i32(sub.color);
        w.i32(sub.lineType);
        w.i32(sub.pointType);
        w.boolean(sub.drawn);
        w.boolean(sub.inLegend);
    }
    w.str(s.xAxis.label);
    w.i32(s.xAxis.scaleControl);
    w.i32(s.xAxis.manualScaleControl);
    w.f64(s.xAxis.manualMin);
    w.f64(s.xAxis.manualMax);
    for (const YAxisSettings& a : s.yAxis) {
        w.str(a.label);
        w.i32(a.scaleControl);
        w.i32(a.manualScaleControl);
        w.f64(a.manualMin);
        w.f64(a.manualMax);
        w.f64(a.nullDataValue);
        w.str(a.unitPrefixes);
    }
    w.i32(s.workingAxis);
    for (int count : s.axisSubsets)
        w.i32(count);
    w.boolean(s.zoom.active);
    for (double v : {s.zoom.minX, s.zoom.maxX, s.zoom.minY, s.zoom.maxY, s.zoom.minRY, s.zoom.maxRY,
                     s.zoom.minTX, s.zoom.maxTX})
        w.f64(v);
    w.str(s.mainTitle);
    w.str(s.subTitle);
    w.str(s.txAxisLabel);
    writeTextList(w, s.storedTexts);
    writeTextList(w, s.penLockTexts);
    for (const TableAnnotation& t : s.table) {
        w.i32(t.rows);
        w.i32(t.columns);
        writeCells(w, t.text, [&w](const QString& v) { w.str(v); });
        writeCells(w, t.fonts, [&w](const QString& v) { w.str(v); });
        writeCells(w, t.justification, [&w](int v) { w.i32(v); });
        w.i32(t.textSize);
        w.boolean(t.shown);
        w.i32(t.location);
        w.i32(t.backColor);
        w.i32(t.border);
        w.boolean(t.headerColumn);
    }
    w.i32(s.workingTable);
    for (const VertLine& v : s.vertLine) {
        w.f64(v.x);
        w.i32(v.color);
        w.i32(v.type);
    }
    for (const MenuItem& m : s.menu) {
        w.str(m.text);
        for (int v : m.state)
            w.i32(v);
        for (int v : m.check)
            w.i32(v);
    }
    const LookSettings& l = s.look;
    w.i32(l.viewingStyle);
    w.boolean(l.showLegend);
    w.i32(l.legendLocation);
    w.i32(l.legendStyle);
    w.str(l.mainTitleFont);
    w.str(l.subTitleFont);
    w.str(l.labelFont);
    w.i32(l.fontSize);
    w.i32(l.fontSizeGlobalCntl);
    w.i32(l.tickColor);
    w.i32(l.graphBackColor);
    w.i32(l.deskColor);
    w.boolean(l.markDataPoints);
    w.i32(s.layoutWidth);
    w.f64(s.narg1);
    w.f64(s.narg2);
    w.str(s.strarg1);
}

constexpr qint32 kIntMin = std::numeric_limits<qint32>::min();
constexpr qint32 kIntMax = std::numeric_limits<qint32>::max();

// The body but its point arrays, which follow the two counts: returns a reader
// of the arrays, to be read by readPoints once the rest has been checked, so
// that a malformed file is refused before 320 KB of points are allocated.
Reader readSettings(Reader& r, ChartState& s)
{
    // Counts must be 1 to 40 and 1 to 1024. The 327680 bytes of points come next and are only
    // passed over here.
    s.subsets = r.i32In(1, kMaxSubsets);
    s.points = r.i32In(1, kMaxPoints);
    Reader points = r.section(2 * 4 * kArrayValues);
    for (SubsetStyle& sub : s.subset) {
        sub.label = r.str();
        sub.color = r.i32();
        sub.lineType = r.i32In(0, linetype::Last);
        sub.pointType = r.i32In(0, pointtype::Last);
        sub.drawn = r.boolean();
        sub.inLegend = r.boolean();
    }
    s.xAxis.label = r.str();
    s.xAxis.scaleControl = r.i32In(scale::Linear, scale::Logarithmic);
    s.xAxis.manualScaleControl = r.i32In(manualscale::Automatic, manualscale::MinMax);
    // The manual scale control must be exactly 0 or 3. The range check lets 1 and 2 through, so
    // this refuses them; the Y axes below repeat the test.
    if (s.xAxis.manualScaleControl != manualscale::Automatic && s.xAxis.manualScaleControl != manualscale::MinMax)
        r.fail();
    s.xAxis.manualMin = r.finite();
    s.xAxis.manualMax = r.finite();
    for (YAxisSettings& a : s.yAxis) {
        a.label = r.str();
        a.scaleControl = r.i32In(scale::Linear, scale::Logarithmic);
        a.manualScaleControl = r.i32In(manualscale::Automatic, manualscale::MinMax);
        if (a.manualScaleControl != manualscale::Automatic && a.manualScaleControl != manualscale::MinMax)
            r.fail();
        a.manualMin = r.finite();
        a.manualMax = r.finite();
        a.nullDataValue = r.finite();
        a.unitPrefixes = r.str();
    }
    s.workingAxis = r.i32In(0, kYAxisCount - 1);
    for (int& count : s.axisSubsets)
        count = r.i32In(0, kMaxSubsets);
    s.zoom.active = r.boolean();
    for (double* v : {&s.zoom.minX, &s.zoom.maxX, &s.zoom.minY, &s.zoom.maxY, &s.zoom.minRY, &s.zoom.maxRY,
                      &s.zoom.minTX, &s.zoom.maxTX})
        *v = r.finite();
    s.mainTitle = r.str();
    s.subTitle = r.str();
    s.txAxisLabel = r.str();
    readTextList(r, s.storedTexts);
    readTextList(r, s.penLockTexts);
    for (TableAnnotation& t : s.table) {
        // Row and column counts may be 0 to 32, one more than the highest cell index.
        t.rows = r.i32In(0, kTableMaxRows);
        t.columns = r.i32In(0, kTableMaxColumns);
        readCells(r, t.text, [&r] { return r.str(); });
        readCells(r, t.fonts, [&r] { return r.str(); });
        readCells(r, t.justification, [&r] { return static_cast<int>(r.i32In(0, 2)); });
        t.textSize = r.i32In(10, 1000);
        t.shown = r.boolean();
        t.location = r.i32In(0, 4);
        t.backColor = r.i32();
        t.border = r.i32In(0, 2);
        t.headerColumn = r.boolean();
    }
    s.workingTable = r.i32In(0, kTableCount - 1);
    for (VertLine& v : s.vertLine) {
        v.x = r.finite();
        v.color = r.i32();
        // Accepts the full range of int, so any type value passes.
        v.type = r.i32In(kIntMin, kIntMax);
    }
    for (MenuItem& m : s.menu) {
        m.text = r.str();
        for (int& v : m.state)
            v = r.i32In(menustate::Shown, menustate::Hidden);
        for (int& v : m.check)
            v = r.i32In(menustate::Unchecked, menustate::Checked);
    }
    LookSettings& l = s.look;
    l.viewingStyle = r.i32In(viewing::Colour, viewing::MonochromeSymbols);
    l.showLegend = r.boolean();
    l.legendLocation = r.i32In(legend::Top, legend::Right);
    l.legendStyle = r.i32();
    l.mainTitleFont = r.str();
    l.subTitleFont = r.str();
    l.labelFont = r.str();
    l.fontSize = r.i32In(fontsize::Large, fontsize::Small);
    l.fontSizeGlobalCntl = r.i32();
    l.tickColor = r.i32();
    l.graphBackColor = r.i32();
    l.deskColor = r.i32();
    l.markDataPoints = r.boolean();
    s.layoutWidth = r.i32();
    // SGnarg1 and SGnarg2 are read without the finite check used for the limits above.
    s.narg1 = r.f64();
    s.narg2 = r.f64();
    s.strarg1 = r.str();
    // points is still unread; the caller checks this reader before reading it.
    return points;
}

// Each array must be exactly 40960 floats. A short section leaves the vectors empty and points not
// ok.
void readPoints(Reader& r, ChartState& s)
{
    s.xData = r.f32s(kArrayValues);
    s.yData = r.f32s(kArrayValues);
}

// Has no bounds check; deserialize calls it only after making sure the bytes reach offset at + 4.
quint32 readU32At(const QByteArray& bytes, qsizetype at)
{
    quint32 v = 0;
    for (int i = 0; i < 4; ++i)
        v |= static_cast<quint32>(static_cast<quint8>(bytes[at + i])) << (8 * i);
    return v;
}

}  // namespace

quint32 crc32(const char* data, qsizetype size)
{
    // zlib's, which zip and PNG use: many times faster than a loop of our own
    // over a table, and every load and save checks a body of 330 KB.
    uLong crc = ::crc32(0L, nullptr, 0);
    // zlib takes a uInt length, so a larger size is fed in chunks, each one continuing the running
    // CRC.
    while (size > 0) {
        const uInt chunk = static_cast<uInt>(std::min<qsizetype>(size, std::numeric_limits<uInt>::max()));
        crc = ::crc32(crc, reinterpret_cast<const Bytef*>(data), chunk);
        data += chunk;
        size -= chunk;
    }
    return static_cast<quint32>(crc);
}

// Example: a body of B bytes makes a file of 16 + B + 4 bytes: the 8-byte magic deserialize
// expects, the version, B, the body, and the CRC of the body alone.
QByteArray ChartFile::serialize(const ChartState& state)
{
    Writer body;
    writeBody(body, state);
    const QByteArray payload = body.take();

    Writer out;
    QByteArray file(kMagic, sizeof kMagic);
    out.u32(kVersion);
    out.u32(static_cast<quint32>(payload.size()));
    file.append(out.take());
    file.append(payload);
    Writer trailer;
    trailer.u32(crc32(payload.constData(), payload.size()));
    file.append(trailer.take());
    return file;
}

std::optional<ChartState> ChartFile::deserialize(const QByteArray& bytes)
{
    // The 20-byte minimum keeps the fixed-offset reads of magic, version and size inside the
    // bytes.
    if (bytes.size() < kHeaderSize + kTrailerSize || bytes.size() > kMaxFileSize)
        return std::nullopt;
    if (std::memcmp(bytes.constData(), kMagic, sizeof kMagic) != 0)
        return std::nullopt;
    if (readU32At(bytes, 8) != kVersion)
        return std::nullopt;
    const quint32 bodySize = readU32At(bytes, 12);
    // The body size must account for every byte between header and trailer, so trailing bytes or
    // truncation are refused. This check also keeps the CRC read at 16 + bodySize in range.
    if (static_cast<qsizetype>(bodySize) != bytes.size() - kHeaderSize - kTrailerSize)
        return std::nullopt;
    const quint32 storedCrc = readU32At(bytes, kHeaderSize + bodySize);
    if (crc32(bytes.constData() + kHeaderSize, bodySize) != storedCrc)
        return std::nullopt;

    // readPoints fills the arrays only after the settings have parsed and consumed the body up to
    // the point section's end.
    ChartState state = ChartState::withoutPoints();
    Reader reader(bytes, kHeaderSize, kHeaderSize + bodySize);
    Reader points = readSettings(reader, state);
    // Besides reading cleanly, the settings must end exactly at the body's end.
    if (!reader.ok() || !reader.atEnd())
        return std::nullopt;
    readPoints(points, state);
    if (!points.ok() || !points.atEnd())
        return std::nullopt;
    return state;
}

// True only when writeWholeFile reports the serialized file written.
bool ChartFile::save(const ChartState& state, const QString& path)
{
    return r41::writeWholeFile(path, serialize(state));
}

// A file that readWholeFile refuses is reported through refusal. Bytes that read but are malformed
// give nullopt, and this function does not touch refusal for them.
std::optional<ChartState> ChartFile::load(const QString& path, r41::ReadRefusal* refusal)
{
    const std::optional<QByteArray> bytes = r41::readWholeFile(path, kMaxFileSize, refusal);
    if (!bytes)
        return std::nullopt;
    return deserialize(*bytes);
}

}  // namespace chart
