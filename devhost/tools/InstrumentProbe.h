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
// number. Empty when it cannot be opened or does not answer.
std::optional<InstrumentInfo> probeInstrument(int instance);

// Every instrument from instance 0 up to lastInstance.
std::vector<InstrumentInfo> listInstruments(int lastInstance = 127);

// Writes the text on an OUT pipe and reads from an IN pipe until as many bytes came
// back or the time-out passed. False with a message on failure.
bool echoThrough(int instance, int outPipe, int inPipe, const std::string& text, std::string& received,
                 std::string& error, std::chrono::milliseconds timeout = std::chrono::seconds(5));

}  // namespace devhost
