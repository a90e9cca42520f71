#include "SRecord.h"

#include <charconv>

namespace sim {

namespace {

bool hexByte(std::string_view text, size_t at, uint8_t& value)
{
    if (at + 2 > text.size()) {
        return false;
    }
    unsigned v = 0;
    auto [ptr, ec] = std::from_chars(text.data() + at, text.data() + at + 2, v, 16);
    if (ec != std::errc() || ptr != text.data() + at + 2) {
        return false;
    }
    value = static_cast<uint8_t>(v);
    return true;
}

int addressBytes(int type)
{
    switch (type) {
    case 0: case 1: case 5: case 9: return 2;
    case 2: case 6: case 8: return 3;
    case 3: case 7: return 4;
    default: return -1;
    }
}

}  // namespace

bool SRecord::parse(std::string_view line, SRecord& out, std::string& error)
{
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n' || line.back() == ' ')) {
        line.remove_suffix(1);
    }
    if (line.size() < 4 || line[0] != 'S' || line[1] < '0' || line[1] > '9') {
        error = "not an S-record";
        return false;
    }
    SRecord r;
    r.type = line[1] - '0';
    int addressSize = addressBytes(r.type);
    uint8_t count = 0;
    if (addressSize < 0 || !hexByte(line, 2, count) || line.size() != 4u + 2u * count ||
        count < addressSize + 1) {
        error = "bad length";
        return false;
    }
    std::vector<uint8_t> bytes(count);
    unsigned sum = count;
    for (size_t i = 0; i < count; ++i) {
        if (!hexByte(line, 4 + 2 * i, bytes[i])) {
            error = "bad hex digit";
            return false;
        }
        sum += bytes[i];
    }
    if ((sum & 0xff) != 0xff) {
        error = "checksum error";
        return false;
    }
    for (int i = 0; i < addressSize; ++i) {
        r.address = (r.address << 8) | bytes[i];
    }
    r.data.assign(bytes.begin() + addressSize, bytes.end() - 1);
    out = std::move(r);
    return true;
}

bool SRecordLoader::add(std::string_view line, std::string& error)
{
    SRecord record;
    if (!SRecord::parse(line, record, error)) {
        return false;
    }
    ++records_;
    if (record.isHeader()) {
        header_.assign(record.data.begin(), record.data.end());
    } else if (record.isData()) {
        dataBytes_ += static_cast<long>(record.data.size());
    } else if (record.isEnd()) {
        complete_ = true;
    }
    return true;
}

}  // namespace sim
