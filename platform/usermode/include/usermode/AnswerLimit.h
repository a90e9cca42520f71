#pragma once
// How long the programs and r41-devctl wait for the device host.

#include <chrono>
#include <filesystem>
#include <string>

namespace devhost {

// The longest a client waits for the device host at each step: to connect, to have
// a message taken, and for the answer to a request (an open, a close, why no
// instrument is served, a control command, a device request other than a read
// that waits for data, a cancel); and the longest a host may say nothing while
// reads wait for data. 10 s, or the whole number of seconds in
// R41_DEVHOST_ANSWER_SECONDS (for tests, which need a shorter one).
std::chrono::milliseconds answerLimit();

// What a client says when the host did not answer within the limit:
// "The device host on <socket> did not answer in N s".
std::string noAnswerReason(const std::filesystem::path& socketPath,
                           std::chrono::milliseconds limit = answerLimit());

}  // namespace devhost
