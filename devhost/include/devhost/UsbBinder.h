#pragma once
// Binds real instruments on usbfs to the device host's bus: every device of the
// chosen identities that is plugged in at start, or arrives later, is opened and
// plugged into the next free port; one that leaves frees its port. A device that
// cannot be opened or is refused is reported, with its node and the remedy, and
// the others go on.

#include <map>
#include <string>
#include <memory>
#include <utility>
#include <vector>

#include "hostusb/UsbHost.h"

namespace hostusb {
class UsbfsDevice;
}

namespace devhost {

class DeviceRack;

class UsbBinder {
public:
    UsbBinder(DeviceRack& rack, hostusb::UsbHost& host) : rack_(rack), host_(host) {}

    // Starts watching for the devices; when it returns, those plugged in now have
    // been handled. False with the reason when the watch cannot start.
    bool start(std::vector<hostusb::UsbId> ids, std::string& error);

private:
    void arrived(const hostusb::FoundDevice& found);
    void departed(const hostusb::DeviceLocation& location);
    // A device found and not served (its node may not be opened, its descriptors
    // are refused, it is not an instrument): said with the reason.
    void notServed(const hostusb::DeviceLocation& location, const std::string& message);

    DeviceRack& rack_;
    hostusb::UsbHost& host_;
    // The devices attached, by bus and address (used on the host's worker thread only).
    std::map<std::pair<int, int>, std::weak_ptr<hostusb::UsbfsDevice>> attached_;
};

}  // namespace devhost
