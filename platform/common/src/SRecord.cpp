/*
 * Reads and writes S-record lines: 'S' and a type digit, then hex pairs for a count byte, an
 * address whose width the type sets, data and a checksum. parse checks the shape, length, digits
 * and checksum before it fills the record, and line() builds the same text back from the type,
 * address and data.
 */
#include "common/SRecord.h"

#include <charconv>

namespace r41 {

namespace {

bool hexByte(std::string_view text, std::size_t at, std::uint8_t& value)
{
    if (at + 2 > text.size())
        return false;
    unsigned v = 0;
    auto [ptr, ec] = std::from_chars(text.data() + at, text.data() + at + 2, v, 16);
    if (ec != std::errc() || ptr != text.data() + at + 2)
        return false;
    value = static_cast<std::uint8_t>(v);
    return true;
}

}  // namespace

int SRecord::addressBytes(int type)
{
    switch (type) {
    case 0: case 1: case 5: case 9: return 2;
    case 2: case 6: case 8: return 3;
    case 3: case 7: return 4;
    default: return -1;
    }
}

bool SRecord::parse(std::string_view line, SRecord& out, std::string& error)
{
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n' || line.back() == ' '))
        line.remove_suffix(1);
    if (line.size() < 4 || line[0] != 'S' || line[1] < '0' || line[1] > '9') {
        error = "not an S-record";
        return false;
    }
    SRecord r;
    r.type = line[1] - '0';
    const int addressSize = addressBytes(r.type);
    std::uint8_t count = 0;
    // count covers the address, data and checksum, so the line holds 4 + 2 * count characters, and
    // count must leave room for the address and checksum: S1 with count 3 has no data.
    if (addressSize < 0 || !hexByte(line, 2, count) || line.size() != 4u + 2u * count || count < addressSize + 1) {
        error = "bad length";
        return false;
    }
    std::vector<std::uint8_t> bytes(count);
    unsigned sum = count;
    for (std::size_t i = 0; i < count; ++i) {
        if (!hexByte(line, 4 + 2 * i, bytes[i])) {
            error = "bad hex digit";
            return false;
        }
        sum += bytes[i];
    }
    // The checksum is the ones' complement of the low byte of the sum of count, address and data,
    // so the full sum ends in 0xFF: "S1030000FC" sums 03 + 00 + 00 + FC = FF.
    if ((sum & 0xff) != 0xff) {
        error = "checksum error";
        return false;
    }
    for (int i = 0; i < addressSize; ++i)
        r.address = (r.address << 8) | bytes[static_cast<std::size_t>(i)];
    // The data lies between the address and the final checksum byte.
    r.data.assign(bytes.begin() + addressSize, bytes.end() - 1);
    out = std::move(r);
    return true;
}

std::string SRecord::line() const
{
    const int addressSize = addressBytes(type);
    if (addressSize < 0 || data.size() + static_cast<std::size_t>(addressSize) + 1 > 255)
        return {};
    std::vector<std::uint8_t> bytes;
    bytes.push_back(static_cast<std::uint8_t>(data.size() + static_cast<std::size_t>(addressSize) + 1));
    // The address is written most significant byte first, and only its low addressSize bytes are
    // kept.
    for (int i = addressSize - 1; i >= 0; --i)
        bytes.push_back(static_cast<std::uint8_t>(address >> (8 * i)));
    bytes.insert(bytes.end(), data.begin(), data.end());
    unsigned sum = 0;
    for (std::uint8_t b : bytes)
        sum += b;
    bytes.push_back(static_cast<std::uint8_t>(~sum & 0xff));
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string text = {'S', static_cast<char>('0' + type)};
    for (std::uint8_t b : bytes) {
        text += kHex[b >> 4];
        text += kHex[b & 15];
    }
    return text;
}

}  // namespace r41
