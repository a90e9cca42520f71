/*
 * Echoes every OUT transfer back on the next endpoint number (OUT 0 to IN 1, OUT 2 to IN 3), and
 * drops the bytes while no port is attached.
 */
#include "sim/LoopbackFunction.h"

namespace sim {

void LoopbackFunction::attached(Port& port)
{
    std::lock_guard lock(mutex_);
    port_ = &port;
}

void LoopbackFunction::received(int outEndpoint, std::string_view bytes)
{
    std::lock_guard lock(mutex_);
    if (port_ != nullptr)
        port_->send(outEndpoint + 1, bytes);
}

void LoopbackFunction::detached()
{
    std::lock_guard lock(mutex_);
    port_ = nullptr;
}

}  // namespace sim
