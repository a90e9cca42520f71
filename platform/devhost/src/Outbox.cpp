/*
 * Encoded frames for one socket wait in queue_ and are written by writer_, a thread started in the
 * constructor that runs writeLoop. post encodes outside the lock, then queues under mutex_ and
 * wakes the writer. close sets closing_ and joins, and the writer drains the queue first. A failed
 * write sets broken_ and empties the queue, so later posts are dropped.
 */
#include "devhost/Outbox.h"

namespace devhost {

Outbox::Outbox(int fd) : fd_(fd)
{
    writer_ = std::thread([this] { writeLoop(); });
}

Outbox::~Outbox()
{
    close();
}

void Outbox::post(const Message& message)
{
    std::string frame = encodeMessage(message);
    std::lock_guard lock(mutex_);
    if (closing_ || broken_)
        return;
    queue_.push_back(std::move(frame));
    changed_.notify_one();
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
        changed_.wait(lock, [&] { return closing_ || !queue_.empty(); });
        if (queue_.empty())
            return;  // closing, and everything is written
        std::string frame = std::move(queue_.front());
        queue_.pop_front();
        lock.unlock();
        // The send runs without the lock held, so posts from other threads never wait on a slow
        // client.
        const bool written = writeAll(fd_, frame);
        lock.lock();
        if (!written) {
            broken_ = true;
            queue_.clear();
        }
    }
}

}  // namespace devhost
