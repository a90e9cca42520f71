#pragma once
// Binds real instruments on usbfs to the device host's bus: every device of the
// chosen identities that is plugged in at start, or arrives later, is opened and
// plugged into the next free port; one that leaves frees its port. A device that
// cannot be opened or is refused is reported, with its node and the remedy, and
// kept in the list of devices not served until it leaves; the others go on.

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
class UnservedDevices;

class UsbBinder {
public:
    UsbBinder(DeviceRack& rack, UnservedDevices& unserved, hostusb::UsbHost& host)
        : rack_(rack), unserved_(unserved), host_(host)
    {
    }

    // Starts watching for the devices; when it returns, those plugged in now have
    // been handled. False with the reason when the watch cannot start.
    bool start(std::vector<hostusb::UsbId> ids, std::string& error);

    // A device found that is not served: says so on standard error, with the
    // remedy when there is one, and keeps it in the list of devices not served
    // until it leaves the bus. Every refusal of a device found lands here.
    void refuse(const hostusb::FoundDevice& found, const std::string& reason, const std::string& remedy = {});

    // What the watch reports, on the host's worker thread. A device already known
    // at its place is not opened again: libusb may report a device that is present
    // when the watch starts twice.
    void arrived(const hostusb::FoundDevice& found);
    // The device at this place left the bus (a hot-plug departure).
    void departed(const hostusb::DeviceLocation& location);

private:
    // An opened device found itself gone: the same departure as the watch's, handled
    // once, and only while the place is still that device's (not one that arrived
    // there since).
    void deviceLeft(const hostusb::DeviceLocation& location, const std::weak_ptr<hostusb::UsbfsDevice>& device);
    // The instrument at this place leaves the bus, once.
    void detach(const hostusb::DeviceLocation& location);

    DeviceRack& rack_;
    UnservedDevices& unserved_;
    hostusb::UsbHost& host_;
    // The devices attached, by bus and address (used on the host's worker thread only).
    std::map<std::pair<int, int>, std::weak_ptr<hostusb::UsbfsDevice>> attached_;
};

}  // namespace devhost
