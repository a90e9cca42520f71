/*
 * Plays a scripted device function for tests: bytes given to send go out through the port that
 * attached set, and bytes the host writes pile up for each OUT endpoint. One mutex guards both the
 * port and the buffers, and the condition variable lets a test block until enough bytes have
 * arrived.
 */
#include "sim/ScriptedSource.h"

#include <chrono>

namespace sim {

ScriptedSource::ScriptedSource(std::string onAttach) : onAttach_(std::move(onAttach)) {}

bool ScriptedSource::send(int inEndpoint, std::string_view bytes)
{
    std::lock_guard lock(mutex_);
    if (port_ == nullptr)
        return false;
    port_->send(inEndpoint, bytes);
    return true;
}

std::string ScriptedSource::receivedOn(int outEndpoint) const
{
    std::lock_guard lock(mutex_);
    return outEndpoint >= 0 && outEndpoint < 4 ? received_[outEndpoint] : std::string();
}

bool ScriptedSource::waitForReceived(int outEndpoint, std::size_t count, int timeoutMs) const
{
    std::unique_lock lock(mutex_);
    // The predicate is checked before the first wait, so bytes that arrived before this call count
    // too; false means the count was still short when the time ran out.
    return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                             [&] { return received_[outEndpoint].size() >= count; });
}

bool ScriptedSource::isAttached() const
{
    std::lock_guard lock(mutex_);
    return port_ != nullptr;
}

void ScriptedSource::attached(Port& port)
{
    std::lock_guard lock(mutex_);
    port_ = &port;
    if (!onAttach_.empty())
        port_->send(1, onAttach_);
}

void ScriptedSource::received(int outEndpoint, std::string_view bytes)
{
    {
        std::lock_guard lock(mutex_);
        if (outEndpoint >= 0 && outEndpoint < 4)
            received_[outEndpoint].append(bytes);
    }
    changed_.notify_all();
}

void ScriptedSource::detached()
{
    std::lock_guard lock(mutex_);
    port_ = nullptr;
}

}  // namespace sim
