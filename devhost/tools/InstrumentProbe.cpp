#include "InstrumentProbe.h"

#include <algorithm>
#include <array>

#include "sarnic/IoControl.h"
#include "usermode/DeviceFile.h"

namespace devhost {

using namespace usermode;

namespace {

constexpr uint32_t kReadWrite = kGenericRead | kGenericWrite;
constexpr uint32_t kShared = kShareRead | kShareWrite;
constexpr uint16_t kEnglish = 0x0409;

DeviceFile openInstance(int instance, uint32_t* error)
{
    return DeviceFile::open("\\\\.\\Quillon" + std::to_string(instance), kReadWrite, kShared, error);
}

// The serial-number string: UTF-16 text, one byte per character kept (the
// instruments' serial numbers are ASCII).
std::optional<std::string> readString(DeviceFile& file, uint8_t index)
{
    std::array<uint8_t, 8> input{};
    input[0] = kEnglish & 0xFF;
    input[1] = kEnglish >> 8;
    input[4] = index;
    std::array<char, 256> text{};
    const IoResult r = file.control(sarnic::IOCTL_QUILLON_GET_STRING_DESCRIPTOR, input.data(), input.size(),
                                    text.data(), text.size());
    if (!r.ok)
        return std::nullopt;
    std::string serial;
    for (uint32_t i = 0; i + 1 < r.bytes; i += 2)
        serial.push_back(text[i]);
    return serial;
}

}  // namespace

std::optional<InstrumentInfo> probeInstrument(int instance)
{
    DeviceFile file = openInstance(instance, nullptr);
    if (!file.isValid())
        return std::nullopt;
    std::array<uint8_t, 18> descriptor{};
    const IoResult r = file.control(sarnic::IOCTL_QUILLON_GET_DEVICE_DESCRIPTOR, nullptr, 0, descriptor.data(),
                                    descriptor.size());
    if (!r.ok || r.bytes < descriptor.size())
        return std::nullopt;
    InstrumentInfo info;
    info.instance = instance;
    info.vendorId = static_cast<uint16_t>(descriptor[8] | descriptor[9] << 8);
    info.productId = static_cast<uint16_t>(descriptor[10] | descriptor[11] << 8);
    if (const uint8_t serialIndex = descriptor[16])
        info.serial = readString(file, serialIndex);
    return info;
}

std::vector<InstrumentInfo> listInstruments(int lastInstance)
{
    std::vector<InstrumentInfo> found;
    for (int instance = 0; instance <= lastInstance; ++instance)
        if (std::optional<InstrumentInfo> info = probeInstrument(instance))
            found.push_back(*info);
    return found;
}

bool echoThrough(int instance, int outPipe, int inPipe, const std::string& text, std::string& received,
                 std::string& error, std::chrono::milliseconds timeout)
{
    received.clear();
    uint32_t openError = 0;
    DeviceFile file = openInstance(instance, &openError);
    if (!file.isValid()) {
        error = "cannot open instance " + std::to_string(instance) + " (error " + std::to_string(openError) + ")";
        return false;
    }
    const IoResult written =
        file.control(sarnic::IOCTL_QUILLON_WRITE_PIPE(outPipe), text.data(), static_cast<uint32_t>(text.size()), nullptr, 0);
    if (!written.ok) {
        error = "write failed (error " + std::to_string(written.error) + ")";
        return false;
    }

    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::array<char, 4096> buffer{};
    while (received.size() < text.size()) {
        Overlapped read{Event(Event::Reset::Manual)};
        IoResult r = file.control(sarnic::IOCTL_QUILLON_READ_PIPE(inPipe), nullptr, 0, buffer.data(),
                                  buffer.size(), read);
        if (!r.ok && r.error == error::IoPending) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (!read.event.wait(std::max(left, std::chrono::milliseconds(0)))) {
                file.cancel();
                file.result(read, true);
                error = "no answer within the time-out";
                return false;
            }
            r = file.result(read, false);
        }
        if (!r.ok) {
            error = "read failed (error " + std::to_string(r.error) + ")";
            return false;
        }
        received.append(buffer.data(), r.bytes);
    }
    return true;
}

}  // namespace devhost
