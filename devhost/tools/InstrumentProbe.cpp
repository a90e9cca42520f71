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

// Opens an instance for a transfer; false with a message when it cannot.
bool openForTransfer(int instance, DeviceFile& file, std::string& error)
{
    uint32_t openError = 0;
    file = openInstance(instance, &openError);
    if (!file.isValid())
        error = "cannot open instance " + std::to_string(instance) + " (error " + std::to_string(openError) + ")";
    return file.isValid();
}

// Waits for an overlapped request up to the deadline; cancels it when the time is up.
IoResult finish(DeviceFile& file, Overlapped& request, IoResult issued, std::chrono::steady_clock::time_point deadline,
                bool& timedOut)
{
    timedOut = false;
    if (issued.ok || issued.error != error::IoPending)
        return issued;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (!request.event.wait(std::max(left, std::chrono::milliseconds(0)))) {
        file.cancel();
        file.result(request, true);
        timedOut = true;
        return {false, 0, error::OperationAborted};
    }
    return file.result(request, false);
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
    DeviceFile file;
    if (!openForTransfer(instance, file, error))
        return false;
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
        bool timedOut = false;
        const IoResult r = finish(file, read,
                                  file.control(sarnic::IOCTL_QUILLON_READ_PIPE(inPipe), nullptr, 0, buffer.data(),
                                               buffer.size(), read),
                                  deadline, timedOut);
        if (timedOut) {
            error = "no answer within the time-out";
            return false;
        }
        if (!r.ok) {
            error = "read failed (error " + std::to_string(r.error) + ")";
            return false;
        }
        received.append(buffer.data(), r.bytes);
    }
    return true;
}

bool readDefaultPipe(int instance, uint32_t length, std::chrono::milliseconds timeout, std::string& received,
                     std::string& error)
{
    received.clear();
    DeviceFile file;
    if (!openForTransfer(instance, file, error))
        return false;
    std::string buffer(length, '\0');
    Overlapped read{Event(Event::Reset::Manual)};
    bool timedOut = false;
    const IoResult r = finish(file, read, file.read(buffer.data(), length, read),
                              std::chrono::steady_clock::now() + timeout, timedOut);
    if (timedOut) {
        error = "nothing to read within the time-out";
        return false;
    }
    if (!r.ok) {
        error = "read failed (error " + std::to_string(r.error) + ")";
        return false;
    }
    received.assign(buffer.data(), std::min<size_t>(r.bytes, buffer.size()));
    return true;
}

bool writeDefaultPipe(int instance, const std::string& text, uint32_t& sent, std::string& error)
{
    sent = 0;
    DeviceFile file;
    if (!openForTransfer(instance, file, error))
        return false;
    const IoResult r = file.write(text.data(), static_cast<uint32_t>(text.size()));
    if (!r.ok) {
        error = "write failed (error " + std::to_string(r.error) + ")";
        return false;
    }
    sent = r.bytes;
    return true;
}

}  // namespace devhost
