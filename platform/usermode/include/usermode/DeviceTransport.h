#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace usermode {

// How a completed request comes back from a transport: its status (a kernel status
// value, see Win32Error.h), its information (the byte count: for a request with
// output room, a control request or a read, the output bytes; for one without, a
// write or a per-pipe write code, the bytes sent) and the output bytes themselves,
// valid only during the call. The device side's count is its claim: the
// device-file facade gives its caller no more than it copied or sent
// (DeviceChannel::countPastRoom).
struct Completion {
    uint32_t status = 0;
    uint32_t information = 0;
    std::span<const uint8_t> output;
};
using CompletionHandler = std::function<void(const Completion&)>;

// One open handle as a transport sees it. The device-file facade guarantees the
// order of calls: any number of submit/read/write/cancel, then cleanup once, then
// close once after the last request has completed. submit, read, write, cancel and
// cleanup may be called from several threads at once.
class DeviceChannel {
public:
    static constexpr uint32_t kNoPlainTransfers = 0xC0000010;  // an invalid-device-request status
    static constexpr uint32_t kIoDeviceError = 0xC0000185;     // an I/O device error status

    virtual ~DeviceChannel() = default;

    // Sends one device I/O control request. `done` runs exactly once, on any thread,
    // possibly before submit returns (a request that completes at once). The input
    // bytes are copied before submit returns; the output length is the caller's
    // output room. `tag` names the request for cancel; it is unique on the channel.
    // `waitsForData` marks a read of the instrument's data, which may wait for it
    // as long as its caller lets it (the caller cancels it when it no longer wants
    // it); every other request is one the device answers at once. A transport that
    // bounds its waits (the device host's) bounds the others, and a read's cancel;
    // the rest ignore it.
    virtual void submit(uint64_t tag, uint32_t code, std::span<const uint8_t> input,
                        uint32_t outputLength, bool waitsForData, CompletionHandler done) = 0;
    // Sends a plain read (ReadFile) or write (WriteFile). The buffer is the caller's
    // (its size is the request's length; a read's may carry input, as an
    // isochronous read's header does). A read completes with the whole buffer as
    // the driver left it as output, a write with none; information is the byte
    // count. `done` runs as for submit. A plain read waits for data, a write is
    // answered at once (as `waitsForData` above). A transport without plain reads
    // and writes refuses them.
    virtual void read(uint64_t tag, std::span<const uint8_t> buffer, CompletionHandler done)
    {
        (void)tag;
        (void)buffer;
        done(Completion{kNoPlainTransfers, 0, {}});
    }
    virtual void write(uint64_t tag, std::span<const uint8_t> data, CompletionHandler done)
    {
        (void)tag;
        (void)data;
        done(Completion{kNoPlainTransfers, 0, {}});
    }
    // Asks for the request to be cancelled; it still completes through its handler
    // (cancelled, or with its result when it finished first).
    virtual void cancel(uint64_t tag) = 0;
    // The handle was closed by its owner: the driver's cleanup runs at once.
    virtual void cleanup() = 0;
    // The last request has ended after cleanup: the driver's close runs.
    virtual void close() = 0;
    // A completion claimed more bytes than its request had room for (its output
    // length; for a request without output room, a write, its input length): the
    // device side broke the protocol. Returns the status the request fails with;
    // it copies nothing and its count is 0. Called by the device-file facade
    // before it completes the request, outside its locks, on the thread the
    // completion came on. By default the request fails as a device error.
    virtual uint32_t countPastRoom(uint64_t tag, uint32_t claimed, uint32_t room)
    {
        (void)tag;
        (void)claimed;
        (void)room;
        return kIoDeviceError;
    }
};

// Where device names lead. open() receives the name after the "\\.\" prefix (for
// example "Quillon0"), the access mask and the share mode, and returns a status
// with a channel on success.
struct OpenOutcome {
    uint32_t status = 0;
    std::shared_ptr<DeviceChannel> channel;
};

class DeviceTransport {
public:
    virtual ~DeviceTransport() = default;
    virtual OpenOutcome open(std::string_view name, uint32_t access, uint32_t shareMode) = 0;
    // Why the devices' side serves no device, as it says it: one sentence each (a
    // device it found and could not start, with the remedy), or none when it gives
    // no reason or cannot be asked.
    virtual std::vector<std::string> unservedReasons() { return {}; }
    // Why the devices' side is left alone for now: a device host that did not
    // answer in time, which is not asked again for a while (DeviceHostTransport.h);
    // empty otherwise. Said without asking anything.
    virtual std::string silence() { return {}; }
};

// The transport used by DeviceFile::open. By default the device host's socket
// (DeviceHostTransport with its default path); tests install an in-process kernel
// or a fake. Setting nullptr restores the default. Handles already open keep the
// transport they were opened on.
void setDeviceTransport(std::shared_ptr<DeviceTransport> transport);
std::shared_ptr<DeviceTransport> deviceTransport();

}  // namespace usermode
