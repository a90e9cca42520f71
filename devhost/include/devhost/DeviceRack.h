#pragma once

#include <condition_variable>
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
}  // namespace sim
namespace hostusb {
class UsbfsDevice;
struct DeviceLocation;
}  // namespace hostusb

namespace devhost {

class EmulatedUsb;

// The instruments plugged into the device host's USB bus, known by the device
// instance the driver gave them (\\.\Quillon<instance>):
// - simulated instruments, on the bus directly, or (with a test bed of emulated
//   usbfs nodes) behind an emulated node and reached through libusb as a real
//   device is;
// - real instruments on usbfs, which the USB binder attaches as they arrive and
//   detaches as they leave.
// A simulated instrument that leaves the bus and comes back on its own (a soft
// reset, the unplug fault) keeps its port and is known by the instance the driver
// gives it on its return; while it is away, and until the driver has started it
// again, it has no instance (-1), so that no one takes it for the instrument it
// was.
//
// The driver's start of a device may take seconds (a real device's control
// requests, each up to 5 s): list(), device() and devicePower() are answered
// meanwhile, as they are while an instrument is plugged in behind an emulated
// node. Plugs, removals and sleep wait for one another, as before.
class DeviceRack {
public:
    // Where an instrument is on the usbfs bus.
    struct UsbPlace {
        int bus = 0;
        int address = 0;
        bool emulated = false;  // an emulated node with a simulated instrument behind it
    };

    struct Plugged {
        int instance = -1;
        int port = 0;
        std::optional<std::string> serial;  // none: the device has no serial string
        std::shared_ptr<sim::SimulatedR41> device;  // the simulated instrument; null for a real one
        std::optional<UsbPlace> usb;                // none: on the simulated bus directly
    };

    // With a test bed, simulated instruments are plugged in behind emulated usbfs
    // nodes; the USB binder then finds them as it finds real ones.
    DeviceRack(kernel::Machine& machine, const InstrumentFactory& factory, EmulatedUsb* testbed = nullptr);
    ~DeviceRack();

    // Plugs a simulated instrument in. With a wanted instance, lower free instances
    // are taken by stand-ins for the time of the plug, so that the driver's first
    // free number is the one wanted; a wanted instance in use is refused. On
    // emulated nodes, `denyAccess` makes the node one the device host may not open;
    // a device refused stays plugged in behind its node, not served.
    // `configureDelayMs` makes it an instrument slow to start (R41UsbOptions).
    bool plug(std::optional<std::string> serial, std::optional<int> wantedInstance, Plugged& out,
              std::string& error, bool denyAccess = false, int configureDelayMs = 0);
    // Pulls an instrument out (surprise removal); a simulated one behind an emulated
    // node leaves its node.
    bool unplug(int instance, std::string& error);
    // Pulls out the device behind an emulated node, served or not ("/dev/bus/usb/001/005").
    bool unplugNode(const std::string& devnode, std::string& error);

    // Every instrument plugged in, by instance; one away from the bus or still
    // starting on its return has instance -1.
    std::vector<Plugged> list();
    std::shared_ptr<sim::SimulatedR41> device(int instance);

    // The device power state of an instrument as the bus has it (D0 powered, D3
    // powered down); none when there is no instrument at the instance.
    std::optional<DEVICE_POWER_STATE> devicePower(int instance);
    // Asks for system sleep and, when no instrument refuses, wakes the system again
    // at once. A refusal gives its status and the instance that refused (-1 when
    // unknown).
    NTSTATUS sleepAndWake(int& refusedBy);

    // The USB binder's side. A device found on usbfs and opened goes onto a free
    // port (the one its place had before, when free); false with the reason when
    // the driver did not start it.
    bool attachUsb(std::shared_ptr<hostusb::UsbfsDevice> device, Plugged& out, std::string& error);
    // A device that left usbfs (or was found gone): its port is freed.
    void detachUsb(const hostusb::DeviceLocation& location);
    // A device that arrived and could not be used.
    void usbRefused(const hostusb::DeviceLocation& location, const std::string& reason);

private:
    struct Emulated {
        std::shared_ptr<sim::SimulatedR41> device;
        std::optional<std::string> serial;
        std::string devnode;
    };

    // With mutex_ held.
    int freePort(int preferred = 0) const;
    bool instanceInUse(int instance) const;
    int instanceOnPort(int port) const;
    // With busChange_ held.
    bool plugOnFreePort(std::shared_ptr<sim::SimulatedR41> device, int& port, std::string& error);
    // With no lock held: the binder plugs the arrival in.
    bool plugEmulated(std::shared_ptr<sim::SimulatedR41> device, std::optional<std::string> serial,
                      bool denyAccess, Plugged& out, std::string& error);
    // Takes the driver's current instance of every instrument plugged in, -1 for
    // one the driver does not serve now (away, or starting); with mutex_ held.
    void refreshInstances();
    std::map<int, Plugged>::iterator findInstance(int instance);

    kernel::Machine& machine_;
    const InstrumentFactory& factory_;
    EmulatedUsb* const testbed_;
    std::mutex operation_;  // one plug or unplug at a time
    // The rack's changes to the bus (plugs, removals, sleep), one at a time; held
    // across a device's start.
    std::mutex busChange_;
    // Held while an instrument is plugged in behind an emulated node and entered
    // in emulated_, so that its arrival finds it there.
    std::mutex emulatedPlug_;
    // The tables below; never held across a call that may wait for a device's start.
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::map<int, Plugged> plugged_;                   // by port
    std::map<int, Emulated> emulated_;                 // by the emulated node's physical port
    std::map<std::string, int> lastPort_;              // the port a usbfs place had last
    std::map<int, std::string> refused_;               // arrivals refused, by address (emulated)
};

}  // namespace devhost
