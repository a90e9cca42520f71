#include "SilentHost.h"

#include <algorithm>
#include <cerrno>
#include <poll.h>
#include <sys/stat.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "usermode/DeviceHostProtocol.h"
#include "usermode/LocalSocket.h"

namespace {

// Connects without waiting; false once the listener's queue is full.
bool queueOne(const std::filesystem::path& path, std::vector<int>& held)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // Copying at most one byte less than sun_path keeps the zeroed last byte, so the path stays
    // terminated even when it is cut short.
    path.string().copy(address.sun_path, sizeof address.sun_path - 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    // On a Unix socket, a non-blocking connect fails once the backlog is full instead of waiting,
    // which ends the constructor's filling loop.
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return false;
    }
    held.push_back(fd);
    return true;
}

// The answer to a request for a device with a count it did not get: half its
// output sent and all of its room counted, or all of it sent and kPastAnyRoom
// counted (devhost::answerRoom: a request without output has the bytes it sent).
devhost::Message countedAnswer(const devhost::Message& request, bool pastTheRoom)
{
    using devhost::MessageType;
    // A write sends no output back, while a read or control sends up to value bytes. For a read of
    // 100, the answer sends 50 bytes and counts 100; past the room, it sends 100 and counts
    // kPastAnyRoom.
    const uint32_t output = request.type == MessageType::Write ? 0 : request.value;
    return devhost::Message{MessageType::Completed, request.id, request.tag, 0,
                            pastTheRoom ? SilentHost::kPastAnyRoom : devhost::answerRoom(request), 0,
                            std::string(pastTheRoom ? output : output / 2, 'R')};
}

}  // namespace

SilentHost::SilentHost(std::filesystem::path socketPath, Stuck how, std::chrono::seconds releaseAfter)
    : socketPath_(std::move(socketPath)), how_(how)
{
    if (!devhost::prepareSocketFolder(socketPath_, error_))
        return;
    listener_ = devhost::listenOn(socketPath_, error_);
    if (listener_ < 0)
        return;
    // A backlog of 0 lets only a few connects fill the queue.
    if (how_ == Stuck::WithAFullQueue) {
        ::listen(listener_, 0);
        while (queueOne(socketPath_, held_)) {
        }
    }
    // The thread starts only after the listener and held_ are set up, and not at all when the
    // folder or listener failed.
    server_ = std::thread([this, releaseAfter] { serve(releaseAfter); });
}

SilentHost::~SilentHost()
{
    {
        std::lock_guard lock(mutex_);
        // stopping_ is set under the mutex so that serve cannot miss it between its check and its
        // wait. notify_all ends a WithAFullQueue wait at once; the other modes notice within one
        // 20 ms poll.
        stopping_ = true;
    }
    stop_.notify_all();
    if (server_.joinable())
        server_.join();
    // serve has usually closed everything already; calling again is harmless, since held_ is then
    // empty and listener_ is -1.
    closeAll();
}

bool SilentHost::handTo(uid_t owner)
{
    const std::filesystem::path folder = socketPath_.parent_path();
    // chown to another user needs root.
    return ::chmod(socketPath_.c_str(), 0666) == 0 && ::chmod(folder.c_str(), 0755) == 0 &&
           ::chown(folder.c_str(), owner, owner) == 0;
}

int SilentHost::accepted() const
{
    std::lock_guard lock(mutex_);
    return accepted_;
}

bool SilentHost::connectionWaiting() const
{
    pollfd ready{listener_, POLLIN, 0};
    return listener_ >= 0 && ::poll(&ready, 1, 0) == 1;
}

int SilentHost::closed() const
{
    std::lock_guard lock(mutex_);
    return closed_;
}

void SilentHost::serve(std::chrono::seconds releaseAfter)
{
    const auto release = std::chrono::steady_clock::now() + releaseAfter;
    std::unique_lock lock(mutex_);
    // Reaching the release time ends the loop on its own, and closeAll then lets any waiting
    // client go.
    while (!stopping_ && std::chrono::steady_clock::now() < release) {
        if (how_ == Stuck::WithAFullQueue) {
            // wait_for rather than a sleep, so that the destructor's notify ends the wait at once.
            stop_.wait_for(lock, std::chrono::milliseconds(20));
            continue;
        }
        // The lock is dropped around takeAndAnswer, which takes it itself and would otherwise hold
        // accepted() and closed() through its 20 ms poll.
        lock.unlock();
        takeAndAnswer();
        lock.lock();
    }
    lock.unlock();
    closeAll();
}

void SilentHost::takeAndAnswer()
{
    std::vector<pollfd> ready{{listener_, POLLIN, 0}};
    {
        std::lock_guard lock(mutex_);
        // In AfterAccepting only the listener is polled, so held connections are never read.
        if (how_ != Stuck::AfterAccepting)
            for (const int fd : held_)
                ready.push_back({fd, POLLIN, 0});
    }
    if (::poll(ready.data(), ready.size(), 20) <= 0)
        return;
    std::lock_guard lock(mutex_);
    for (std::size_t i = 1; i < ready.size(); ++i) {
        // Entry 0 is the listener. A held connection that is ready, with data or a hang-up, has
        // one message answered. If that fails, it is closed, dropped from held_ and counted.
        if (!ready[i].revents || answerOne(ready[i].fd))
            continue;
        ::close(ready[i].fd);
        held_.erase(std::find(held_.begin(), held_.end(), ready[i].fd));
        ++closed_;
    }
    // The accept comes after the answers, so a new connection is first polled on the next pass.
    if (ready[0].revents & POLLIN) {
        const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd >= 0) {
            held_.push_back(fd);
            ++accepted_;
        }
    }
}

bool SilentHost::answerOne(int fd)
{
    using devhost::Message;
    using devhost::MessageType;
    // Nothing read, as when the program has shut its end, returns false so that the caller closes
    // the connection.
    const std::optional<Message> message = devhost::readMessage(fd);
    if (!message)
        return false;
    std::optional<Message> answer;
    switch (message->type) {
    case MessageType::Open: {
        // Handles count up from 1, or every open gets kOneHandle.
        const uint64_t handle = how_ == Stuck::OnDeviceRequestsGivingOneHandle ? kOneHandle : nextHandle_++;
        answer = Message{MessageType::Opened, message->id, handle, 0, 0, 0, {}};
        break;
    }
    case MessageType::Close: answer = Message{MessageType::Closed, message->id, 0, 0, 0, 0, {}}; break;
    case MessageType::Unserved:
    case MessageType::Command: answer = Message{MessageType::Reply, message->id, 0, 0, 0, 0, {}}; break;
    case MessageType::Control:
    case MessageType::Read:
    case MessageType::Write:
        // In the other modes answer stays empty, so the request is never answered while the
        // connection is kept.
        if (how_ == Stuck::CountingUnsentBytes || how_ == Stuck::CountingPastTheRoom)
            answer = countedAnswer(*message, how_ == Stuck::CountingPastTheRoom);
        break;  // else stuck
    default: break;  // a cancel or a handle's cleanup
    }
    // No answer counts as success; a failed write is treated like a shut end.
    return !answer || devhost::writeAll(fd, devhost::encodeMessage(*answer));
}

void SilentHost::closeAll()
{
    std::lock_guard lock(mutex_);
    for (const int fd : held_)
        ::close(fd);
    held_.clear();
    if (listener_ >= 0)
        ::close(listener_);
    // With listener_ at -1, listening() is false, and connectionWaiting() is false because poll
    // ignores a negative descriptor.
    listener_ = -1;
}
