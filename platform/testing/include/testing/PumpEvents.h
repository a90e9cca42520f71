#pragma once

#include <QCoreApplication>

#include <chrono>
#include <functional>
#include <thread>

namespace testing_support {

// Runs the calling thread's event loop until the condition holds or the time
// is up; false when the time ran out first. The events that came meanwhile are
// always run before the condition is looked at the last time, also when the
// thread was kept from running until past the time.
inline bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        const bool timeUp = std::chrono::steady_clock::now() > deadline;
        QCoreApplication::processEvents();
        if (timeUp)
            return done();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

}  // namespace testing_support
