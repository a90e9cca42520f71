#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

#include "devhost/RoomTaken.h"
#include "usermode/DeviceHostProtocol.h"

namespace devhost {

// The messages for one client. A message is written at once when nothing waits and
// the socket takes it; the rest is written by a thread of the outbox's own, so that a
// client that does not read holds up nobody but itself (completions are posted from
// the kernel's completion thread, which must never block on a socket).
class Outbox {
public:
    explicit Outbox(int fd);
    ~Outbox();  // close()

    // Queues a message, holding `room` until it has been handed to the socket;
    // dropped, and the room given back, once the outbox is closed or the client is
    // gone.
    void post(const Message& message, RoomTaken room = {});
    // Writes what is queued, then stops. Idempotent.
    void close();

private:
    struct Frame {
        std::string bytes;
        std::size_t sent = 0;
        RoomTaken room;
    };

    void writeLoop();

    const int fd_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Frame> queue_;
    bool busy_ = false;  // a frame is being written (by post or by the writer)
    bool closing_ = false;
    bool broken_ = false;
    std::thread writer_;
};

}  // namespace devhost
