#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace sim {

// One Motorola S-record line ("S1...", "S9..."): type digit, byte count, address,
// data and a checksum (the ones' complement of the byte sum).
struct SRecord {
    int type = -1;
    uint32_t address = 0;
    std::vector<uint8_t> data;

    // False with a reason when the line is not a well-formed record.
    static bool parse(std::string_view line, SRecord& out, std::string& error);

    bool isHeader() const { return type == 0; }
    bool isData() const { return type >= 1 && type <= 3; }
    bool isEnd() const { return type >= 7 && type <= 9; }
};

// Loads a stream of S-records: counts the data, remembers the header text and
// sees the end record.
class SRecordLoader {
public:
    // False with a reason for a bad line; the load goes on with the next.
    bool add(std::string_view line, std::string& error);

    bool complete() const { return complete_; }
    int records() const { return records_; }
    long dataBytes() const { return dataBytes_; }
    const std::string& header() const { return header_; }

private:
    int records_ = 0;
    long dataBytes_ = 0;
    bool complete_ = false;
    std::string header_;
};

}  // namespace sim
