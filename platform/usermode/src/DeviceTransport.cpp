/*
 * Keeps one process-wide DeviceTransport behind a mutex. setDeviceTransport replaces it, and
 * deviceTransport creates a DeviceHostTransport on first use when none is set. Because callers get
 * shared_ptr copies, a replaced transport stays alive while anyone still holds it.
 */
#include "usermode/DeviceTransport.h"

#include <mutex>

#include "usermode/DeviceHostTransport.h"

namespace usermode {

namespace {

std::mutex g_transportLock;
std::shared_ptr<DeviceTransport> g_transport;

}  // namespace

void setDeviceTransport(std::shared_ptr<DeviceTransport> transport)
{
    std::lock_guard lock(g_transportLock);
    g_transport = std::move(transport);
}

std::shared_ptr<DeviceTransport> deviceTransport()
{
    std::lock_guard lock(g_transportLock);
    // Also reached after setDeviceTransport(nullptr), so the next call builds a fresh default
    // transport.
    if (!g_transport)
        g_transport = std::make_shared<DeviceHostTransport>();
    return g_transport;
}

}  // namespace usermode
