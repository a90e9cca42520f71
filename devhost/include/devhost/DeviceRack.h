#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "devhost/InstrumentFactory.h"
#include "kernel/Wdm.h"

namespace kernel {
class Machine;
}
namespace sim {
class SimulatedR41;
}

namespace devhost {

// The simulated instruments plugged into the device host's USB bus, known by the
// device instance the driver gave them (\\.\Quillon<instance>). An instrument
// that leaves the bus and comes back on its own (a soft reset, the unplug fault)
// keeps its port and is known by the instance the driver gives it on its return.
class DeviceRack {
public:
    struct Plugged {
        int instance = -1;
        int port = 0;
        std::optional<std::string> serial;  // none: the device has no serial string
        std::shared_ptr<sim::SimulatedR41> device;
    };

    DeviceRack(kernel::Machine& machine, const InstrumentFactory& factory);
    ~DeviceRack();

    // Plugs an instrument in. With a wanted instance, lower free instances are
    // taken by stand-ins for the time of the plug, so that the driver's first free
    // number is the one wanted; a wanted instance in use is refused.
    bool plug(std::optional<std::string> serial, std::optional<int> wantedInstance, Plugged& out,
              std::string& error);
    // Pulls an instrument out (surprise removal).
    bool unplug(int instance, std::string& error);

    std::vector<Plugged> list();
    std::shared_ptr<sim::SimulatedR41> device(int instance);

    // The device power state of an instrument as the bus has it (D0 powered, D3
    // powered down); none when there is no instrument at the instance.
    std::optional<DEVICE_POWER_STATE> devicePower(int instance);
    // Asks for system sleep and, when no instrument refuses, wakes the system again
    // at once. A refusal gives its status and the instance that refused (-1 when
    // unknown).
    NTSTATUS sleepAndWake(int& refusedBy);

private:
    int freePort() const;
    bool instanceInUse(int instance) const;
    int instanceOnPort(int port) const;
    bool plugOnFreePort(std::shared_ptr<sim::SimulatedR41> device, int& port, std::string& error);
    // Takes the driver's current instance of every instrument on the bus.
    void refreshInstances();
    std::map<int, Plugged>::iterator findInstance(int instance);

    kernel::Machine& machine_;
    const InstrumentFactory& factory_;
    mutable std::mutex mutex_;
    std::map<int, Plugged> plugged_;  // by port
};

}  // namespace devhost
