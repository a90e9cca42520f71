#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

#include "devhost/Protocol.h"

namespace devhost {

// The messages waiting for one client, written by a thread of their own so that a
// client that does not read holds up nobody but itself (completions are posted
// from the kernel's completion thread, which must never block on a socket).
class Outbox {
public:
    explicit Outbox(int fd);
    ~Outbox();  // close()

    // Queues a message; dropped once the outbox is closed or the client is gone.
    void post(const Message& message);
    // Writes what is queued, then stops. Idempotent.
    void close();

private:
    void writeLoop();

    const int fd_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::string> queue_;
    bool closing_ = false;
    bool broken_ = false;
    std::thread writer_;
};

}  // namespace devhost
