/*
 * Reads how long to wait for a device host's answer, from R41_DEVHOST_ANSWER_SECONDS or else
 * kDefaultAnswerLimit, and words the message given when that time passes.
 */
#include "usermode/AnswerLimit.h"

#include <cstdlib>

namespace devhost {

std::chrono::milliseconds answerLimit()
{
    if (const char* text = std::getenv("R41_DEVHOST_ANSWER_SECONDS"); text && *text) {
        char* end = nullptr;
        const long seconds = std::strtol(text, &end, 10);
        // Only a whole number from 1 to 3600 counts: "30s", "0" or "-5" fall back to the default.
        if (*end == '\0' && seconds > 0 && seconds <= 3600)
            return std::chrono::seconds(seconds);
    }
    return kDefaultAnswerLimit;
}

std::string noAnswerReason(const std::filesystem::path& socketPath, std::chrono::milliseconds limit)
{
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(limit).count();
    return "The device host on " + socketPath.string() + " did not answer in " + std::to_string(seconds) + " s";
}

}  // namespace devhost
