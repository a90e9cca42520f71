#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>

#include "usermode/DeviceTransport.h"
#include "usermode/Event.h"
#include "usermode/Win32Error.h"

namespace usermode {

class FakeDevice;

// A scriptable stand-in for a driver, for tests of code that talks to devices
// through DeviceFile. It knows nothing of any control code: tests script each code
// they use.
//
//   FakeDeviceTransport fake;                         // install with setDeviceTransport
//   auto dev = fake.addDevice("Quillon0");
//   dev->answer(kGetDescriptor, status::Success, descriptorBytes);   // fixed answers
//   dev->respond(kGetString, [](auto in, uint32_t room) { ... });     // computed answers
//   dev->feed(kReadPipe1, "data");        // queued transfers for a streaming code
//   dev->sink(kWritePipe0);               // accept writes; dev->written(kWritePipe0)
//   dev->hold(kWritePipe0);               // leave writes pending ...
//   dev->waitForRequest(kWritePipe0)->complete(status::Success, 3);   // ... and end them
//   dev->unplug();
//
// Requests of a code with no script fail at once with status::NotImplemented.

// A request the fake holds. complete() may be called from any thread, races with
// cancellation and unplugging included: exactly one outcome reaches the caller, and
// complete() says whether it was this one.
class FakeRequest {
public:
    uint32_t code() const { return code_; }
    const std::string& input() const { return input_; }
    uint32_t outputLength() const { return outputLength_; }

    // Completes with output bytes (cut to the output length; information = the
    // bytes kept).
    bool complete(uint32_t status, std::string_view output);
    // Completes with no output bytes and the given information (a write's count).
    bool complete(uint32_t status, uint32_t information);
    bool isCompleted() const;

    FakeRequest(FakeDevice& device, uint64_t handleId, uint64_t tag, uint32_t code, std::string input,
                uint32_t outputLength, CompletionHandler done);

private:
    friend class FakeDevice;
    bool finish(uint32_t status, uint32_t information, std::string_view output);

    FakeDevice& device_;
    const uint64_t handleId_;
    const uint64_t tag_;
    const uint32_t code_;
    const std::string input_;
    const uint32_t outputLength_;
    mutable std::mutex mutex_;
    CompletionHandler done_;  // empty once completed
};

class FakeDevice : public std::enable_shared_from_this<FakeDevice> {
public:
    struct Answer {
        uint32_t status = status::Success;
        std::string output;
    };
    using Responder = std::function<Answer(std::span<const uint8_t> input, uint32_t outputLength)>;

    explicit FakeDevice(std::string name);
    ~FakeDevice();
    const std::string& name() const { return name_; }

    // --- Scripts, per control code (a new script replaces the code's old one) ---
    // Every request completes at once with this answer.
    void answer(uint32_t code, uint32_t status, std::string_view output = {});
    // Every request completes at once with what the responder returns.
    void respond(uint32_t code, Responder responder);
    // A streaming code: each request takes the next queued transfer, or waits for
    // one. A transfer longer than the request's output room fills it and leaves the
    // rest queued; an empty transfer completes a request with 0 bytes.
    void feed(uint32_t code, std::string_view bytes);
    // Queues a failed transfer on a streaming code (0 bytes, that status).
    void fail(uint32_t code, uint32_t status);
    // A writing code: each request completes at once with success, information =
    // its input length, and its input is appended to written(code).
    void sink(uint32_t code);
    // Requests of the code stay pending until a test completes them
    // (waitForRequest) or they are cancelled.
    void hold(uint32_t code);
    // The input bytes of the code's completed-with-success sink requests, and of
    // held requests completed with success.
    std::string written(uint32_t code) const;

    // Status a cancelled request completes with (default status::Cancelled).
    void setCancelStatus(uint32_t status);

    // --- Opens ---
    // The next opens fail with this status (status::Success to stop failing).
    void failOpens(uint32_t status);
    int openHandles() const;
    int cleanups() const;  // handles whose cleanup ran (it cancels nothing, as the driver's)
    int closes() const;    // handles whose close ran
    uint32_t lastShareMode() const;

    // --- Pending requests ---
    int pendingCount(uint32_t code) const;
    // Waits for a pending request of the code that no test has taken yet.
    std::shared_ptr<FakeRequest> waitForRequest(uint32_t code,
                                                std::chrono::milliseconds timeout = std::chrono::seconds(5));
    // Waits until `predicate` holds; the fake re-checks it after every change.
    bool waitUntil(const std::function<bool()>& predicate,
                   std::chrono::milliseconds timeout = std::chrono::seconds(5));

    // --- Completion gate ---
    // While closed, completions produced by scripts (answers, feeds, sinks), by
    // cancellation and by unplugging are held in order; opening delivers them on the opening thread.
    // complete() on a request the test holds is never gated.
    void closeGate();
    void openGate();

    // --- Unplug ---
    // The device leaves: its name no longer opens (status::ObjectNameNotFound),
    // pending requests fail with `pendingStatus`, new requests on open handles fail
    // with status::DeletePending. Closing the handles still runs cleanup and close.
    void unplug(uint32_t pendingStatus = status::Unsuccessful);
    bool isPlugged() const;

    // Used by the fake's transport and channels.
    OpenOutcome open(uint32_t access, uint32_t shareMode);
    void submit(uint64_t handleId, uint64_t tag, uint32_t code, std::span<const uint8_t> input,
                uint32_t outputLength, CompletionHandler done);
    void cancel(uint64_t handleId, uint64_t tag);
    void cleanup(uint64_t handleId);
    void close(uint64_t handleId);
    void requestFinished(FakeRequest& request, uint32_t status, uint32_t information);

private:
    void queueTransfer(uint32_t code, uint32_t status, std::string_view bytes);
    struct Transfer;
    void completeFromStream(const std::shared_ptr<FakeRequest>& request, const Transfer& transfer);

    struct Impl;
    const std::string name_;
    std::unique_ptr<Impl> impl_;
};

// The transport that leads names to fake devices. Devices are added and removed
// by name; removing one unplugs it. A request left pending keeps its handle and
// device alive until it ends, so a test that leaves one pending ends it by
// unplugging (the destructor does).
class FakeDeviceTransport : public DeviceTransport {
public:
    // Unplugs the devices still added, so that requests left pending end.
    ~FakeDeviceTransport() override;

    std::shared_ptr<FakeDevice> addDevice(const std::string& name);
    void removeDevice(const std::string& name);
    std::shared_ptr<FakeDevice> device(const std::string& name) const;

    OpenOutcome open(std::string_view name, uint32_t access, uint32_t shareMode) override;

private:
    mutable std::mutex mutex_;
    std::map<std::string, std::shared_ptr<FakeDevice>, std::less<>> devices_;
};

}  // namespace usermode
