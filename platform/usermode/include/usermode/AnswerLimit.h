#pragma once
// How long the programs and r41-devctl wait for the device host.

#include <chrono>
#include <filesystem>
#include <string>

namespace devhost {

// A working host answers well within this. Measured on the shared 8-core build
// machine at a load of 9 to 25, AddressSanitizer builds: a device's first open took
// at most 0.15 s on a simulated instrument and 0.38 s through emulated usbfs nodes
// (3 and 4 ms in the release build at a load of 9), a close 0.02 s, the question
// why no instrument is served 0.02 s, the slowest control command (plug, through
// emulated usbfs nodes) 0.24 s, and the answers to requests pending when the host
// stops came within 0.03 s. By design a stopping host may wait up to 5 s for a USB
// device that does not give back its transfers before it answers. 10 s is 25 times
// the slowest answer and twice that stop.
inline constexpr std::chrono::seconds kDefaultAnswerLimit(10);

// The longest a client waits for the device host at each step: to connect, to have
// a message taken, and for the answer to a request (an open, a close, why no
// instrument is served, a control command, a device request other than a read
// that waits for data, a cancel); and the longest a host may leave unanswered the
// question it is asked while reads wait for data. kDefaultAnswerLimit, or the
// whole number of seconds in R41_DEVHOST_ANSWER_SECONDS (for tests, which need a
// shorter one).
std::chrono::milliseconds answerLimit();

// What a client says when the host did not answer within the limit:
// "The device host on <socket> did not answer in N s".
std::string noAnswerReason(const std::filesystem::path& socketPath,
                           std::chrono::milliseconds limit = answerLimit());

}  // namespace devhost
