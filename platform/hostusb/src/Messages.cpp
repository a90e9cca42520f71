/*
 * Sends the library's messages to one process-wide sink that can be swapped at any time. One mutex
 * keeps a swap and a message apart, and with no sink set, each message goes to standard error as a
 * line.
 */
#include "hostusb/Messages.h"

#include <cstdio>
#include <mutex>

namespace hostusb {

namespace {

std::mutex& sinkMutex()
{
    static std::mutex mutex;
    return mutex;
}

MessageSink& currentSink()
{
    static MessageSink sink;
    return sink;
}

}  // namespace

MessageSink setMessageSink(MessageSink sink)
{
    std::lock_guard lock(sinkMutex());
    // The old sink goes back to the caller, who can restore it.
    std::swap(currentSink(), sink);
    return sink;
}

void report(const std::string& message)
{
    std::lock_guard lock(sinkMutex());
    if (currentSink())
        currentSink()(message);
    else
        std::fprintf(stderr, "%s\n", message.c_str());
}

}  // namespace hostusb
