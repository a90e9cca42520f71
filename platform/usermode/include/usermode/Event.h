#pragma once

#include <chrono>
#include <memory>
#include <span>

namespace usermode {

// Time-outs of waits, in milliseconds; kInfinite waits without limit.
using Timeout = std::chrono::milliseconds;
inline constexpr Timeout kInfinite = Timeout::max();

// Results of a wait that did not pick one of the events.
inline constexpr int kWaitTimeout = -1;  // the time-out passed first
inline constexpr int kWaitFailed = -2;   // an event in the list was not valid

// A synchronization event as the Win32 programs know it.
//
// An Event is a handle: copies refer to the same event, which lives as long as any
// copy does (so a request may still signal an event whose owner has dropped it).
// A default-constructed Event is the invalid handle: setting it does nothing and
// waiting on it fails.
//
// Manual-reset: once set it stays signalled, releasing every waiter, until reset.
// Auto-reset: a set releases exactly one waiter (the event is reset by that
// release); with no waiter it stays signalled until the next wait takes it.
class Event {
public:
    enum class Reset { Manual, Auto };

    Event() = default;
    explicit Event(Reset reset, bool initiallySignalled = false);

    bool isValid() const { return state_ != nullptr; }
    void set() const;
    void reset() const;

    // Waits until the event is signalled (true) or the time-out passes (false).
    // An auto-reset event is consumed by a successful wait.
    bool wait(Timeout timeout = kInfinite) const;

    // Compares handles: true when both refer to the same event.
    friend bool operator==(const Event& a, const Event& b) { return a.state_ == b.state_; }

    struct State;  // shared between the copies; defined by the implementation

private:
    friend int waitForAny(std::span<const Event> events, Timeout timeout);
    std::shared_ptr<State> state_;
};

// Waits for the first of several events. Returns the index of the event that
// released the wait (the lowest index when several are signalled; an auto-reset
// event so chosen is consumed, the others are left as they are), kWaitTimeout, or
// kWaitFailed when the list is empty or holds an invalid event.
int waitForAny(std::span<const Event> events, Timeout timeout = kInfinite);

}  // namespace usermode
