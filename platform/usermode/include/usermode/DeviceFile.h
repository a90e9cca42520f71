#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "usermode/DeviceTransport.h"
#include "usermode/Event.h"
#include "usermode/Win32Error.h"

namespace usermode {

// Access rights and share modes of an open, with their Win32 values.
inline constexpr uint32_t kGenericRead = 0x80000000;
inline constexpr uint32_t kGenericWrite = 0x40000000;
inline constexpr uint32_t kShareNone = 0;
inline constexpr uint32_t kShareRead = 1;
inline constexpr uint32_t kShareWrite = 2;

// The result of a device call: ok with the byte count, or the Win32 error
// (error::IoPending for an overlapped request that is under way).
struct IoResult {
    bool ok = false;
    uint32_t bytes = 0;
    uint32_t error = error::Success;
};

namespace detail {
struct PendingRequest;
struct HandleState;
}  // namespace detail

// The record of one overlapped request, like the Win32 OVERLAPPED structure.
// Issuing a request resets the event and signals it when the request completes.
// The record and the caller's output buffer must stay alive until the request has
// completed; the event may be dropped earlier (Event is a shared handle).
class Overlapped {
public:
    Overlapped() = default;
    explicit Overlapped(Event completionEvent) : event(std::move(completionEvent)) {}

    Event event;
    // Set by the caller for a control request that reads the instrument's data
    // and may wait for it as long as the caller lets it: the caller cancels it
    // when it no longer wants it. Every other control request is one the device
    // answers at once; through the device host it fails (error::SemTimeout) when
    // the host does not answer it in time, as does a read's cancel
    // (DeviceHostTransport.h). Plain reads always wait for data.
    bool waitsForData = false;

private:
    friend class DeviceFile;
    std::shared_ptr<detail::PendingRequest> request_;
};

// An open device, like a Win32 file handle opened on "\\.\<name>".
//
// Every member may be called from any thread, and several threads may issue
// requests on one handle at once. close() runs the driver's cleanup at once and its
// close after the last request has ended; it does not wait for pending requests,
// which the driver's cleanup ends (a read waiting for data included). When nothing
// is pending the close has run when close() returns, so another open can take the
// device at once.
// After close, requests fail with error::InvalidHandle, and completions that arrive
// later no longer write into the callers' buffers.
//
// A byte count is never more than the caller got: for a request with output room
// (a control request with an output buffer, a read) at most the bytes copied into
// that buffer, so 0 for a failure or a completion after close; for one without (a
// write, a per-pipe write code) at most the bytes it sent. A completion that
// claims more than that room has broken the protocol: the request fails, copies
// nothing and counts 0, with the status its channel gives
// (DeviceChannel::countPastRoom: the device host is given up, DeviceHostTransport.h).
class DeviceFile {
public:
    DeviceFile() = default;  // the invalid handle
    DeviceFile(DeviceFile&&) noexcept;
    DeviceFile& operator=(DeviceFile&&) noexcept;
    DeviceFile(const DeviceFile&) = delete;
    DeviceFile& operator=(const DeviceFile&) = delete;
    ~DeviceFile();  // closes

    // Opens "\\.\<name>" through the current transport (deviceTransport()). On
    // failure the handle is invalid and *error (when given) holds the Win32 error:
    // FileNotFound for a path of another form or a device that does not exist,
    // SharingViolation when the driver's open rule refuses the share mode.
    static DeviceFile open(std::string_view path, uint32_t access, uint32_t shareMode,
                           uint32_t* error = nullptr);
    // The same through a chosen transport.
    static DeviceFile open(DeviceTransport& transport, std::string_view path, uint32_t access,
                           uint32_t shareMode, uint32_t* error = nullptr);

    bool isValid() const;

    // Synchronous device I/O control: returns when the request has completed. It
    // is a request the device answers at once (see Overlapped::waitsForData); a
    // read that waits for data is issued overlapped.
    IoResult control(uint32_t code, const void* input, uint32_t inputLength, void* output,
                     uint32_t outputLength);

    // Overlapped device I/O control. Completed at once: ok, with the byte count (the
    // event is signalled too). Under way: !ok with error::IoPending; the event is
    // signalled at completion and result() fetches the outcome. Any other error: the
    // request failed at once.
    IoResult control(uint32_t code, const void* input, uint32_t inputLength, void* output,
                     uint32_t outputLength, Overlapped& overlapped);

    // Plain reads and writes (ReadFile, WriteFile) on the pipes the driver has
    // selected. The driver works on the caller's buffer in place: the whole buffer
    // goes to it (a read's may carry input, as an isochronous read's header does)
    // and a read's comes back whole; the byte count is what the driver reports,
    // within the length (above).
    // Synchronous and overlapped forms, as for control().
    IoResult read(void* buffer, uint32_t length);
    IoResult read(void* buffer, uint32_t length, Overlapped& overlapped);
    IoResult write(const void* data, uint32_t length);
    IoResult write(const void* data, uint32_t length, Overlapped& overlapped);

    // The outcome of the last request issued with this record. Without waiting, a
    // request still under way gives error::IoIncomplete.
    IoResult result(Overlapped& overlapped, bool wait);

    // Cancels the requests the calling thread issued on this handle and that are
    // still under way; each still completes, with the status its driver gives a
    // cancelled request (or its result when it finished first). False when the
    // handle is invalid.
    bool cancel();

    void close();

private:
    enum class Kind { Control, Read, Write };
    IoResult issue(Kind kind, uint32_t code, const void* input, uint32_t inputLength, void* output,
                   uint32_t outputLength, Overlapped& overlapped);
    IoResult wait(IoResult issued, Overlapped& overlapped);
    explicit DeviceFile(std::shared_ptr<detail::HandleState> state);
    std::shared_ptr<detail::HandleState> state_;
};

}  // namespace usermode
