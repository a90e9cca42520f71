#pragma once

#include <functional>
#include <memory>
#include <thread>

#include "usermode/Event.h"

namespace usermode {

// Scheduling priorities of the Win32 programs. On Linux an unprivileged process
// cannot raise a thread above the normal time-sharing class, so a priority is only
// recorded (currentThreadPriority reads it back); it does not change scheduling.
enum class ThreadPriority { Idle, Lowest, BelowNormal, Normal, AboveNormal, Highest, TimeCritical };

// Records the calling thread's priority. Always succeeds.
bool setCurrentThreadPriority(ThreadPriority priority);
ThreadPriority currentThreadPriority();

// A worker thread. The body starts at once at the given priority.
//
// The destructor waits for the body to return unless the thread was detached: an
// owner that cannot wait (a worker that did not answer a stop request in time)
// calls detach() and must keep alive whatever the body still touches.
class Thread {
public:
    Thread() = default;
    explicit Thread(std::function<void()> body, ThreadPriority priority = ThreadPriority::Normal);
    Thread(Thread&&) noexcept;
    Thread& operator=(Thread&&) noexcept;
    ~Thread();

    bool isRunning() const;  // started, not detached, body not yet returned
    std::thread::id id() const;

    // Waits up to the time-out for the body to return; true once it has (the
    // thread is then joined). A detached or never-started thread returns true.
    bool waitFinished(Timeout timeout = kInfinite);
    void detach();

private:
    void release();

    std::thread thread_;
    Event finished_;
};

}  // namespace usermode
