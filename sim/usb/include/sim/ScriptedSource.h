#pragma once
// A function model driven by a test: it queues given bytes for the host and keeps
// what the host wrote.

#include "sim/FunctionModel.h"

#include <condition_variable>
#include <mutex>
#include <string>

namespace sim {

class ScriptedSource final : public FunctionModel {
public:
    // Bytes sent on IN 1 as soon as the device is attached.
    explicit ScriptedSource(std::string onAttach = {});

    // Queues bytes for the host on IN endpoint 1 or 3; false when not attached.
    bool send(int inEndpoint, std::string_view bytes);
    // Everything the host wrote on OUT endpoint 0 or 2 so far.
    std::string receivedOn(int outEndpoint) const;
    // Waits until at least `count` bytes arrived on the endpoint (false on time-out).
    bool waitForReceived(int outEndpoint, std::size_t count, int timeoutMs) const;
    bool isAttached() const;

    void attached(Port& port) override;
    void received(int outEndpoint, std::string_view bytes) override;
    void detached() override;

private:
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::string onAttach_;
    Port* port_ = nullptr;
    std::string received_[4];
};

}  // namespace sim
