#pragma once

#include <QString>

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>

class DeviceLink;
class DeviceStream;

// A record whose whole-number field is not a number: the record is dropped.
class RecordFailure : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The receiving side of the instrument link that the programs share: the
// reader that cuts the stream into lines, the acceptance rule for
// DeviceRecords and the field readers the record handlers use.
//
// Text after the last CR of a read waits for the next read, so a record split
// across transfers is handled once it is whole. A line that is not a record is
// dropped alone (with a following LF), and a record whose handling fails is
// dropped without taking the rest of the read with it.
class DeviceRecordReader {
public:
    static constexpr int RecordLength = 67;       // letter to the character after the CR
    static constexpr int ReadChunk = 31199;       // characters taken by one read
    static constexpr int ReceiveBufferLength = 31200;

    // The program's handling of the line at the front (length = CR position +
    // 1): it accepts the line with IsRecord and reads its fields here. An
    // exception drops the line; the next one goes on.
    using ProcessRecord = std::function<void(std::int32_t length)>;

    // One DataReceived event: disarms the notification, drains the receive
    // queue and hands every whole line to processRecord in order, then arms
    // the notification again.
    void ReadDeviceStream(DeviceLink& link, DeviceStream& input, const ProcessRecord& processRecord);

    // Makes a text the line at the front, as if it had arrived (tests, and a
    // program's handling of one record text).
    void SetRecord(std::string_view record) { record_.assign(record); }
    // The line at the front is a record: length 67 (its CR the 66th
    // character) and its first ":" at position 2.
    bool IsRecord(std::int32_t length) const;
    const std::string& Record() const { return record_; }

    // The fields of the line at the front, positions counted from 1.
    // A whole number: "A" reads 10, else a strict conversion (a fraction
    // rounds to even); anything else throws RecordFailure.
    std::int32_t GetRecordInteger(int position, int width) const;
    // The 13-character decimal number field at a position (blanks ignored,
    // text that is not a number reads 0). A number beyond the range of a
    // double ("1E309") throws RecordFailure.
    double GetRecordNumber(int position) const;
    // Characters 5 to 65 without the blanks at both ends.
    QString GetRecordText() const;

    // A Double field as a 16-bit or 32-bit whole number (nearest, ties to
    // even); a value out of range throws RecordFailure.
    static std::int16_t RecordInt16(double value);
    static std::int32_t RecordInt32(double value);

    // The received text not yet handled (a part of a line).
    const std::string& PendingText() const { return receive_; }
    // Forgets a part of a line left from an earlier link; a read in progress
    // handles nothing more of what it read.
    void ClearReceiveBuffer();

private:
    std::size_t HandleLine(std::string_view line, const ProcessRecord& processRecord);
    void HandleWholeLines(const ProcessRecord& processRecord);

    std::string receive_;   // received text not handled yet
    std::string record_;    // the line whose handler runs
    std::uint64_t receiveResets_ = 0;
};
