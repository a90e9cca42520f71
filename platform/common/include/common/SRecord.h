#pragma once
// Motorola S-records: one text line each, "S", the type digit, the byte count,
// the address (2, 3 or 4 bytes by type), the data and a checksum (the ones'
// complement of the sum of count, address and data bytes), in hexadecimal.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace r41 {

struct SRecord {
    int type = -1;
    std::uint32_t address = 0;
    std::vector<std::uint8_t> data;

    // Reads one line (a trailing CR, LF or blank is ignored). False with a
    // reason when the line is not a well-formed record.
    static bool parse(std::string_view line, SRecord& out, std::string& error);

    // Address bytes of a record type (S0 to S9), -1 for S4 and other digits.
    static int addressBytes(int type);

    // The record as a line without line end (upper-case hexadecimal); empty
    // when the type has no address size or the data do not fit one record.
    std::string line() const;

    bool isHeader() const { return type == 0; }
    bool isData() const { return type >= 1 && type <= 3; }
    bool isEnd() const { return type >= 7 && type <= 9; }
};

}  // namespace r41
