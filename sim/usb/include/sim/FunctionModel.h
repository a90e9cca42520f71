#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace sim {

// The behaviour behind the bulk endpoints of a simulated instrument.
//
// The simulated USB device owns the endpoints: it hands the model every byte the
// host writes on an OUT endpoint and queues whatever the model sends for an IN
// endpoint until the host reads it (split into transfers as the device's options
// say). Endpoint numbers are the R41's: OUT 0 and IN 1 carry commands and records,
// OUT 2 and IN 3 the console.
class FunctionModel {
public:
    // What the device gives the model while it is plugged in. Every member may be
    // called from any thread.
    class Port {
    public:
        virtual ~Port() = default;
        // Queues bytes for the host on IN endpoint 1 or 3.
        virtual void send(int inEndpoint, std::string_view bytes) = 0;
        // Bytes queued on IN endpoint 1 or 3 that the host has not taken yet; a
        // model that produces faster than the host reads waits while there are
        // many (taken() tells it when the host took some). A port that hands the
        // bytes on at once has none.
        virtual std::size_t queued(int inEndpoint) const
        {
            (void)inEndpoint;
            return 0;
        }
        // The device leaves the bus and comes back after delayMs (a soft reset, or
        // the switch to and from boot mode); the model is detached and attached again.
        virtual void reenumerate(int delayMs) = 0;
    };

    virtual ~FunctionModel() = default;

    // The device was plugged in (or came back after a re-enumeration).
    virtual void attached(Port& port) = 0;
    // Bytes the host wrote on OUT endpoint 0 or 2. Called on the bus's thread:
    // return quickly, do long work (a sweep) on a thread of the model's own.
    virtual void received(int outEndpoint, std::string_view bytes) = 0;
    // The host took bytes queued on IN endpoint 1 or 3. Called on the bus's thread:
    // return quickly.
    virtual void taken(int inEndpoint) { (void)inEndpoint; }
    // The device left the bus: stop sending, and stop any thread before returning.
    // The port must not be used after this returns.
    virtual void detached() = 0;

    // In boot mode the device presents itself for firmware programming.
    virtual bool inBootMode() const { return false; }
};

}  // namespace sim
