#include "usermode/DeviceFile.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace usermode {
namespace detail {

// One request under way, shared by the handle, the caller's Overlapped record and
// the transport's completion handler.
struct PendingRequest {
    std::mutex mutex;
    bool done = false;
    uint32_t status = status::Pending;
    uint32_t information = 0;
    Event userEvent;                          // the caller's event, if any
    Event finished{Event::Reset::Manual};     // always set at completion
    void* output = nullptr;
    uint32_t outputLength = 0;
    uint32_t room = 0;  // the most bytes its completion may count (DeviceChannel::countPastRoom)
    std::thread::id issuer;
    uint64_t tag = 0;

    IoResult result()
    {
        std::lock_guard lock(mutex);
        if (!done)
            return {false, 0, error::IoIncomplete};
        if (statusSucceeded(status))
            return {true, information, error::Success};
        return {false, information, win32ErrorFromStatus(status)};
    }
};

// The state of one open handle.
struct HandleState : std::enable_shared_from_this<HandleState> {
    explicit HandleState(std::shared_ptr<DeviceChannel> c) : channel(std::move(c)) {}

    const std::shared_ptr<DeviceChannel> channel;
    std::mutex mutex;
    bool closed = false;         // the owner closed the handle
    bool cleanedUp = false;      // the channel's cleanup has returned
    bool channelClosed = false;  // the channel's close has run
    uint64_t nextTag = 1;
    std::map<uint64_t, std::shared_ptr<PendingRequest>> pending;

    // Runs the channel's close once cleanup is over and nothing is pending.
    // Called with the lock held; releases it.
    void closeChannelIfDone(std::unique_lock<std::mutex>& lock)
    {
        const bool closeNow = cleanedUp && pending.empty() && !channelClosed;
        if (closeNow)
            channelClosed = true;
        lock.unlock();
        if (closeNow)
            channel->close();
    }

    // The caller is told no more bytes than it got: a request with output room at
    // most what was copied into it (nothing for a failure, or after close), one
    // without (a write) at most what it sent. A count past the request's room is
    // the device side breaking the protocol: the channel says what the request
    // fails with, before it is completed, so that whatever the channel makes of
    // it (a device host given up) holds once the caller sees the failure.
    void complete(const std::shared_ptr<PendingRequest>& request, const Completion& completion)
    {
        const bool pastRoom = completion.information > request->room;
        const uint32_t status =
            pastRoom ? channel->countPastRoom(request->tag, completion.information, request->room) : completion.status;
        std::unique_lock lock(mutex);
        {
            std::lock_guard requestLock(request->mutex);
            // A failure carries no data back; after close the caller's buffer may
            // be gone, so nothing is written into it.
            const bool copyOut = !pastRoom && !closed && !statusIsError(status) && request->output;
            const uint32_t copied =
                copyOut ? static_cast<uint32_t>(std::min<size_t>(completion.output.size(), request->outputLength)) : 0;
            if (copied)
                std::memcpy(request->output, completion.output.data(), copied);
            request->status = status;
            if (pastRoom)
                request->information = 0;
            else
                request->information = request->outputLength ? std::min(completion.information, copied)
                                                              : completion.information;
            request->done = true;
        }
        pending.erase(request->tag);
        closeChannelIfDone(lock);
        request->finished.set();
        request->userEvent.set();
    }
};

}  // namespace detail

namespace {

constexpr std::string_view kDevicePrefix = "\\\\.\\";

}  // namespace

DeviceFile::DeviceFile(std::shared_ptr<detail::HandleState> state) : state_(std::move(state)) {}

DeviceFile::DeviceFile(DeviceFile&& other) noexcept = default;

DeviceFile& DeviceFile::operator=(DeviceFile&& other) noexcept
{
    if (this != &other) {
        close();
        state_ = std::move(other.state_);
    }
    return *this;
}

DeviceFile::~DeviceFile()
{
    close();
}

DeviceFile DeviceFile::open(std::string_view path, uint32_t access, uint32_t shareMode, uint32_t* error)
{
    std::shared_ptr<DeviceTransport> transport = deviceTransport();
    return open(*transport, path, access, shareMode, error);
}

DeviceFile DeviceFile::open(DeviceTransport& transport, std::string_view path, uint32_t access,
                            uint32_t shareMode, uint32_t* error)
{
    auto fail = [&](uint32_t code) {
        if (error)
            *error = code;
        return DeviceFile();
    };
    if (!path.starts_with(kDevicePrefix) || path.size() == kDevicePrefix.size())
        return fail(error::FileNotFound);

    OpenOutcome outcome = transport.open(path.substr(kDevicePrefix.size()), access, shareMode);
    if (!statusSucceeded(outcome.status))
        return fail(win32ErrorFromStatus(outcome.status));
    if (!outcome.channel)
        return fail(error::GenFailure);
    if (error)
        *error = error::Success;
    return DeviceFile(std::make_shared<detail::HandleState>(std::move(outcome.channel)));
}

bool DeviceFile::isValid() const
{
    if (!state_)
        return false;
    std::lock_guard lock(state_->mutex);
    return !state_->closed;
}

IoResult DeviceFile::wait(IoResult issued, Overlapped& overlapped)
{
    if (issued.ok || issued.error != error::IoPending)
        return issued;
    return result(overlapped, true);
}

IoResult DeviceFile::control(uint32_t code, const void* input, uint32_t inputLength, void* output,
                             uint32_t outputLength)
{
    Overlapped overlapped;
    return wait(control(code, input, inputLength, output, outputLength, overlapped), overlapped);
}

IoResult DeviceFile::control(uint32_t code, const void* input, uint32_t inputLength, void* output,
                             uint32_t outputLength, Overlapped& overlapped)
{
    return issue(Kind::Control, code, input, inputLength, output, outputLength, overlapped);
}

IoResult DeviceFile::read(void* buffer, uint32_t length)
{
    Overlapped overlapped;
    return wait(read(buffer, length, overlapped), overlapped);
}

IoResult DeviceFile::read(void* buffer, uint32_t length, Overlapped& overlapped)
{
    return issue(Kind::Read, 0, buffer, length, buffer, length, overlapped);
}

IoResult DeviceFile::write(const void* data, uint32_t length)
{
    Overlapped overlapped;
    return wait(write(data, length, overlapped), overlapped);
}

IoResult DeviceFile::write(const void* data, uint32_t length, Overlapped& overlapped)
{
    return issue(Kind::Write, 0, data, length, nullptr, 0, overlapped);
}

IoResult DeviceFile::issue(Kind kind, uint32_t code, const void* input, uint32_t inputLength, void* output,
                           uint32_t outputLength, Overlapped& overlapped)
{
    if (!state_)
        return {false, 0, error::InvalidHandle};
    if ((inputLength && !input) || (outputLength && !output))
        return {false, 0, error::InvalidParameter};

    auto request = std::make_shared<detail::PendingRequest>();
    request->userEvent = overlapped.event;
    request->output = output;
    request->outputLength = outputLength;
    // A request without output room sends its input: a write, or a per-pipe
    // write code, whose count is the bytes sent.
    request->room = outputLength ? outputLength : inputLength;
    request->issuer = std::this_thread::get_id();
    {
        std::lock_guard lock(state_->mutex);
        if (state_->closed)
            return {false, 0, error::InvalidHandle};
        request->tag = state_->nextTag++;
        state_->pending.emplace(request->tag, request);
    }
    overlapped.request_ = request;
    overlapped.event.reset();

    std::span<const uint8_t> in(static_cast<const uint8_t*>(input), inputLength);
    CompletionHandler done = [handle = state_, request](const Completion& completion) {
        handle->complete(request, completion);
    };
    switch (kind) {
    case Kind::Control:
        state_->channel->submit(request->tag, code, in, outputLength, overlapped.waitsForData, std::move(done));
        break;
    case Kind::Read: state_->channel->read(request->tag, in, std::move(done)); break;
    case Kind::Write: state_->channel->write(request->tag, in, std::move(done)); break;
    }

    IoResult now = request->result();
    if (now.error == error::IoIncomplete)
        return {false, 0, error::IoPending};
    return now;
}

IoResult DeviceFile::result(Overlapped& overlapped, bool wait)
{
    const std::shared_ptr<detail::PendingRequest> request = overlapped.request_;
    if (!request)
        return {false, 0, error::InvalidParameter};
    if (wait)
        request->finished.wait();
    return request->result();
}

bool DeviceFile::cancel()
{
    if (!state_)
        return false;
    std::vector<uint64_t> tags;
    {
        std::lock_guard lock(state_->mutex);
        if (state_->closed)
            return false;
        const auto self = std::this_thread::get_id();
        for (const auto& [tag, request] : state_->pending)
            if (request->issuer == self)
                tags.push_back(tag);
    }
    for (uint64_t tag : tags)
        state_->channel->cancel(tag);
    return true;
}

void DeviceFile::close()
{
    if (!state_)
        return;
    {
        std::lock_guard lock(state_->mutex);
        if (state_->closed)
            return;
        state_->closed = true;
    }
    state_->channel->cleanup();
    std::unique_lock lock(state_->mutex);
    state_->cleanedUp = true;
    state_->closeChannelIfDone(lock);
}

}  // namespace usermode
