#pragma once
// The user side of the I/O manager: what a user-mode device-file facade calls.
//
// Names: a device is opened by its symbolic link name in the kernel's name space,
// for example u"\\DosDevices\\Quillon3" (the facade turns "\\.\Quillon3" into it).
//
// Threads: every member may be called from any thread at passive level. Callbacks
// run on the I/O manager's completion thread, one at a time, in completion order,
// never inline in the call that issued the request and never with a kernel lock
// held; a callback may call UserIo again (issue, cancel, close).
//
// Status codes: results are NTSTATUS values (kernel/Wdm.h). win32Error() maps them
// to the Win32-style error codes the facade reports (the facade calls it).

#include "kernel/Wdm.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

namespace kernel {

class IoManager;

using HandleId = std::uint64_t;
constexpr HandleId kInvalidHandle = 0;

// Share and access bits the caller passes through (Win32 values).
constexpr std::uint32_t kShareNone = 0;
constexpr std::uint32_t kShareRead = 1;
constexpr std::uint32_t kShareWrite = 2;
constexpr std::uint32_t kGenericRead = 0x80000000u;
constexpr std::uint32_t kGenericWrite = 0x40000000u;

struct OpenResult {
    NTSTATUS status = STATUS_UNSUCCESSFUL;
    HandleId handle = kInvalidHandle;  // valid only when status succeeded
};

// status: the request's final status; output: the bytes copied back (at most the
// output length asked for); information: the request's byte count as the driver
// set it, which is what the caller reports as "bytes returned" (for a write
// request with no output it is the number of bytes sent, while output is empty).
using IoCompletion = std::function<void(NTSTATUS status, std::vector<std::uint8_t> output)>;
using IoCompletionWithCount =
    std::function<void(NTSTATUS status, std::vector<std::uint8_t> output, std::size_t information)>;
using OpenCompletion = std::function<void(OpenResult)>;
using OpenTicket = std::uint64_t;
// A caller's name for a request, for cancelling it alone (see cancel(handle, tag)).
using RequestTag = std::uint64_t;

class UserIo {
public:
    explicit UserIo(IoManager& io);

    // Opens the device the symbolic link names: a create request goes to the top of
    // its device stack. Blocks until the driver completes the open (a driver may hold
    // it, for example while the device is stopping). Unknown name:
    // STATUS_OBJECT_NAME_NOT_FOUND. The blocking forms wait for the completion
    // thread: never call them from a completion callback.
    OpenResult open(std::u16string_view linkName, std::uint32_t desiredAccess, std::uint32_t shareAccess);
    // The same without blocking: done runs once on the completion thread. The
    // ticket names the open for cancelOpen() until done has run.
    OpenTicket beginOpen(std::u16string_view linkName, std::uint32_t desiredAccess, std::uint32_t shareAccess,
                         OpenCompletion done);
    // Asks for the cancellation of an open that has not completed (one the driver
    // holds, for example). Unknown or completed ticket: STATUS_INVALID_HANDLE.
    NTSTATUS cancelOpen(OpenTicket ticket);

    // Sends a buffered device I/O control request (METHOD_BUFFERED: the input is
    // copied in, up to outputLength bytes are copied back). done runs exactly once.
    // An unknown or closing handle completes with STATUS_INVALID_HANDLE.
    void deviceIoControl(HandleId handle, std::uint32_t code, std::span<const std::uint8_t> input,
                         std::uint32_t outputLength, IoCompletion done);
    void deviceIoControl(HandleId handle, std::uint32_t code, std::span<const std::uint8_t> input,
                         std::uint32_t outputLength, IoCompletionWithCount done);
    // The same with a tag of the caller's choosing, so that cancel(handle, tag) can
    // end this request without touching the handle's other requests (a thread
    // cancelling its own read while another thread's write goes on).
    void deviceIoControl(HandleId handle, RequestTag tag, std::uint32_t code, std::span<const std::uint8_t> input,
                         std::uint32_t outputLength, IoCompletionWithCount done);
    // Plain reads and writes (ReadFile, WriteFile). The buffer is the caller's: its
    // size is the request's length, and for a device that does direct I/O the
    // driver reads or writes it in place (a read's buffer can carry input too, as
    // an isochronous read's header does). done gets a read's whole buffer as the
    // driver left it, nothing for a write, and the driver's byte count as
    // information. Tags work as for deviceIoControl.
    void read(HandleId handle, std::span<const std::uint8_t> buffer, IoCompletionWithCount done);
    void read(HandleId handle, RequestTag tag, std::span<const std::uint8_t> buffer, IoCompletionWithCount done);
    // The same with the buffer handed over: the request keeps it instead of a copy.
    void read(HandleId handle, RequestTag tag, std::vector<std::uint8_t>&& buffer, IoCompletionWithCount done);
    void write(HandleId handle, std::span<const std::uint8_t> data, IoCompletionWithCount done);
    void write(HandleId handle, RequestTag tag, std::span<const std::uint8_t> data, IoCompletionWithCount done);

    // Blocking form of deviceIoControl.
    struct Result {
        NTSTATUS status;
        std::vector<std::uint8_t> output;
        std::size_t information = 0;
    };
    Result deviceIoControlSync(HandleId handle, std::uint32_t code, std::span<const std::uint8_t> input,
                               std::uint32_t outputLength);

    // Asks for the cancellation of every request issued on the handle and not yet
    // completed, the newest first, so that a request waiting behind another is not
    // started when that one ends (the driver decides whether and when each one
    // ends; each still completes through its callback). Unknown handle:
    // STATUS_INVALID_HANDLE.
    NTSTATUS cancel(HandleId handle);
    // The same for the requests issued on the handle with this tag only (requests
    // issued without a tag are left alone). A tag with nothing pending: nothing
    // happens, STATUS_SUCCESS. Unknown handle: STATUS_INVALID_HANDLE.
    NTSTATUS cancel(HandleId handle, RequestTag tag);

    // Closes the handle: the cleanup request runs at once (before close returns);
    // the close request runs when the last request issued on the handle has ended.
    // The driver's cleanup decides what becomes of the requests still pending (this
    // one's ends them all); until they have ended the handle takes no new requests
    // but cancel() still reaches them. `closed`, when given, runs once on the
    // completion thread after the close request has run. Unknown or already closed
    // handle: STATUS_INVALID_HANDLE, and `closed` does not run.
    NTSTATUS close(HandleId handle, std::function<void()> closed = nullptr);

    // Handles open now (including closed ones whose close request has not run yet).
    std::size_t openHandles() const;

    // The Win32-style error the user side reports for a status (0 for success,
    // 997 ERROR_IO_PENDING for STATUS_PENDING).
    static std::uint32_t win32Error(NTSTATUS status);

private:
    IoManager& io_;
};

}  // namespace kernel
