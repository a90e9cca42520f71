#pragma once

#include "usermode/DeviceFile.h"

#include <array>
#include <chrono>
#include <string>
#include <string_view>

namespace flash {

// One pipe pair of an open instrument as a line conversation: commands go
// out with CR, answers come back as lines (CR LF or LF ends a line). Every
// wait has a time-out; a device that has left the bus is reported as lost.
class InstrumentChannel {
public:
    enum class Outcome { Done, TimedOut, Lost };
    using Milliseconds = std::chrono::milliseconds;

    InstrumentChannel(usermode::DeviceFile& device, int outPipe, int inPipe);

    Outcome send(std::string_view command, Milliseconds timeout);
    // The next whole line, without its line end.
    Outcome readLine(std::string& line, Milliseconds timeout);
    // Reads (and drops) whatever comes until the device has left the bus.
    Outcome waitUntilGone(Milliseconds timeout);

private:
    Outcome fill(Milliseconds timeout);
    // Waits for an issued request; on a time-out it is cancelled and ended.
    Outcome await(const usermode::IoResult& issued, usermode::Overlapped& overlapped, Milliseconds timeout,
                  usermode::IoResult& result);

    usermode::DeviceFile& device_;
    int outPipe_;
    int inPipe_;
    std::string received_;
    std::array<char, 4096> staging_{};
};

}  // namespace flash
