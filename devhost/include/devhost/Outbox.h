#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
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
//
// No client holds the host: one that takes nothing of its answers for kSendLimit is
// cut off (the connection is shut both ways, so that its session ends and its
// handles are closed as at a program's exit), and once the outbox closes, what is
// left is written until a deadline given then, after which the connection is shut
// and the rest dropped; closing itself never waits for the client.
class Outbox {
public:
    using Clock = std::chrono::steady_clock;

    // How long a client may take nothing of its answers before it is cut off, and
    // how long a finished session's answers are sent for.
    static constexpr std::chrono::seconds kSendLimit{5};
    // The most the memory of a client's unsent answers that hold no room
    // (RoomTaken: refusals, replies) may come to before its session reads no more
    // of its requests; the answers that hold room are bounded by the room. So a
    // program that floods requests and never reads cannot have the host queue
    // answers without end. 64 KiB is some 500 refusals, which a program that reads
    // its answers never leaves unread; as it holds for each connection, outside the
    // room, it is of the order of what a connection's two threads take anyway.
    static constexpr std::size_t kBacklogLimit = 64u << 10;

    explicit Outbox(int fd);
    ~Outbox();  // close()

    // Queues a message, holding `room` until it has been handed to the socket;
    // dropped, and the room given back, once the outbox closes or the client is
    // cut off.
    void post(const Message& message, RoomTaken room = {});
    // The same for messages already encoded, one frame after another, that hold no room.
    void postEncoded(std::string frames);

    // Waits while the client's unsent answers without room pass kBacklogLimit.
    // False, at once, when no more requests are to be read: the client is cut off,
    // the outbox closes, or release() was called.
    bool awaitBacklogWithinLimit();
    // awaitBacklogWithinLimit() returns false from now on (the session stops reading).
    void release();

    // Starts closing without waiting: what is queued is written until the deadline
    // (an earlier one given before stands), then the connection is shut and the
    // rest dropped; what is posted from now on is dropped.
    void beginClose(Clock::time_point deadline);
    // Whether the writer has ended, after beginClose().
    bool isClosed();
    // beginClose(kSendLimit from now; an earlier deadline stands), then waits for
    // the writer, which ends by the deadline. Idempotent.
    void close();

private:
    struct Frame {
        std::string bytes;
        std::size_t sent = 0;
        RoomTaken room;
    };
    enum class Sent { Whole, ClientGone, Deadline };

    void post(Frame frame);

    void writeLoop();
    // Writes the rest of the frame, without the lock; Deadline when the client took
    // nothing for kSendLimit or the closing deadline passed.
    Sent writeFrame(Frame& frame);
    // The latest time the frame may wait for the socket, with the lock held.
    Clock::time_point waitUntil(Clock::time_point lastProgress);
    // With the lock held: the client is cut off, the connection shut both ways and
    // what is queued dropped.
    void cutOff();
    // What a frame counts in the backlog: the memory it takes, or nothing when it
    // holds room.
    static std::size_t backlogOf(const Frame& frame);

    const int fd_;
    const int wake_;  // wakes the writer's wait for the socket when the deadline changes
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Frame> queue_;
    std::size_t backlog_ = 0;  // backlogOf() the frames queued or being written
    bool busy_ = false;        // a frame is being written (by post or by the writer)
    bool closing_ = false;
    Clock::time_point deadline_ = Clock::time_point::max();  // once closing
    bool released_ = false;
    bool broken_ = false;       // cut off
    bool writerEnded_ = false;
    std::thread writer_;
};

}  // namespace devhost
