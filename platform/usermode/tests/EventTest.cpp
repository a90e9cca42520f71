/*
 * Exercises Event's two reset modes, waitForAny's choice of index and its failure codes, wakeups
 * across threads, and Thread's finish wait and recorded priority. Most checks use zero-timeout
 * waits, which read an event's state without blocking. The threaded tests poll against deadlines
 * or end their waiters with a manual stop event, so a lost signal fails the test instead of
 * hanging it.
 */
#include "usermode/Event.h"

#include <atomic>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

#include "usermode/Thread.h"

using namespace std::chrono_literals;
using usermode::Event;
using usermode::kWaitFailed;
using usermode::kWaitTimeout;
using usermode::waitForAny;

TEST(EventTest, ManualStaysSignalledUntilResetAutoIsTakenByOneWait)
{
    // The one-argument form starts unsignalled, as the first wait below shows; the second argument
    // starts the auto event signalled.
    Event manual(Event::Reset::Manual);
    Event automatic(Event::Reset::Auto, true);

    EXPECT_FALSE(manual.wait(0ms));
    manual.set();
    EXPECT_TRUE(manual.wait(0ms));
    EXPECT_TRUE(manual.wait(0ms));
    manual.reset();
    EXPECT_FALSE(manual.wait(0ms));

    // Created signalled, so this first wait succeeds and clears it.
    EXPECT_TRUE(automatic.wait(0ms));
    EXPECT_FALSE(automatic.wait(0ms)) << "the first wait consumes an auto-reset event";
}

TEST(EventTest, WaitForAnyPicksLowestSignalledAndConsumesOnlyIt)
{
    Event a(Event::Reset::Auto), b(Event::Reset::Auto), c(Event::Reset::Manual);
    b.set();
    c.set();
    // The list holds copies, yet c.reset() on the original makes the last wait time out, so copies
    // share one event state.
    const Event list[] = {a, b, c};
    // Indices 1 and 2 are both signalled and the lowest wins; b is auto-reset, so its signal is
    // taken and only c remains.
    EXPECT_EQ(waitForAny(list, 0ms), 1);
    EXPECT_EQ(waitForAny(list, 0ms), 2) << "b was consumed, c is manual";
    EXPECT_EQ(waitForAny(list, 0ms), 2);
    c.reset();
    EXPECT_EQ(waitForAny(list, 10ms), kWaitTimeout);
}

TEST(EventTest, InvalidOrEmptyListFails)
{
    Event valid(Event::Reset::Manual, true);
    // A default-constructed Event is invalid, and it fails the whole wait even though index 0 is
    // signalled.
    const Event withInvalid[] = {valid, Event()};
    EXPECT_EQ(waitForAny(withInvalid, 0ms), kWaitFailed);
    EXPECT_EQ(waitForAny({}, 0ms), kWaitFailed);
    Event().set();  // harmless
}

// One set of an auto-reset event releases exactly one of several waiters; the
// others stay blocked.
TEST(EventTest, AutoResetSetReleasesExactlyOneWaiter)
{
    Event event(Event::Reset::Auto);
    // Manual, so one set releases every waiter still blocked.
    Event stop(Event::Reset::Manual);
    std::atomic<int> released{0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < 4; ++i) {
        waiters.emplace_back([&] {
            const Event list[] = {event, stop};
            // Only index 0 counts; a waiter released by stop returns 1.
            if (waitForAny(list) == 0)
                ++released;
        });
    }
    for (int round = 1; round <= 3; ++round) {
        event.set();
        const auto deadline = std::chrono::steady_clock::now() + 5s;
        // Each round waits up to 5s for exactly one more release.
        while (released < round && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(1ms);
        EXPECT_EQ(released, round);
    }
    // A set that woke two waiters would push the count above 3 during this pause.
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(released, 3);
    // One waiter is left after three rounds, and stop releases it with index 1.
    stop.set();
    for (auto& t : waiters)
        t.join();
    EXPECT_EQ(released, 3) << "the stop event released the last waiter, not a stale set";
}

TEST(EventTest, SetFromAnotherThreadWakesWaitForAny)
{
    Event a(Event::Reset::Auto), b(Event::Reset::Auto);
    std::thread setter([&] {
        std::this_thread::sleep_for(10ms);
        b.set();
    });
    const Event list[] = {a, b};
    EXPECT_EQ(waitForAny(list, 5s), 1);
    setter.join();
    // The signal went to the released wait, so b is unsignalled again.
    EXPECT_FALSE(b.wait(0ms)) << "the wait that was released took the auto-reset signal";
}

TEST(ThreadTest, WaitFinishedAndPriorityIsRecorded)
{
    Event go(Event::Reset::Manual);
    std::atomic<int> priorityInside{-1};
    usermode::Thread worker(
        [&] {
            // Read from inside the worker, so this is the priority it actually runs with.
            priorityInside = static_cast<int>(usermode::currentThreadPriority());
            go.wait();
        },
        usermode::ThreadPriority::TimeCritical);
    // The worker is blocked on go, so the 10ms wait expires.
    EXPECT_FALSE(worker.waitFinished(10ms));
    EXPECT_TRUE(worker.isRunning());
    go.set();
    EXPECT_TRUE(worker.waitFinished(5s));
    EXPECT_FALSE(worker.isRunning());
    EXPECT_EQ(priorityInside, static_cast<int>(usermode::ThreadPriority::TimeCritical));
}
