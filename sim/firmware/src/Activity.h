#pragma once

#include <chrono>

namespace sim {

// Long work of the firmware (a sweep, the monitor, a script) done in steps by the
// firmware thread between the commands it reads, as the instrument's main loop
// does: the thread runs step() once due() has come.
class Activity {
public:
    using Clock = std::chrono::steady_clock;

    virtual ~Activity() = default;

    // When the next step wants to run; Clock::time_point::max() while it waits for
    // something other than time.
    virtual Clock::time_point due() const = 0;
    // Does the next piece of work. False when the activity has ended.
    virtual bool step(Clock::time_point now) = 0;
};

}  // namespace sim
