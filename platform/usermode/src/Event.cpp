#include "usermode/Event.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <vector>

namespace usermode {

// All events share one lock, as a kernel's dispatcher does: a wait for any of
// several events must see their states and register itself on all of them in one
// step, and a set must hand an auto-reset event to exactly one waiter.
namespace {

std::mutex& dispatcherLock()
{
    // Never destroyed: events may still be set by threads that end during the
    // process's exit (a transport's reader failing its last requests).
    static std::mutex* lock = new std::mutex;
    return *lock;
}

struct Waiter {
    std::condition_variable wake;
    int chosen = kWaitTimeout;  // index of the event that released the wait
};

}  // namespace

struct Event::State {
    explicit State(Reset r, bool s) : reset(r), signalled(s) {}

    const Reset reset;
    bool signalled;
    // Waiters registered on this event, in arrival order, with the event's index
    // in each waiter's list.
    std::vector<std::pair<Waiter*, int>> waiters;

    // Called with the dispatcher lock held.
    void release()
    {
        for (auto& [waiter, index] : waiters) {
            if (waiter->chosen != kWaitTimeout)
                continue;  // already released by another event
            waiter->chosen = index;
            waiter->wake.notify_one();
            if (reset == Reset::Auto)
                return;  // handed over; the event stays non-signalled
        }
        signalled = true;
    }
};

Event::Event(Reset reset, bool initiallySignalled)
    : state_(std::make_shared<State>(reset, initiallySignalled))
{
}

void Event::set() const
{
    if (!state_)
        return;
    std::lock_guard lock(dispatcherLock());
    if (state_->reset == Reset::Manual) {
        state_->release();
        state_->signalled = true;
    } else if (!state_->signalled) {
        state_->release();
    }
}

void Event::reset() const
{
    if (!state_)
        return;
    std::lock_guard lock(dispatcherLock());
    state_->signalled = false;
}

bool Event::wait(Timeout timeout) const
{
    return waitForAny(std::span<const Event>(this, 1), timeout) == 0;
}

int waitForAny(std::span<const Event> events, Timeout timeout)
{
    if (events.empty())
        return kWaitFailed;
    for (const Event& event : events)
        if (!event.state_)
            return kWaitFailed;

    std::unique_lock lock(dispatcherLock());
    for (size_t i = 0; i < events.size(); ++i) {
        Event::State& state = *events[i].state_;
        if (state.signalled) {
            if (state.reset == Event::Reset::Auto)
                state.signalled = false;
            return static_cast<int>(i);
        }
    }
    if (timeout.count() <= 0)
        return kWaitTimeout;

    Waiter waiter;
    for (size_t i = 0; i < events.size(); ++i)
        events[i].state_->waiters.emplace_back(&waiter, static_cast<int>(i));

    auto released = [&] { return waiter.chosen != kWaitTimeout; };
    if (timeout == kInfinite) {
        waiter.wake.wait(lock, released);
    } else {
        waiter.wake.wait_for(lock, timeout, released);
    }

    for (const Event& event : events) {
        auto& list = event.state_->waiters;
        list.erase(std::remove_if(list.begin(), list.end(),
                                  [&](const auto& entry) { return entry.first == &waiter; }),
                   list.end());
    }
    return waiter.chosen;
}

}  // namespace usermode
