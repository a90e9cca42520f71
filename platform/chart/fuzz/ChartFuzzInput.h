#pragma once
// Fuzz inputs for the chart's save format. Every chart file holds the full data
// arrays (40 subsets of 1024 X and Y values, 320 KB), which a fuzzer would spend
// its mutations on. An input is therefore the file's body without those arrays:
// the arrays are put back from a fixed sample, and the file is sealed with its
// header and checksum, so that what is fuzzed is what the reader decides on.
// Inputs are also tried as whole files as they are, for the header and checksum.
//
// The file is built into a buffer that a target keeps from one input to the
// next: under AddressSanitizer every block of more than 128 KB is new memory
// from the system, whose first touch costs more than reading the file.

#include "chart/ChartFile.h"

#include <QByteArray>

#include <cstdint>
#include <cstring>

namespace chart_fuzz {

// Bytes of the header, of the body before the data arrays (subsets and points),
// of the arrays and of the checksum.
constexpr qsizetype kHeaderSize = 16;
constexpr qsizetype kCountsSize = 8;
constexpr qsizetype kArraysSize = 2 * qsizetype(chart::kMaxSubsets) * chart::kMaxPoints * 4;
constexpr qsizetype kChecksumSize = 4;

inline void putU32(char* at, quint32 v)
{
    for (int i = 0; i < 4; ++i)
        at[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

// The file an input stands for, written into `file`: the input's counts, the
// sample's arrays, the rest of the input, with the header and checksum of that
// body. An input shorter than the counts is the whole body.
inline void fileOf(const std::uint8_t* data, std::size_t size, const QByteArray& arrays, QByteArray& file)
{
    const char* input = reinterpret_cast<const char*>(data);
    const qsizetype inputSize = static_cast<qsizetype>(size);
    const bool withArrays = inputSize >= kCountsSize;
    const qsizetype bodySize = withArrays ? inputSize + arrays.size() : inputSize;
    file.resize(kHeaderSize + bodySize + kChecksumSize);
    char* out = file.data();
    std::memcpy(out, chart::ChartFile::kMagic, sizeof chart::ChartFile::kMagic);
    putU32(out + 8, chart::ChartFile::kVersion);
    putU32(out + 12, static_cast<quint32>(bodySize));
    char* body = out + kHeaderSize;
    if (!withArrays) {
        if (inputSize > 0)
            std::memcpy(body, input, static_cast<std::size_t>(inputSize));
    } else {
        std::memcpy(body, input, kCountsSize);
        std::memcpy(body + kCountsSize, arrays.constData(), static_cast<std::size_t>(arrays.size()));
        std::memcpy(body + kCountsSize + arrays.size(), input + kCountsSize,
                    static_cast<std::size_t>(inputSize - kCountsSize));
    }
    putU32(body + bodySize, chart::crc32(body, bodySize));
}

// The data arrays of a saved chart file.
inline QByteArray arraysOf(const QByteArray& file)
{
    return file.mid(kHeaderSize + kCountsSize, kArraysSize);
}

// The input that stands for a saved chart file (for seed corpora).
inline QByteArray inputOf(const QByteArray& file)
{
    const QByteArray body = file.mid(kHeaderSize, file.size() - kHeaderSize - kChecksumSize);
    return body.left(kCountsSize) + body.mid(kCountsSize + kArraysSize);
}

}  // namespace chart_fuzz
