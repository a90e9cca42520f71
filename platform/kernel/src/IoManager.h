#pragma once
// The I/O manager's user side: handles, file objects, user requests and the
// completion thread that delivers their results.

#include "Internal.h"
#include "JobQueue.h"
#include "kernel/UserIo.h"

#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

namespace kernel {

class IoManager {
public:
    IoManager();
    ~IoManager();

    OpenTicket beginOpen(std::u16string_view linkName, std::uint32_t desiredAccess, std::uint32_t shareAccess,
                         OpenCompletion done);
    NTSTATUS cancelOpen(OpenTicket ticket);
    void deviceIoControl(HandleId handle, std::optional<RequestTag> tag, std::uint32_t code,
                         std::span<const std::uint8_t> input, std::uint32_t outputLength, IoCompletionWithCount done);
    // A read (IRP_MJ_READ) or write (IRP_MJ_WRITE) on the buffer, which the request
    // keeps: described by a memory descriptor list for a direct I/O device, else as
    // the system buffer.
    void transfer(HandleId handle, std::optional<RequestTag> tag, UCHAR major, std::vector<std::uint8_t> buffer,
                  IoCompletionWithCount done);
    // Cancels the handle's outstanding requests, or only those issued with the tag.
    NTSTATUS cancel(HandleId handle, std::optional<RequestTag> tag = std::nullopt);
    NTSTATUS close(HandleId handle, std::function<void()> closed);
    std::size_t openHandles() const;
    // Cancels and closes every handle (shut-down).
    void closeAll();

    // Runs work on the completion thread.
    void post(std::function<void()> work);
    // Waits until the completion thread has nothing left to do.
    void drain();

private:
    struct Outstanding {
        PIRP irp = nullptr;
        std::optional<RequestTag> tag;
    };
    struct Handle {
        HandleId id = kInvalidHandle;
        PFILE_OBJECT file = nullptr;
        PDEVICE_OBJECT device = nullptr;  // the named device the file object refers to
        // In the order issued; each completion takes its own entry out at once,
        // however many are outstanding.
        std::list<Outstanding> outstanding;
        bool closing = false;
        bool cleanedUp = false;  // the close request goes only after the cleanup
        bool closeSent = false;
        std::function<void()> closed;  // run after the close request
    };

    std::shared_ptr<Handle> find(HandleId id);
    PIRP buildRequest(Handle& handle, UCHAR major);
    // Sends a user request on the handle; `collect` gives the output bytes of the
    // completed request, `done` runs on the completion thread.
    void issue(const std::shared_ptr<Handle>& handle, std::optional<RequestTag> tag, PIRP irp,
               std::function<std::vector<std::uint8_t>(PIRP)> collect, IoCompletionWithCount done);
    NTSTATUS sendSync(Handle& handle, PIRP irp);
    void closeWhenIdle(const std::shared_ptr<Handle>& handle);
    void sendClose(const std::shared_ptr<Handle>& handle);

    mutable std::mutex mutex_;
    std::map<HandleId, std::shared_ptr<Handle>> handles_;
    HandleId nextHandle_ = 1;
    std::map<OpenTicket, PIRP> pendingOpens_;
    OpenTicket nextTicket_ = 1;

    // The completion thread: callbacks run there one at a time, in completion order.
    detail::JobQueue completions_{"a completion callback", 1};
};

}  // namespace kernel
