#pragma once
// The records the instrument sends and their fields, read as the PC reads them;
// for the tests of the simulated instrument on its own and through the device host.

#include <cstdlib>
#include <string>
#include <vector>

namespace sim::test {

// The records of a stream, cut at CR LF, the way the PC reads them.
inline std::vector<std::string> recordsOf(const std::string& stream)
{
    std::vector<std::string> records;
    size_t start = 0;
    for (size_t cr = stream.find('\r'); cr != std::string::npos && cr + 1 < stream.size();
         cr = stream.find('\r', start)) {
        records.push_back(stream.substr(start, cr + 2 - start));
        start = cr + 2;
    }
    return records;
}

// The number field at a 1-based position, read as the PC reads it.
inline double field(const std::string& record, size_t position)
{
    std::string text = record.substr(position - 1, 13);
    return std::strtod(text.c_str(), nullptr);
}

inline double i5(const std::string& record)
{
    return std::strtod(record.substr(60, 5).c_str(), nullptr);
}

inline std::string textOf(const std::string& record)
{
    std::string t = record.substr(4, 61);
    size_t first = t.find_first_not_of(' ');
    return first == std::string::npos ? std::string() : t.substr(first, t.find_last_not_of(' ') - first + 1);
}

}  // namespace sim::test
