#include "InstrumentProbe.h"

#include <algorithm>
#include <array>

#include "sarnic/IoControl.h"
#include "usermode/DeviceFile.h"
#include "usermode/DeviceTransport.h"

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

// The device host's reason when a request failed for its not answering in time
// (it is then left alone, DeviceTransport::silence); empty otherwise.
std::string unanswered(uint32_t code)
{
    return code == error::SemTimeout ? deviceTransport()->silence() : std::string();
}

// What a failed request says: the device host's reason when it did not answer in
// time, else `what` with the error code.
std::string failure(const std::string& what, uint32_t code)
{
    if (std::string reason = unanswered(code); !reason.empty())
        return reason;
    return what + " (error " + std::to_string(code) + ")";
}

// Opens an instance for a transfer; false with a message when it cannot.
bool openForTransfer(int instance, DeviceFile& file, std::string& error)
{
    uint32_t openError = 0;
    file = openInstance(instance, &openError);
    if (!file.isValid())
        error = failure("cannot open instance " + std::to_string(instance), openError);
    return file.isValid();
}

// Waits for an overlapped request up to the deadline; cancels it when the time is
// up (timedOut), unless the cancel was not answered in time either: that result
// is given.
IoResult finish(DeviceFile& file, Overlapped& request, IoResult issued, std::chrono::steady_clock::time_point deadline,
                bool& timedOut)
{
    timedOut = false;
    if (issued.ok || issued.error != error::IoPending)
        return issued;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (!request.event.wait(std::max(left, std::chrono::milliseconds(0)))) {
        file.cancel();
        const IoResult cancelled = file.result(request, true);
        if (cancelled.error == error::SemTimeout)
            return cancelled;
        timedOut = true;
        return {false, 0, error::OperationAborted};
    }
    return file.result(request, false);
}

// The serial-number string: UTF-16 text, one byte per character kept (the
// instruments' serial numbers are ASCII). None, with the error, when it cannot
// be read.
std::optional<std::string> readString(DeviceFile& file, uint8_t index, uint32_t& error)
{
    std::array<uint8_t, 8> input{};
    input[0] = kEnglish & 0xFF;
    input[1] = kEnglish >> 8;
    input[4] = index;
    std::array<char, 256> text{};
    const IoResult r = file.control(sarnic::IOCTL_QUILLON_GET_STRING_DESCRIPTOR, input.data(), input.size(),
                                    text.data(), text.size());
    error = r.error;
    if (!r.ok)
        return std::nullopt;
    std::string serial;
    for (uint32_t i = 0; i + 1 < r.bytes; i += 2)
        serial.push_back(text[i]);
    return serial;
}

}  // namespace

std::optional<InstrumentInfo> probeInstrument(int instance, std::string* noAnswer)
{
    // A failed request ends the probe; one the host did not answer in time gives
    // the reason.
    auto failed = [&](uint32_t code) -> std::optional<InstrumentInfo> {
        if (noAnswer)
            *noAnswer = unanswered(code);
        return std::nullopt;
    };
    uint32_t openError = 0;
    DeviceFile file = openInstance(instance, &openError);
    if (!file.isValid())
        return failed(openError);
    std::array<uint8_t, 18> descriptor{};
    const IoResult r = file.control(sarnic::IOCTL_QUILLON_GET_DEVICE_DESCRIPTOR, nullptr, 0, descriptor.data(),
                                    descriptor.size());
    if (!r.ok || r.bytes < descriptor.size())
        return failed(r.error);
    InstrumentInfo info;
    info.instance = instance;
    info.vendorId = static_cast<uint16_t>(descriptor[8] | descriptor[9] << 8);
    info.productId = static_cast<uint16_t>(descriptor[10] | descriptor[11] << 8);
    if (const uint8_t serialIndex = descriptor[16]) {
        uint32_t stringError = 0;
        info.serial = readString(file, serialIndex, stringError);
        if (stringError == error::SemTimeout)
            return failed(stringError);
    }
    return info;
}

std::vector<InstrumentInfo> listInstruments(int lastInstance, std::string* noAnswer)
{
    std::vector<InstrumentInfo> found;
    std::string unanswered;
    for (int instance = 0; instance <= lastInstance && unanswered.empty(); ++instance)
        if (std::optional<InstrumentInfo> info = probeInstrument(instance, &unanswered))
            found.push_back(*info);
    if (noAnswer)
        *noAnswer = unanswered;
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
        error = failure("write failed", written.error);
        return false;
    }

    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::array<char, 4096> buffer{};
    while (received.size() < text.size()) {
        Overlapped read{Event(Event::Reset::Manual)};
        read.waitsForData = true;  // until the time-out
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
            error = failure("read failed", r.error);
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
        error = failure("read failed", r.error);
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
        error = failure("write failed", r.error);
        return false;
    }
    sent = r.bytes;
    return true;
}

}  // namespace devhost
