#include "usermode/AnswerLimit.h"

#include <cstdlib>

namespace devhost {
namespace {

// A working host answers well within this. Measured on the shared 8-core build
// machine at a load of 9 to 25, AddressSanitizer builds: a device's first open took
// at most 0.15 s on a simulated instrument and 0.38 s through emulated usbfs nodes
// (3 and 4 ms in the release build at a load of 9), a close 0.02 s, the question
// why no instrument is served 0.02 s, the slowest control command (plug, through
// emulated usbfs nodes) 0.24 s, and the answers to requests pending when the host
// stops came within 0.03 s. By design a stopping host may wait up to 5 s for a USB
// device that does not give back its transfers before it answers. 10 s is 25 times
// the slowest answer and twice that stop.
constexpr std::chrono::seconds kDefaultLimit(10);

}  // namespace

std::chrono::milliseconds answerLimit()
{
    if (const char* text = std::getenv("R41_DEVHOST_ANSWER_SECONDS"); text && *text) {
        char* end = nullptr;
        const long seconds = std::strtol(text, &end, 10);
        if (*end == '\0' && seconds > 0 && seconds <= 3600)
            return std::chrono::seconds(seconds);
    }
    return kDefaultLimit;
}

std::string noAnswerReason(const std::filesystem::path& socketPath, std::chrono::milliseconds limit)
{
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(limit).count();
    return "The device host on " + socketPath.string() + " did not answer in " + std::to_string(seconds) + " s";
}

}  // namespace devhost
