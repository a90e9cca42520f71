#pragma once

#include <optional>

#include <QByteArray>
#include <QString>

#include "chart/ChartState.h"

namespace r41 {
struct ReadRefusal;
}

// The chart's own save format: a magic number, a format version, the length of
// the body, the body (every member of the chart state, little-endian), and a
// CRC-32 of the body. The reader checks every length, count and range and
// gives nothing on anything malformed; it never yields a partly read state.
namespace chart {

class ChartFile {
public:
    static constexpr char kMagic[8] = {'S', 'G', 'C', 'H', 'A', 'R', 'T', '\x1A'};
    static constexpr quint32 kVersion = 1;

    static QByteArray serialize(const ChartState& state);
    static std::optional<ChartState> deserialize(const QByteArray& bytes);

    // Writes atomically (a failed write leaves any previous file as it was).
    static bool save(const ChartState& state, const QString& path);
    // Reads the file through the reader of files read by name
    // (common/FileReader.h): nothing when it is refused (`refusal`, when given,
    // says why) or holds no chart.
    static std::optional<ChartState> load(const QString& path, r41::ReadRefusal* refusal = nullptr);
};

// CRC-32 (IEEE 802.3, reflected, as used by zip and PNG).
quint32 crc32(const char* data, qsizetype size);

}  // namespace chart
