/*
 * Simulates a device driver for tests. Each control code's script decides how a submitted request
 * ends: a fixed answer, a callback's answer, echoing its input as consumed, waiting for a test, or
 * taking bytes a test queued. A FakeRequest completes exactly once, through
 * FakeDevice::requestFinished, which clears it from the pending list and records successfully
 * consumed input. Completions may be held back by a gate until openGate. FakeChannel routes a
 * handle's calls to the device, and FakeDeviceTransport maps names to devices and applies the
 * driver's sharing rule on open.
 */
#include "usermode/FakeDevice.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <set>
#include <vector>

namespace usermode {

// ---------------------------------------------------------------- FakeRequest

FakeRequest::FakeRequest(FakeDevice& device, uint64_t handleId, uint64_t tag, uint32_t code,
                         std::string input, uint32_t outputLength, CompletionHandler done)
    : device_(device),
      handleId_(handleId),
      tag_(tag),
      code_(code),
      input_(std::move(input)),
      outputLength_(outputLength),
      done_(std::move(done))
{
}

// Output longer than the caller's room is cut: with outputLength 4, "abcdef" is delivered as
// "abcd" and information is 4.
bool FakeRequest::complete(uint32_t status, std::string_view output)
{
    output = output.substr(0, outputLength_);
    return finish(status, static_cast<uint32_t>(output.size()), output);
}

// Completes with no output bytes and `information` as given, e.g. the number of input bytes taken.
bool FakeRequest::complete(uint32_t status, uint32_t information)
{
    return finish(status, information, {});
}

bool FakeRequest::isCompleted() const
{
    std::lock_guard lock(mutex_);
    // done_ is nulled only by finish, so this reports whether any completion has won.
    return !done_;
}

// Only the first completion wins; later ones, such as a cancel racing a feed, get false and
// deliver nothing.
bool FakeRequest::finish(uint32_t status, uint32_t information, std::string_view output)
{
    CompletionHandler done;
    {
        std::lock_guard lock(mutex_);
        if (!done_)
            return false;
        // The handler is moved out under the lock and run after it is released, so the handler may
        // call back into the request or the device.
        done = std::move(done_);
        // A moved-from std::function is left in an unspecified state, so it is nulled explicitly;
        // isCompleted relies on this.
        done_ = nullptr;
    }
    // Bookkeeping comes before the handler, so when the caller sees the completion the request is
    // already gone from pending and its input is in written.
    device_.requestFinished(*this, status, information);
    const auto* bytes = reinterpret_cast<const uint8_t*>(output.data());
    // The span points into `output`, which must live until the handler returns.
    done(Completion{status, information, std::span<const uint8_t>(bytes, output.size())});
    return true;
}

// ---------------------------------------------------------------- FakeDevice

namespace {

enum class ScriptKind { Answer, Respond, Stream, Sink, Hold };

// status and output serve Answer; responder serves Respond. The other kinds use no field.
struct Script {
    ScriptKind kind = ScriptKind::Answer;
    uint32_t status = status::Success;
    std::string output;
    FakeDevice::Responder responder;
};

}  // namespace

// One transfer queued on a streaming code: bytes, or a failure.
struct FakeDevice::Transfer {
    uint32_t status = status::Success;
    std::string bytes;
};

struct FakeDevice::Impl {
    mutable std::mutex mutex;
    std::condition_variable changed;

    // One script per control code, replaced whole by each setup call; a code with no script is
    // answered NotImplemented.
    std::map<uint32_t, Script> scripts;
    // Transfers queued by feed() and fail(), oldest first, per code.
    std::map<uint32_t, std::deque<Transfer>> queued;
    // Per code, the input bytes of successful requests, joined in completion order.
    std::map<uint32_t, std::string> written;
    // Requests not yet completed, in arrival order.
    std::vector<std::shared_ptr<FakeRequest>> pending;
    // Requests already handed out, either to a test by waitForRequest or to a queued transfer, so
    // no other matcher takes them.
    std::set<const FakeRequest*> taken;  // handed to a test by waitForRequest

    uint32_t cancelStatus = status::Cancelled;
    uint32_t openFailure = status::Success;
    bool plugged = true;
    uint32_t unpluggedStatus = status::DeletePending;

    // Ids start at 1 so that 0 in exclusiveHandle can mean no exclusive handle.
    uint64_t nextHandle = 1;
    std::set<uint64_t> openIds;  // handles not yet closed
    uint64_t exclusiveHandle = 0;
    int cleanups = 0;
    int closes = 0;
    uint32_t lastShareMode = 0;

    bool gateClosed = false;
    // Completions deferred while the gate is closed, run in order by openGate.
    std::deque<std::function<void()>> gated;

    // Runs a completion now, or later when the gate is closed. Called without the
    // lock held.
    void deliver(std::function<void()> completion)
    {
        {
            std::lock_guard lock(mutex);
            if (gateClosed) {
                gated.push_back(std::move(completion));
                return;
            }
        }
        completion();
    }

    // Linear scan; a finished request is no longer in pending, so a late cancel finds nothing.
    std::shared_ptr<FakeRequest> findPending(uint64_t handleId, uint64_t tag) const
    {
        for (const auto& request : pending)
            if (request->handleId_ == handleId && request->tag_ == tag)
                return request;
        return nullptr;
    }

    // Takes the next queued transfer of a streaming code for a request with the
    // given room; the part that does not fit stays queued.
    bool takeTransfer(uint32_t code, uint32_t room, Transfer& out)
    {
        // Must be called with the lock held.
        auto found = queued.find(code);
        if (found == queued.end() || found->second.empty())
            return false;
        Transfer& head = found->second.front();
        out.status = head.status;
        // E.g. a 10-byte head with room 4: 4 bytes go out and 6 stay at the front. A failure
        // transfer has no bytes and is always popped whole.
        out.bytes = head.bytes.substr(0, room);
        if (head.bytes.size() > room)
            head.bytes.erase(0, room);
        else
            found->second.pop_front();
        return true;
    }

    // Pairs the oldest waiting request of a streaming code with the next queued
    // transfer; the request is then no longer offered to anyone else.
    std::shared_ptr<FakeRequest> matchStreamRequest(uint32_t code, Transfer& transfer)
    {
        // Only the oldest untaken request of the code is tried; if no transfer is queued it stays
        // waiting.
        for (const auto& request : pending) {
            if (request->code_ != code || taken.count(request.get()))
                continue;
            if (!takeTransfer(code, request->outputLength_, transfer))
                return nullptr;
            taken.insert(request.get());
            return request;
        }
        return nullptr;
    }

    void putBack(uint32_t code, Transfer transfer)
    {
        // Put at the front, so the returned bytes come out before any remainder or later feeds.
        queued[code].push_front(std::move(transfer));
    }
};

FakeDevice::FakeDevice(std::string name) : name_(std::move(name)), impl_(std::make_unique<Impl>()) {}

FakeDevice::~FakeDevice() = default;

// Replaces any script for the code, including a stream; transfers already queued stay in `queued`.
void FakeDevice::answer(uint32_t code, uint32_t status, std::string_view output)
{
    std::lock_guard lock(impl_->mutex);
    impl_->scripts[code] = Script{ScriptKind::Answer, status, std::string(output), nullptr};
}

// The responder runs on the submitting thread without the lock, so it may call the device.
void FakeDevice::respond(uint32_t code, Responder responder)
{
    std::lock_guard lock(impl_->mutex);
    impl_->scripts[code] = Script{ScriptKind::Respond, status::Success, {}, std::move(responder)};
}

// The request completes with information equal to its input size, so all of that input lands in
// written().
void FakeDevice::sink(uint32_t code)
{
    std::lock_guard lock(impl_->mutex);
    impl_->scripts[code] = Script{ScriptKind::Sink, status::Success, {}, nullptr};
}

// Requests stay pending until a test completes them (via waitForRequest), cancels them or unplugs
// the device.
void FakeDevice::hold(uint32_t code)
{
    std::lock_guard lock(impl_->mutex);
    impl_->scripts[code] = Script{ScriptKind::Hold, status::Success, {}, nullptr};
}

void FakeDevice::feed(uint32_t code, std::string_view bytes)
{
    queueTransfer(code, status::Success, bytes);
}

// Queues a transfer that carries only the failure status and completes one request with it.
void FakeDevice::fail(uint32_t code, uint32_t status)
{
    queueTransfer(code, status, {});
}

// Turns the code into a stream even if it had no script, then at once matches a request that may
// already be waiting.
void FakeDevice::queueTransfer(uint32_t code, uint32_t status, std::string_view bytes)
{
    std::shared_ptr<FakeRequest> waiting;
    Transfer transfer;
    {
        std::lock_guard lock(impl_->mutex);
        impl_->scripts[code].kind = ScriptKind::Stream;
        impl_->queued[code].push_back(Transfer{status, std::string(bytes)});
        waiting = impl_->matchStreamRequest(code, transfer);
    }
    if (waiting)
        completeFromStream(waiting, transfer);
}

void FakeDevice::completeFromStream(const std::shared_ptr<FakeRequest>& request, const Transfer& transfer)
{
    // Runs through deliver, so a closed gate holds stream completions too.
    impl_->deliver([this, request, transfer] {
        const bool won = statusSucceeded(transfer.status) ? request->complete(transfer.status, transfer.bytes)
                                                         : request->complete(transfer.status, 0u);
        // A request cancelled or unplugged first loses the race; its transfer goes back to the
        // front of the queue.
        if (!won) {
            // Cancelled first: the bytes stay with the device for the next request.
            std::lock_guard relock(impl_->mutex);
            impl_->putBack(request->code_, transfer);
        }
    });
}

std::string FakeDevice::written(uint32_t code) const
{
    std::lock_guard lock(impl_->mutex);
    auto found = impl_->written.find(code);
    // Empty when nothing succeeded on the code.
    return found == impl_->written.end() ? std::string() : found->second;
}

void FakeDevice::setCancelStatus(uint32_t status)
{
    std::lock_guard lock(impl_->mutex);
    // Read when cancel is called, so a change does not affect cancels already made.
    impl_->cancelStatus = status;
}

void FakeDevice::failOpens(uint32_t status)
{
    std::lock_guard lock(impl_->mutex);
    // Any value other than Success makes every later open fail with it, until it is set back to
    // Success.
    impl_->openFailure = status;
}

int FakeDevice::openHandles() const
{
    std::lock_guard lock(impl_->mutex);
    // Handles that had cleanup but no close still count.
    return static_cast<int>(impl_->openIds.size());
}

int FakeDevice::cleanups() const
{
    std::lock_guard lock(impl_->mutex);
    return impl_->cleanups;
}

int FakeDevice::closes() const
{
    std::lock_guard lock(impl_->mutex);
    return impl_->closes;
}

uint32_t FakeDevice::lastShareMode() const
{
    std::lock_guard lock(impl_->mutex);
    return impl_->lastShareMode;
}

int FakeDevice::pendingCount(uint32_t code) const
{
    std::lock_guard lock(impl_->mutex);
    // Counts taken requests as well.
    return static_cast<int>(std::count_if(impl_->pending.begin(), impl_->pending.end(),
                                          [&](const auto& r) { return r->code_ == code; }));
}

std::shared_ptr<FakeRequest> FakeDevice::waitForRequest(uint32_t code, std::chrono::milliseconds timeout)
{
    std::unique_lock lock(impl_->mutex);
    std::shared_ptr<FakeRequest> found;
    // Woken by submit, requestFinished, open, close and unplug; returns the oldest untaken request
    // of the code, or null on timeout.
    impl_->changed.wait_for(lock, timeout, [&] {
        for (const auto& request : impl_->pending) {
            if (request->code_ == code && !impl_->taken.count(request.get())) {
                found = request;
                return true;
            }
        }
        return false;
    });
    if (found)
        impl_->taken.insert(found.get());
    return found;
}

bool FakeDevice::waitUntil(const std::function<bool()>& predicate, std::chrono::milliseconds timeout)
{
    // The predicate usually reads the fake's own counters, which take the lock, so
    // it is evaluated without it; a short poll bounds the wait for changes made
    // elsewhere (the code under test's own state).
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // The predicate is checked before the deadline each round, so a zero timeout still gives one
    // check.
    while (!predicate()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::unique_lock lock(impl_->mutex);
        impl_->changed.wait_for(lock, std::chrono::milliseconds(2));
    }
    return true;
}

// Requests still become pending; only the completions are held.
void FakeDevice::closeGate()
{
    std::lock_guard lock(impl_->mutex);
    impl_->gateClosed = true;
}

void FakeDevice::openGate()
{
    std::deque<std::function<void()>> held;
    {
        std::lock_guard lock(impl_->mutex);
        impl_->gateClosed = false;
        // Held completions are swapped out and run without the lock; those made while they run go
        // straight through, because the gate is already open.
        held.swap(impl_->gated);
    }
    for (auto& completion : held)
        completion();
}

// Later opens fail with ObjectNameNotFound and later submits fail at once. Each pending request is
// completed with pendingStatus through deliver, so a closed gate still holds these completions.
void FakeDevice::unplug(uint32_t pendingStatus)
{
    std::vector<std::shared_ptr<FakeRequest>> pending;
    {
        std::lock_guard lock(impl_->mutex);
        impl_->plugged = false;
        // A copy is taken, because each completion removes its request from pending through
        // requestFinished.
        pending = impl_->pending;
        impl_->changed.notify_all();
    }
    for (auto& request : pending)
        impl_->deliver([request, pendingStatus] { request->complete(pendingStatus, 0u); });
}

bool FakeDevice::isPlugged() const
{
    std::lock_guard lock(impl_->mutex);
    return impl_->plugged;
}

// ------------------------------------------------------- the transport's side

namespace {

// Routes one handle's calls to its device, tagged with the handle's id; waitsForData is not used.
class FakeChannel : public DeviceChannel {
public:
    FakeChannel(std::shared_ptr<FakeDevice> device, uint64_t id) : device_(std::move(device)), id_(id) {}

    void submit(uint64_t tag, uint32_t code, std::span<const uint8_t> input, uint32_t outputLength,
                bool /*waitsForData*/, CompletionHandler done) override
    {
        device_->submit(id_, tag, code, input, outputLength, std::move(done));
    }
    void cancel(uint64_t tag) override { device_->cancel(id_, tag); }
    void cleanup() override { device_->cleanup(id_); }
    void close() override { device_->close(id_); }

private:
    // Keeps the device alive as long as the channel exists.
    const std::shared_ptr<FakeDevice> device_;
    const uint64_t id_;
};

}  // namespace

// The checks run in order: unplugged, then forced failure, then the sharing rule. The share mode
// is recorded even when the open fails.
OpenOutcome FakeDevice::open(uint32_t /*access*/, uint32_t shareMode)
{
    std::lock_guard lock(impl_->mutex);
    impl_->lastShareMode = shareMode;
    if (!impl_->plugged)
        return {status::ObjectNameNotFound, nullptr};
    if (impl_->openFailure != status::Success)
        return {impl_->openFailure, nullptr};
    // The driver's open rule: an exclusive handle admits no other, and an
    // exclusive open needs the device to itself.
    if (impl_->exclusiveHandle || (shareMode == 0 && !impl_->openIds.empty()))
        return {status::SharingViolation, nullptr};
    // Ids only increase and are never reused.
    const uint64_t id = impl_->nextHandle++;
    impl_->openIds.insert(id);
    if (shareMode == 0)
        impl_->exclusiveHandle = id;
    impl_->changed.notify_all();
    // shared_from_this requires the device to be owned by a shared_ptr, as addDevice makes it.
    return {status::Success, std::make_shared<FakeChannel>(shared_from_this(), id)};
}

void FakeDevice::submit(uint64_t handleId, uint64_t tag, uint32_t code, std::span<const uint8_t> input,
                        uint32_t outputLength, CompletionHandler done)
{
    // The input is copied, so the caller's buffer need not outlive the request.
    auto request = std::make_shared<FakeRequest>(
        *this, handleId, tag, code, std::string(reinterpret_cast<const char*>(input.data()), input.size()),
        outputLength, std::move(done));

    std::unique_lock lock(impl_->mutex);
    // Completed directly, bypassing the gate; the request is never pending.
    if (!impl_->plugged) {
        lock.unlock();
        request->complete(impl_->unpluggedStatus, 0u);
        return;
    }
    // Pending before any completion is scheduled, so cancel and unplug find it even while a gated
    // completion waits.
    impl_->pending.push_back(request);
    auto script = impl_->scripts.find(code);
    if (script == impl_->scripts.end()) {
        lock.unlock();
        impl_->deliver([request] { request->complete(status::NotImplemented, 0u); });
        return;
    }
    switch (script->second.kind) {
    case ScriptKind::Answer: {
        // A copy of the script, so a later answer() for the code does not change this completion.
        const Script answer = script->second;
        lock.unlock();
        impl_->deliver([request, answer] { request->complete(answer.status, answer.output); });
        return;
    }
    case ScriptKind::Respond: {
        const Responder responder = script->second.responder;
        lock.unlock();
        // Runs on this thread without the lock; its Answer supplies the status and output.
        Answer answer = responder(input, outputLength);
        impl_->deliver([request, answer] { request->complete(answer.status, answer.output); });
        return;
    }
    case ScriptKind::Sink:
        lock.unlock();
        impl_->deliver([request] {
            request->complete(status::Success, static_cast<uint32_t>(request->input().size()));
        });
        return;
    case ScriptKind::Stream: {
        Transfer transfer;
        // With nothing queued, the request waits for feed() or fail().
        if (!impl_->matchStreamRequest(code, transfer))
            break;  // waits for feed()
        lock.unlock();
        completeFromStream(request, transfer);
        return;
    }
    case ScriptKind::Hold:
        break;
    }
    // Only reached when the request stays pending, to wake waitForRequest.
    impl_->changed.notify_all();
}

// Called by FakeRequest::finish before the handler runs.
void FakeDevice::requestFinished(FakeRequest& request, uint32_t status, uint32_t information)
{
    std::lock_guard lock(impl_->mutex);
    auto& pending = impl_->pending;
    pending.erase(std::remove_if(pending.begin(), pending.end(),
                                 [&](const auto& r) { return r.get() == &request; }),
                  pending.end());
    impl_->taken.erase(&request);
    if (statusSucceeded(status) && !request.input_.empty())
        impl_->written[request.code_].append(request.input_, 0, std::min<size_t>(information, request.input_.size()));
    impl_->changed.notify_all();
}

// An unknown tag, or a request that has already finished, is ignored; if a completion wins before
// the cancel runs, the cancel's complete() returns false.
void FakeDevice::cancel(uint64_t handleId, uint64_t tag)
{
    std::shared_ptr<FakeRequest> request;
    uint32_t cancelStatus;
    {
        std::lock_guard lock(impl_->mutex);
        request = impl_->findPending(handleId, tag);
        cancelStatus = impl_->cancelStatus;
    }
    if (request)
        impl_->deliver([request, cancelStatus] { request->complete(cancelStatus, 0u); });
}

void FakeDevice::cleanup(uint64_t /*handleId*/)
{
    // Like the driver, cleanup leaves the handle's pending transfers alone: they end
    // when they complete or are cancelled, and only then does the close follow.
    std::lock_guard lock(impl_->mutex);
    ++impl_->cleanups;
    impl_->changed.notify_all();
}

void FakeDevice::close(uint64_t handleId)
{
    std::lock_guard lock(impl_->mutex);
    // Counted for any id, known or not; erasing an unknown id changes nothing.
    ++impl_->closes;
    impl_->openIds.erase(handleId);
    if (impl_->exclusiveHandle == handleId)
        impl_->exclusiveHandle = 0;
    impl_->changed.notify_all();
}

// ------------------------------------------------------ FakeDeviceTransport

std::shared_ptr<FakeDevice> FakeDeviceTransport::addDevice(const std::string& name)
{
    // A device with the same name is replaced without being unplugged; holders of the old one keep
    // it.
    auto device = std::make_shared<FakeDevice>(name);
    std::lock_guard lock(mutex_);
    devices_[name] = device;
    return device;
}

FakeDeviceTransport::~FakeDeviceTransport()
{
    // Unplugging ends every pending request, so no completion handler is left waiting.
    for (auto& [name, device] : devices_)
        device->unplug();
}

void FakeDeviceTransport::removeDevice(const std::string& name)
{
    std::shared_ptr<FakeDevice> device;
    {
        std::lock_guard lock(mutex_);
        auto found = devices_.find(name);
        if (found == devices_.end())
            return;
        device = found->second;
        devices_.erase(found);
    }
    // Unplugged outside the transport's lock, since completions may run on this thread.
    device->unplug();
}

std::shared_ptr<FakeDevice> FakeDeviceTransport::device(const std::string& name) const
{
    std::lock_guard lock(mutex_);
    auto found = devices_.find(name);
    return found == devices_.end() ? nullptr : found->second;
}

OpenOutcome FakeDeviceTransport::open(std::string_view name, uint32_t access, uint32_t shareMode)
{
    std::shared_ptr<FakeDevice> found;
    {
        std::lock_guard lock(mutex_);
        auto it = devices_.find(name);
        if (it == devices_.end())
            return {status::ObjectNameNotFound, nullptr};
        found = it->second;
    }
    // Opened outside the transport's lock; the device applies its own rules.
    return found->open(access, shareMode);
}

}  // namespace usermode
