#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace devhost {

// What r41-devctl asks the instruments through the device-file facade (the
// transport in force: the device host's socket by default).
struct InstrumentInfo {
    int instance = -1;
    uint16_t vendorId = 0;
    uint16_t productId = 0;
    std::optional<std::string> serial;  // none: the device has no serial-number string
};

// Opens \\.\Quillon<instance> shared and reads its device descriptor and serial
// number. Empty when it cannot be opened or does not answer; `noAnswer`, when
// given, then holds the reason when the device host did not answer in time.
std::optional<InstrumentInfo> probeInstrument(int instance, std::string* noAnswer = nullptr);

// Every instrument from instance 0 up to lastInstance. A device host that does not
// answer in time ends the list: `noAnswer`, when given, holds the reason.
std::vector<InstrumentInfo> listInstruments(int lastInstance = 127, std::string* noAnswer = nullptr);

// Writes the text on an OUT pipe and reads from an IN pipe until as many bytes came
// back or the time-out passed. False with a message on failure; when the device
// host did not answer in time, the message is the reason it gives.
bool echoThrough(int instance, int outPipe, int inPipe, const std::string& text, std::string& received,
                 std::string& error, std::chrono::milliseconds timeout = std::chrono::seconds(5));

// A plain read (ReadFile) of at most `length` bytes on the pipe the driver reads
// by default, waiting at most `timeout` (the read is then cancelled). The handle is
// held open while the read waits. False with a message on failure.
bool readDefaultPipe(int instance, uint32_t length, std::chrono::milliseconds timeout, std::string& received,
                     std::string& error);

// A plain write (WriteFile) of the text on the pipe the driver writes by default;
// `sent` is the driver's byte count.
bool writeDefaultPipe(int instance, const std::string& text, uint32_t& sent, std::string& error);

}  // namespace devhost
