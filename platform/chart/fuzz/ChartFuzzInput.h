#pragma once
// Fuzz inputs for the chart's save format. Every chart file holds the full data
// arrays (40 subsets of 1024 X and Y values, 320 KB), which a fuzzer would spend
// its mutations on. An input is therefore the file's body without those arrays:
// the arrays are put back from a fixed sample, and the file is sealed with its
// header and checksum, so that what is fuzzed is what the reader decides on.
// Inputs are also tried as whole files as they are, for the header and checksum.

#include "chart/ChartFile.h"

#include <QByteArray>

#include <cstdint>
#include <cstring>

namespace chart_fuzz {

// Bytes of the body before the data arrays (subsets and points) and of the arrays.
constexpr qsizetype kCountsSize = 8;
constexpr qsizetype kArraysSize = 2 * qsizetype(chart::kMaxSubsets) * chart::kMaxPoints * 4;

// A whole chart file around a body.
inline QByteArray sealed(const QByteArray& body)
{
    QByteArray file(chart::ChartFile::kMagic, sizeof chart::ChartFile::kMagic);
    auto appendU32 = [&file](quint32 v) {
        for (int i = 0; i < 4; ++i)
            file.append(static_cast<char>((v >> (8 * i)) & 0xFF));
    };
    appendU32(chart::ChartFile::kVersion);
    appendU32(static_cast<quint32>(body.size()));
    file.append(body);
    appendU32(chart::crc32(body.constData(), body.size()));
    return file;
}

// The file an input stands for: the input's counts, the sample's arrays, the
// rest of the input.
inline QByteArray fileOf(const std::uint8_t* data, std::size_t size, const QByteArray& arrays)
{
    const QByteArray input(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    if (input.size() < kCountsSize)
        return sealed(input);
    return sealed(input.left(kCountsSize) + arrays + input.mid(kCountsSize));
}

// The data arrays of a saved chart file.
inline QByteArray arraysOf(const QByteArray& file)
{
    return file.mid(16 + kCountsSize, kArraysSize);
}

// The input that stands for a saved chart file (for seed corpora).
inline QByteArray inputOf(const QByteArray& file)
{
    const QByteArray body = file.mid(16, file.size() - 16 - 4);
    return body.left(kCountsSize) + body.mid(kCountsSize + kArraysSize);
}

}  // namespace chart_fuzz
