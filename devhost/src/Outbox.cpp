/*
 * Sends encoded frames on one socket in order. A post writes at once from the caller's thread when
 * nothing is queued and no send is under way, and whatever the socket does not take goes to the
 * writer thread. The queue, backlog_, busy_ and the closing and broken flags are shared under
 * mutex_, and changed_ is signalled on each change that the writer or a waiting poster cares
 * about. A send error, or a frame stalled past kSendLimit since its last progress or past the
 * closing deadline, cuts the socket off and drops the queue. The eventfd wakes the writer's poll
 * when closing starts.
 */
#include "devhost/Outbox.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace devhost {

namespace {

// The writer's wait for the socket when it has no wake-up descriptor: it looks at
// the closing deadline this often.
constexpr std::chrono::milliseconds kLookAgain{100};

}  // namespace

// If eventfd fails, wake_ is negative and the writer polls the socket alone, in steps of
// kLookAgain.
Outbox::Outbox(int fd) : fd_(fd), wake_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
{
    writer_ = std::thread([this] { writeLoop(); });
}

Outbox::~Outbox()
{
    // close joins the writer before wake_ is closed, because the writer polls that descriptor.
    close();
    if (wake_ >= 0)
        ::close(wake_);
}

void Outbox::post(const Message& message, RoomTaken room)
{
    post(Frame{encodeMessage(message), 0, std::move(room)});
}

void Outbox::postEncoded(std::string frames)
{
    if (!frames.empty())
        post(Frame{std::move(frames), 0, {}});
}

void Outbox::post(Frame frame)
{
    std::unique_lock lock(mutex_);
    // After closing starts or a cut-off, the frame is dropped, and destroying it gives back any
    // room it holds.
    if (closing_ || broken_)
        return;
    // busy_ means another thread is sending now, so queueing behind it keeps the bytes in order.
    if (busy_ || !queue_.empty()) {
        backlog_ += backlogOf(frame);
        queue_.push_back(std::move(frame));
        changed_.notify_all();
        return;
    }

    // Nothing queued: write at once, without waiting on the socket; whatever the
    // socket does not take now is left to the writer thread.
    busy_ = true;
    lock.unlock();
    ssize_t sent;
    do {
        sent = ::send(fd_, frame.bytes.data(), frame.bytes.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
    } while (sent < 0 && errno == EINTR);
    const bool wouldBlock = sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
    lock.lock();
    busy_ = false;
    if (sent < 0 && !wouldBlock) {
        cutOff();
    } else if (static_cast<size_t>(std::max<ssize_t>(sent, 0)) < frame.bytes.size()) {
        frame.sent = static_cast<size_t>(std::max<ssize_t>(sent, 0));
        backlog_ += backlogOf(frame);
        queue_.push_front(std::move(frame));
    }
    // The writer waits for a frame, the end of this write when closing, or the
    // cut-off; a frame written whole concerns nobody (and a million refusals wake
    // no thread).
    if (broken_ || closing_ || !queue_.empty())
        changed_.notify_all();
}

bool Outbox::awaitBacklogWithinLimit()
{
    std::unique_lock lock(mutex_);
    // Blocks a poster until the backlog is within kBacklogLimit. false means the outbox will send
    // no more or was released.
    changed_.wait(lock, [&] { return broken_ || closing_ || released_ || backlog_ <= kBacklogLimit; });
    return !(broken_ || closing_ || released_);
}

void Outbox::release()
{
    std::lock_guard lock(mutex_);
    released_ = true;
    changed_.notify_all();
}

void Outbox::beginClose(Clock::time_point deadline)
{
    std::lock_guard lock(mutex_);
    // Repeated calls can only bring the deadline earlier; a later deadline is ignored.
    if (closing_ && deadline_ <= deadline)
        return;
    closing_ = true;
    deadline_ = std::min(deadline_, deadline);
    changed_.notify_all();
    if (wake_ >= 0) {
        const std::uint64_t one = 1;
        // The eventfd count wakes a writer blocked in poll so that it sees the new deadline.
        [[maybe_unused]] const ssize_t n = ::write(wake_, &one, sizeof one);
    }
}

bool Outbox::isClosed()
{
    std::lock_guard lock(mutex_);
    return writerEnded_;
}

void Outbox::close()
{
    // The writer gets up to kSendLimit from now to finish the queue before close returns.
    beginClose(Clock::now() + kSendLimit);
    if (writer_.joinable())
        writer_.join();
}

void Outbox::writeLoop()
{
    std::unique_lock lock(mutex_);
    for (;;) {
        // Waiting while busy_ lets a direct write in post queue its remainder before the writer
        // takes the next frame.
        changed_.wait(lock, [&] { return !busy_ && (closing_ || broken_ || !queue_.empty()); });
        if (broken_ || queue_.empty())
            break;  // cut off, or closing with everything written
        Frame frame = std::move(queue_.front());
        queue_.pop_front();
        busy_ = true;
        lock.unlock();
        const Sent sent = writeFrame(frame);
        lock.lock();
        busy_ = false;
        // Backlog is counted off only after the write, so awaitBacklogWithinLimit keeps holding
        // posters back while a frame is in flight.
        backlog_ -= backlogOf(frame);
        if (sent != Sent::Whole)
            cutOff();
        changed_.notify_all();
    }
    writerEnded_ = true;
    changed_.notify_all();
}

// Sends the rest of the frame without blocking and polls for room when the socket is full. Each
// progress restarts the kSendLimit clock, so a slow but moving reader is never cut off. A peer
// taking nothing until the limit, or until the closing deadline, ends it with Deadline.
Outbox::Sent Outbox::writeFrame(Frame& frame)
{
    Clock::time_point lastProgress = Clock::now();
    while (frame.sent < frame.bytes.size()) {
        const ssize_t n = ::send(fd_, frame.bytes.data() + frame.sent, frame.bytes.size() - frame.sent,
                                 MSG_DONTWAIT | MSG_NOSIGNAL);
        if (n > 0) {
            frame.sent += static_cast<size_t>(n);
            lastProgress = Clock::now();
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        // A send of 0 bytes counts as the client being gone, like any error other than
        // would-block.
        if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK))
            return Sent::ClientGone;
        Clock::time_point until;
        {
            std::lock_guard lock(mutex_);
            // waitUntil reads closing_ and deadline_, so it needs the lock.
            until = waitUntil(lastProgress);
        }
        const Clock::time_point now = Clock::now();
        if (now >= until)
            return Sent::Deadline;
        // Rounding up keeps a wait of 0.3 ms from becoming a zero timeout that would spin.
        auto wait = std::chrono::ceil<std::chrono::milliseconds>(until - now);
        if (wake_ < 0)
            wait = std::min(wait, kLookAgain);
        pollfd fds[2] = {{fd_, POLLOUT, 0}, {wake_, POLLIN, 0}};
        ::poll(fds, wake_ >= 0 ? 2 : 1, static_cast<int>(wait.count()));
        // Draining the eventfd keeps the next poll from returning at once.
        if (fds[1].revents & POLLIN) {
            std::uint64_t count;
            [[maybe_unused]] const ssize_t drained = ::read(wake_, &count, sizeof count);
        }
    }
    return Sent::Whole;
}

Outbox::Clock::time_point Outbox::waitUntil(Clock::time_point lastProgress)
{
    const Clock::time_point cutOffAt = lastProgress + kSendLimit;
    return closing_ ? std::min(cutOffAt, deadline_) : cutOffAt;
}

// Runs with mutex_ held. shutdown makes sends on the socket fail and the peer see its end.
void Outbox::cutOff()
{
    broken_ = true;
    ::shutdown(fd_, SHUT_RDWR);
    queue_.clear();
    backlog_ = 0;
}

// A frame holding room taken from an account adds nothing here. Any other frame counts its Frame
// object plus the string's capacity, so a short frame in a large buffer counts the whole buffer.
std::size_t Outbox::backlogOf(const Frame& frame)
{
    return frame.room ? 0 : sizeof(Frame) + frame.bytes.capacity();
}

}  // namespace devhost
