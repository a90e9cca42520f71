#include "DeviceRecordReader.h"

#include "DeviceLink.h"
#include "DeviceStream.h"

#include "common/NumberText.h"

#include <algorithm>
#include <cmath>

namespace {

// Reads per DataReceived event before the event is left to come again, so a
// steady stream still lets the window draw between bursts.
constexpr int kReadsPerEvent = 8;

bool IsRecordLine(std::string_view line)
{
    return line.size() == DeviceRecordReader::RecordLength && line[DeviceRecordReader::RecordLength - 2] == '\r' &&
           line[1] == ':' && line[0] != ':';
}

}  // namespace

// Handles one line and tells how many characters it used.
std::size_t DeviceRecordReader::HandleLine(std::string_view line, const ProcessRecord& processRecord)
{
    // A record takes its whole line; a line that is not one takes its CR, and
    // the LF after it. Worked out first: the handler may start a new link,
    // which empties the received text the line stands in.
    const std::size_t used = IsRecordLine(line) || line.back() == '\n' ? line.size() : line.size() - 1;
    record_.assign(line);
    try {
        processRecord(static_cast<std::int32_t>(line.size()));
    } catch (const std::exception&) {
        // A record that cannot be read or handled is dropped; the next goes on.
    }
    return used;
}

// Every whole line at the front of the received text, in order. A line is
// whole once the character after its CR has arrived.
void DeviceRecordReader::HandleWholeLines(const ProcessRecord& processRecord)
{
    const std::uint64_t resets = receiveResets_;
    std::size_t start = 0;
    for (;;) {
        const std::size_t cr = receive_.find('\r', start);
        if (cr == std::string::npos || cr + 1 >= receive_.size())
            break;
        start += HandleLine(std::string_view(receive_).substr(start, cr - start + 2), processRecord);
        if (receiveResets_ != resets)
            return;  // a handler started a new link: what was read belongs to the old one
    }
    receive_.erase(0, start);
    // A part of a line longer than any record will never become one.
    if (receive_.size() > static_cast<std::size_t>(ReceiveBufferLength))
        receive_.clear();
}

void DeviceRecordReader::ClearReceiveBuffer()
{
    receive_.clear();
    ++receiveResets_;
}

void DeviceRecordReader::ReadDeviceStream(DeviceLink& link, DeviceStream& input, const ProcessRecord& processRecord)
{
    input.DisableDataReceived();
    try {
        std::string chunk;
        for (int reads = 0; reads < kReadsPerEvent; ++reads) {
            const std::int32_t count = std::min(input.Available(), static_cast<std::int32_t>(ReadChunk));
            if (count <= 0)
                break;
            const std::int32_t moved = input.ReadString(chunk, count);
            if (moved <= 0)
                break;
            receive_.append(chunk, 0, static_cast<std::size_t>(moved));
            HandleWholeLines(processRecord);
        }
    } catch (const std::exception&) {
        // Contained here: the next event reads on.
    }
    link.EnableDataReceived();
}

bool DeviceRecordReader::IsRecord(std::int32_t length) const
{
    return length >= 0 && IsRecordLine(std::string_view(record_).substr(0, static_cast<std::size_t>(length)));
}

std::int32_t DeviceRecordReader::GetRecordInteger(int position, int width) const
{
    const std::string_view field = std::string_view(record_).substr(static_cast<std::size_t>(position - 1),
                                                                     static_cast<std::size_t>(width));
    if (field == "A")
        return 10;
    if (const auto number = r41::parseNumber(field))
        if (const auto whole = r41::toInt32(*number))
            return *whole;
    throw RecordFailure("record field is not a whole number");
}

double DeviceRecordReader::GetRecordNumber(int position) const
{
    const double value =
        r41::leadingDecimalNumber(std::string_view(record_).substr(static_cast<std::size_t>(position - 1), 13));
    if (!std::isfinite(value))
        throw RecordFailure("record number is beyond the range of a double");
    return value;
}

QString DeviceRecordReader::GetRecordText() const
{
    const std::string_view text = std::string_view(record_).substr(4, 61);
    const std::size_t first = text.find_first_not_of(' ');
    if (first == std::string_view::npos)
        return QString();
    const std::size_t last = text.find_last_not_of(' ');
    const std::string_view trimmed = text.substr(first, last - first + 1);
    return QString::fromLatin1(trimmed.data(), static_cast<qsizetype>(trimmed.size()));
}

std::int16_t DeviceRecordReader::RecordInt16(double value)
{
    if (const auto whole = r41::toInt16(value))
        return *whole;
    throw RecordFailure("record value does not fit 16 bits");
}

std::int32_t DeviceRecordReader::RecordInt32(double value)
{
    if (const auto whole = r41::toInt32(value))
        return *whole;
    throw RecordFailure("record value does not fit 32 bits");
}
