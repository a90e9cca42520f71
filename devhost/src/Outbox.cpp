#include "devhost/Outbox.h"

#include <algorithm>
#include <cerrno>
#include <sys/socket.h>

namespace devhost {

Outbox::Outbox(int fd) : fd_(fd)
{
    writer_ = std::thread([this] { writeLoop(); });
}

Outbox::~Outbox()
{
    close();
}

void Outbox::post(const Message& message, RoomTaken room)
{
    Frame frame{encodeMessage(message), 0, std::move(room)};
    std::unique_lock lock(mutex_);
    if (closing_ || broken_)
        return;
    if (busy_ || !queue_.empty()) {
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
        broken_ = true;
        queue_.clear();
    } else if (static_cast<size_t>(std::max<ssize_t>(sent, 0)) < frame.bytes.size()) {
        frame.sent = static_cast<size_t>(std::max<ssize_t>(sent, 0));
        queue_.push_front(std::move(frame));
    }
    changed_.notify_all();
}

void Outbox::close()
{
    {
        std::lock_guard lock(mutex_);
        closing_ = true;
        changed_.notify_one();
    }
    if (writer_.joinable())
        writer_.join();
}

void Outbox::writeLoop()
{
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [&] { return !busy_ && (closing_ || !queue_.empty()); });
        if (queue_.empty())
            return;  // closing, and everything is written
        Frame frame = std::move(queue_.front());
        queue_.pop_front();
        busy_ = true;
        lock.unlock();
        const bool written = writeAll(fd_, std::string_view(frame.bytes).substr(frame.sent));
        lock.lock();
        busy_ = false;
        if (!written) {
            broken_ = true;
            queue_.clear();
        }
        changed_.notify_all();
    }
}

}  // namespace devhost
