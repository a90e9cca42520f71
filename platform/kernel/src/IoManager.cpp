/*
 * Implements the user side of I/O: opening a device through a symbolic link, issuing control, read
 * and write requests on a handle, cancelling them, and closing the handle. Each request is a
 * User-kind IRP whose onCompleted callback runs inside finishCompletion, on whichever thread
 * completed it. That callback updates the handle's bookkeeping under mutex_ and then posts the
 * caller's callback to the single completion thread. Closing sends cleanup first, then sends the
 * close request once no request is outstanding; every completion retries that through
 * closeWhenIdle. UserIo forwards to IoManager and adds blocking forms that wait on a promise.
 */
#include "IoManager.h"

#include "kernel/Verifier.h"

#include <algorithm>
#include <cstring>
#include <future>

namespace kernel {

using detail::IrpRecord;

IoManager::IoManager() { completions_.start(); }

IoManager::~IoManager()
{
    // Drain comes before stop so that callbacks already posted, including pending close
    // notifications, still run before the thread ends.
    completions_.drain();
    completions_.stop();
}

void IoManager::post(std::function<void()> work) { completions_.post(std::move(work)); }

void IoManager::drain() { completions_.drain(); }

std::shared_ptr<IoManager::Handle> IoManager::find(HandleId id)
{
    // A handle whose close has begun counts as gone here, so no new request can start on it while
    // cleanup and close are in flight.
    std::lock_guard lock(mutex_);
    auto it = handles_.find(id);
    if (it == handles_.end() || it->second->closing)
        return nullptr;
    return it->second;
}

PIRP IoManager::buildRequest(Handle& handle, UCHAR major)
{
    // The request is sized for the top of the stack, because IoCallDriver consumes one stack
    // location per driver that passes it down.
    PDEVICE_OBJECT top = detail::topOfStack(handle.device);
    PIRP irp = detail::allocateIrp(top->StackSize, IrpRecord::Kind::User);
    irp->RequestorMode = UserMode;
    irp->Tail.Overlay.OriginalFileObject = handle.file;
    // Parameters go in the next location, because IoCallDriver moves CurrentLocation down onto it
    // before dispatching.
    IO_STACK_LOCATION& next = *IoGetNextIrpStackLocation(irp);
    next.MajorFunction = major;
    next.FileObject = handle.file;
    return irp;
}

NTSTATUS IoManager::sendSync(Handle& handle, PIRP irp)
{
    // The promise sits behind a shared_ptr because std::function needs a copyable callable and
    // std::promise is move-only. If the driver completes at once, future.get() returns without
    // blocking.
    auto result = std::make_shared<std::promise<NTSTATUS>>();
    auto future = result->get_future();
    detail::recordOf(irp)->onCompleted = [result](PIRP done) { result->set_value(done->IoStatus.Status); };
    IoCallDriver(detail::topOfStack(handle.device), irp);
    return future.get();
}

OpenTicket IoManager::beginOpen(std::u16string_view linkName, std::uint32_t desiredAccess, std::uint32_t shareAccess,
                                OpenCompletion done)
{
    // On success this takes a device reference that is released either on a failed open or in
    // sendClose.
    PDEVICE_OBJECT device = detail::referenceDeviceByLink(linkName);
    if (device == nullptr) {
        post([done] { done(OpenResult{STATUS_OBJECT_NAME_NOT_FOUND, kInvalidHandle}); });
        // Tickets start at 1, so ticket 0 is never in pendingOpens_ and cancelOpen rejects it with
        // STATUS_INVALID_HANDLE.
        return 0;
    }
    auto handle = std::make_shared<Handle>();
    handle->file = new FILE_OBJECT{device, nullptr, nullptr};
    handle->device = device;
    PIRP irp = buildRequest(*handle, IRP_MJ_CREATE);
    IO_STACK_LOCATION& next = *IoGetNextIrpStackLocation(irp);
    next.Parameters.Create.DesiredAccess = desiredAccess;
    next.Parameters.Create.ShareAccess = static_cast<USHORT>(shareAccess);
    OpenTicket ticket;
    {
        // The ticket is registered before the driver sees the request, so cancelOpen can find a
        // create that the driver holds pending.
        std::lock_guard lock(mutex_);
        ticket = nextTicket_++;
        pendingOpens_[ticket] = irp;
    }
    // The handle gets an id, and becomes visible to find(), only when the create succeeds. On
    // failure the file object and the device reference are released on the completion thread just
    // before the caller hears of it.
    detail::recordOf(irp)->onCompleted = [this, handle, done, ticket](PIRP completed) {
        const NTSTATUS status = completed->IoStatus.Status;
        {
            std::lock_guard lock(mutex_);
            pendingOpens_.erase(ticket);
            if (NT_SUCCESS(status)) {
                handle->id = nextHandle_++;
                handles_[handle->id] = handle;
            }
        }
        post([handle, done, status] {
            if (!NT_SUCCESS(status)) {
                delete handle->file;
                detail::dereferenceDevice(handle->device);
                done(OpenResult{status, kInvalidHandle});
                return;
            }
            done(OpenResult{status, handle->id});
        });
    };
    // The returned status is ignored; the outcome reaches the caller only through onCompleted.
    IoCallDriver(detail::topOfStack(device), irp);
    return ticket;
}

NTSTATUS IoManager::cancelOpen(OpenTicket ticket)
{
    PIRP irp;
    {
        std::lock_guard lock(mutex_);
        auto it = pendingOpens_.find(ticket);
        if (it == pendingOpens_.end())
            return STATUS_INVALID_HANDLE;
        irp = it->second;
        // The extra reference is taken under the lock. onCompleted must take the same lock before
        // the owner's reference is dropped, so the request cannot be freed between the lookup and
        // IoCancelIrp.
        detail::recordOf(irp)->references.fetch_add(1);
    }
    IoCancelIrp(irp);
    detail::releaseIrp(irp);
    return STATUS_SUCCESS;
}

void IoManager::issue(const std::shared_ptr<Handle>& handle, std::optional<RequestTag> tag, PIRP irp,
                      std::function<std::vector<std::uint8_t>(PIRP)> collect, IoCompletionWithCount done)
{
    std::list<Outstanding>::iterator entry;
    {
        std::lock_guard lock(mutex_);
        // The entry is added before IoCallDriver, so cancel() sees the request even while the
        // driver still holds it. std::list iterators stay valid while other entries come and go,
        // so each completion erases exactly its own entry.
        entry = handle->outstanding.insert(handle->outstanding.end(), Outstanding{irp, tag});
    }
    detail::recordOf(irp)->onCompleted = [this, handle, entry, collect = std::move(collect), done](PIRP completed) {
        const NTSTATUS status = completed->IoStatus.Status;
        const std::size_t information = completed->IoStatus.Information;
        // collect runs on the completing thread, outside the lock, before the entry is removed.
        std::vector<std::uint8_t> output = collect(completed);
        {
            std::lock_guard lock(mutex_);
            handle->outstanding.erase(entry);
        }
        post([this, handle, done, status, information, output = std::move(output)]() mutable {
            done(status, std::move(output), information);
            // closeWhenIdle runs after every completion: if close() has already sent cleanup, the
            // completion that empties the outstanding list is the one that sends the close
            // request.
            closeWhenIdle(handle);
        });
    };
    IoCallDriver(detail::topOfStack(handle->device), irp);
}

void IoManager::deviceIoControl(HandleId id, std::optional<RequestTag> tag, std::uint32_t code,
                                std::span<const std::uint8_t> input, std::uint32_t outputLength,
                                IoCompletionWithCount done)
{
    auto handle = find(id);
    if (!handle) {
        post([done] { done(STATUS_INVALID_HANDLE, {}, 0); });
        return;
    }
    // The single buffer serves both directions. For example, 8 input bytes with outputLength 32
    // give a 32-byte buffer holding the input followed by 24 zero bytes. collect captures the
    // buffer, which keeps it alive until completion.
    auto buffer = std::make_shared<std::vector<std::uint8_t>>(std::max<std::size_t>(input.size(), outputLength));
    std::copy(input.begin(), input.end(), buffer->begin());

    PIRP irp = buildRequest(*handle, IRP_MJ_DEVICE_CONTROL);
    // With no input and no output the driver gets a null system buffer, not a pointer into an
    // empty vector.
    irp->AssociatedIrp.SystemBuffer = buffer->empty() ? nullptr : buffer->data();
    IO_STACK_LOCATION& next = *IoGetNextIrpStackLocation(irp);
    next.Parameters.DeviceIoControl.IoControlCode = code;
    next.Parameters.DeviceIoControl.InputBufferLength = static_cast<ULONG>(input.size());
    next.Parameters.DeviceIoControl.OutputBufferLength = outputLength;
    auto collect = [buffer, outputLength](PIRP completed) {
        // The returned bytes are clamped to outputLength. For example, a driver reporting
        // Information 40 with outputLength 32 yields 32 bytes.
        const std::size_t count = std::min<std::size_t>(completed->IoStatus.Information, outputLength);
        return std::vector<std::uint8_t>(buffer->begin(), buffer->begin() + static_cast<std::ptrdiff_t>(count));
    };
    issue(handle, tag, irp, collect, std::move(done));
}

void IoManager::transfer(HandleId id, std::optional<RequestTag> tag, UCHAR major, std::vector<std::uint8_t> data,
                         IoCompletionWithCount done)
{
    auto handle = find(id);
    // Lengths travel as ULONG, so a buffer longer than 0xFFFFFFFF bytes is refused before any
    // request is built.
    if (!handle || data.size() > 0xFFFFFFFFu) {
        const NTSTATUS status = handle ? STATUS_INVALID_PARAMETER : STATUS_INVALID_HANDLE;
        post([done, status] { done(status, {}, 0); });
        return;
    }
    // The caller's buffer, which the driver reads or writes in place.
    auto buffer = std::make_shared<std::vector<std::uint8_t>>(std::move(data));
    PIRP irp = buildRequest(*handle, major);
    IO_STACK_LOCATION& next = *IoGetNextIrpStackLocation(irp);
    const auto length = static_cast<ULONG>(buffer->size());
    if (major == IRP_MJ_READ)
        next.Parameters.Read.Length = length;
    else
        next.Parameters.Write.Length = length;
    // A direct I/O device gets a locked memory descriptor list over the caller's buffer; any other
    // device gets the buffer as the system buffer. A zero-length transfer gets neither.
    if (length > 0 && (detail::topOfStack(handle->device)->Flags & DO_DIRECT_IO)) {
        PMDL mdl = IoAllocateMdl(buffer->data(), length, FALSE, FALSE, irp);
        if (mdl == nullptr) {
            // No driver has seen the request yet, so releasing the owner's single reference frees
            // it.
            detail::releaseIrp(irp);
            post([done] { done(STATUS_INSUFFICIENT_RESOURCES, {}, 0); });
            return;
        }
        mdl->MdlFlags |= MDL_PAGES_LOCKED;  // the caller's pages stay put until completion
    } else if (length > 0) {
        irp->AssociatedIrp.SystemBuffer = buffer->data();
    }
    // A read gives back the whole buffer as the driver left it (direct I/O works in
    // place), handed over rather than copied: nothing uses it once the request has
    // completed, and a copy would hold a large read's memory twice. A write gives
    // back nothing.
    auto collect = [buffer, major](PIRP completed) {
        // The descriptor list is freed at completion, before the buffer is moved out of collect.
        IoFreeMdl(completed->MdlAddress);
        completed->MdlAddress = nullptr;
        return major == IRP_MJ_READ ? std::move(*buffer) : std::vector<std::uint8_t>{};
    };
    issue(handle, tag, irp, collect, std::move(done));
}

NTSTATUS IoManager::cancel(HandleId id, std::optional<RequestTag> tag)
{
    std::vector<PIRP> requests;
    {
        std::lock_guard lock(mutex_);
        auto it = handles_.find(id);
        if (it == handles_.end())
            return STATUS_INVALID_HANDLE;
        // The newest first: a request that waits behind another one (in a driver's
        // queue) is gone before the one ahead of it ends, so no cancelled request
        // is started on the way.
        const auto& outstanding = it->second->outstanding;
        for (auto o = outstanding.rbegin(); o != outstanding.rend(); ++o) {
            // With no tag, every outstanding request matches. The status is STATUS_SUCCESS even
            // when nothing matched.
            if (tag && o->tag != tag)
                continue;
            // Each request is referenced under the lock, so it stays allocated until IoCancelIrp
            // has finished with it, even if it completes on another thread in between.
            detail::recordOf(o->irp)->references.fetch_add(1);
            requests.push_back(o->irp);
        }
    }
    for (PIRP irp : requests) {
        IoCancelIrp(irp);
        detail::releaseIrp(irp);
    }
    return STATUS_SUCCESS;
}

NTSTATUS IoManager::close(HandleId id, std::function<void()> closed)
{
    std::shared_ptr<Handle> handle;
    {
        std::lock_guard lock(mutex_);
        auto it = handles_.find(id);
        if (it == handles_.end() || it->second->closing)
            return STATUS_INVALID_HANDLE;
        handle = it->second;
        // Marking the handle closing first keeps find(), closeAll and a second close() away from
        // it.
        handle->closing = true;
        handle->closed = std::move(closed);
    }
    // Cleanup is sent synchronously while other requests on the handle may still be outstanding.
    // The close request waits for them through closeWhenIdle.
    sendSync(*handle, buildRequest(*handle, IRP_MJ_CLEANUP));
    {
        std::lock_guard lock(mutex_);
        handle->cleanedUp = true;
    }
    closeWhenIdle(handle);
    return STATUS_SUCCESS;
}

void IoManager::closeWhenIdle(const std::shared_ptr<Handle>& handle)
{
    {
        std::lock_guard lock(mutex_);
        // The close request goes out only after cleanup and with nothing outstanding. closeSent
        // ensures that only one of close() and the racing completions sends it.
        if (!handle->cleanedUp || handle->closeSent || !handle->outstanding.empty())
            return;
        handle->closeSent = true;
    }
    sendClose(handle);
}

void IoManager::sendClose(const std::shared_ptr<Handle>& handle)
{
    // For a deleted device no close request is sent, but the handle, file object and device
    // reference are still released.
    if (!detail::isDeleted(handle->device))
        sendSync(*handle, buildRequest(*handle, IRP_MJ_CLOSE));
    {
        std::lock_guard lock(mutex_);
        handles_.erase(handle->id);
    }
    delete handle->file;
    handle->file = nullptr;
    detail::dereferenceDevice(handle->device);
    // The caller's notification runs on the completion thread, after the close request and the
    // release.
    if (handle->closed)
        post(std::move(handle->closed));
}

std::size_t IoManager::openHandles() const
{
    std::lock_guard lock(mutex_);
    // The count includes handles whose close has begun but not finished.
    return handles_.size();
}

void IoManager::closeAll()
{
    std::vector<HandleId> ids;
    {
        std::lock_guard lock(mutex_);
        // Ids are snapshotted under the lock because close() blocks on cleanup and takes mutex_
        // itself.
        for (const auto& [id, handle] : handles_)
            if (!handle->closing)
                ids.push_back(id);
    }
    for (HandleId id : ids) {
        // Cancelling first lets outstanding requests finish, so the close request each close()
        // waits for can be sent.
        cancel(id);
        close(id, nullptr);
    }
}

// ---------------------------------------------------------------------------

UserIo::UserIo(IoManager& io) : io_(io) {}

OpenResult UserIo::open(std::u16string_view linkName, std::uint32_t desiredAccess, std::uint32_t shareAccess)
{
    // The callback captures result by reference, which is fine because future.get() waits for it.
    // Called on the completion thread, this would block that thread before the callback could run
    // there.
    std::promise<OpenResult> result;
    auto future = result.get_future();
    io_.beginOpen(linkName, desiredAccess, shareAccess, [&result](OpenResult r) { result.set_value(r); });
    return future.get();
}

OpenTicket UserIo::beginOpen(std::u16string_view linkName, std::uint32_t desiredAccess, std::uint32_t shareAccess,
                             OpenCompletion done)
{
    return io_.beginOpen(linkName, desiredAccess, shareAccess, std::move(done));
}

NTSTATUS UserIo::cancelOpen(OpenTicket ticket) { return io_.cancelOpen(ticket); }

void UserIo::deviceIoControl(HandleId handle, std::uint32_t code, std::span<const std::uint8_t> input,
                             std::uint32_t outputLength, IoCompletion done)
{
    io_.deviceIoControl(handle, std::nullopt, code, input, outputLength,
                        [done = std::move(done)](NTSTATUS status, std::vector<std::uint8_t> output, std::size_t) {
                            done(status, std::move(output));
                        });
}

void UserIo::deviceIoControl(HandleId handle, std::uint32_t code, std::span<const std::uint8_t> input,
                             std::uint32_t outputLength, IoCompletionWithCount done)
{
    io_.deviceIoControl(handle, std::nullopt, code, input, outputLength, std::move(done));
}

void UserIo::deviceIoControl(HandleId handle, RequestTag tag, std::uint32_t code, std::span<const std::uint8_t> input,
                             std::uint32_t outputLength, IoCompletionWithCount done)
{
    io_.deviceIoControl(handle, tag, code, input, outputLength, std::move(done));
}

void UserIo::read(HandleId handle, std::span<const std::uint8_t> buffer, IoCompletionWithCount done)
{
    // The span is copied into a vector that the request owns; the driver's data comes back as the
    // callback's output.
    io_.transfer(handle, std::nullopt, IRP_MJ_READ, {buffer.begin(), buffer.end()}, std::move(done));
}

void UserIo::read(HandleId handle, RequestTag tag, std::span<const std::uint8_t> buffer, IoCompletionWithCount done)
{
    io_.transfer(handle, tag, IRP_MJ_READ, {buffer.begin(), buffer.end()}, std::move(done));
}

void UserIo::read(HandleId handle, RequestTag tag, std::vector<std::uint8_t>&& buffer, IoCompletionWithCount done)
{
    // The caller's vector is moved into the request, so no copy is made.
    io_.transfer(handle, tag, IRP_MJ_READ, std::move(buffer), std::move(done));
}

void UserIo::write(HandleId handle, std::span<const std::uint8_t> data, IoCompletionWithCount done)
{
    io_.transfer(handle, std::nullopt, IRP_MJ_WRITE, {data.begin(), data.end()}, std::move(done));
}

void UserIo::write(HandleId handle, RequestTag tag, std::span<const std::uint8_t> data, IoCompletionWithCount done)
{
    io_.transfer(handle, tag, IRP_MJ_WRITE, {data.begin(), data.end()}, std::move(done));
}

UserIo::Result UserIo::deviceIoControlSync(HandleId handle, std::uint32_t code, std::span<const std::uint8_t> input,
                                           std::uint32_t outputLength)
{
    // This has the same wait as open(): the callback runs on the completion thread, so that thread
    // must not be the caller.
    std::promise<Result> result;
    auto future = result.get_future();
    io_.deviceIoControl(handle, std::nullopt, code, input, outputLength,
                        [&result](NTSTATUS status, std::vector<std::uint8_t> out, std::size_t information) {
                            result.set_value(Result{status, std::move(out), information});
                        });
    return future.get();
}

NTSTATUS UserIo::cancel(HandleId handle) { return io_.cancel(handle); }
NTSTATUS UserIo::cancel(HandleId handle, RequestTag tag) { return io_.cancel(handle, tag); }
NTSTATUS UserIo::close(HandleId handle, std::function<void()> closed) { return io_.close(handle, std::move(closed)); }
std::size_t UserIo::openHandles() const { return io_.openHandles(); }

std::uint32_t UserIo::win32Error(NTSTATUS status)
{
    // Any success status not listed here, such as an informational one, maps to 0.
    switch (status) {
    case STATUS_SUCCESS: return 0;
    case STATUS_PENDING: return 997;                   // ERROR_IO_PENDING
    case STATUS_UNSUCCESSFUL: return 31;               // ERROR_GEN_FAILURE
    case STATUS_NOT_IMPLEMENTED:
    case STATUS_INVALID_DEVICE_REQUEST: return 1;      // ERROR_INVALID_FUNCTION
    case STATUS_INVALID_HANDLE: return 6;              // ERROR_INVALID_HANDLE
    case STATUS_INVALID_PARAMETER: return 87;          // ERROR_INVALID_PARAMETER
    case STATUS_NO_MEMORY: return 8;                   // ERROR_NOT_ENOUGH_MEMORY
    case STATUS_ACCESS_DENIED: return 5;               // ERROR_ACCESS_DENIED
    case STATUS_BUFFER_TOO_SMALL: return 122;          // ERROR_INSUFFICIENT_BUFFER
    case STATUS_OBJECT_NAME_INVALID: return 123;       // ERROR_INVALID_NAME
    case STATUS_OBJECT_NAME_NOT_FOUND: return 2;       // ERROR_FILE_NOT_FOUND
    case STATUS_OBJECT_NAME_COLLISION: return 183;     // ERROR_ALREADY_EXISTS
    case STATUS_SHARING_VIOLATION: return 32;          // ERROR_SHARING_VIOLATION
    case STATUS_DELETE_PENDING: return 303;            // ERROR_DELETE_PENDING
    case STATUS_INSUFFICIENT_RESOURCES: return 1450;   // ERROR_NO_SYSTEM_RESOURCES
    case STATUS_DEVICE_NOT_CONNECTED: return 1167;     // ERROR_DEVICE_NOT_CONNECTED
    case STATUS_NOT_SUPPORTED: return 50;              // ERROR_NOT_SUPPORTED
    case STATUS_CANCELLED: return 995;                 // ERROR_OPERATION_ABORTED
    case STATUS_IO_DEVICE_ERROR: return 1117;          // ERROR_IO_DEVICE
    case STATUS_DEVICE_BUSY: return 170;               // ERROR_BUSY
    case STATUS_TIMEOUT: return 1460;                  // ERROR_TIMEOUT
    case STATUS_INVALID_DEVICE_STATE: return 5023;     // ERROR_INVALID_STATE
    default: return NT_SUCCESS(status) ? 0 : 317;      // ERROR_MR_MID_NOT_FOUND
    }
}

}  // namespace kernel
