#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "hostusb/UsbHost.h"
#include "hostusb/UsbId.h"

namespace devhost {

// The USB devices the device host found and does not serve, each with the reason
// and what the user can do about it, kept until the device leaves the bus, so that
// r41-devctl host-list and the programs' "no instrument" messages can say why no
// instrument is there. Safe from any thread.
class UnservedDevices {
public:
    struct Entry {
        hostusb::DeviceLocation location;
        hostusb::UsbId id;
        std::string reason;  // "cannot open /dev/bus/usb/001/005: permission denied"
        std::string remedy;  // empty, or what the user can do

        // "USB device 2e41:0041 at bus 1 address 5 is not served: REASON; REMEDY"
        std::string text() const;
        // For the host's list: "unserved bus=1 address=5 id=2e41:0041 node=/dev/bus/usb/001/005: REASON; REMEDY"
        std::string listLine() const;
    };

    // The identities the host looks for on USB.
    void watch(std::vector<hostusb::UsbId> ids);
    // A device found and not served; it replaces what was kept for its place.
    void add(Entry entry);
    // The device at this place left the bus.
    void remove(const hostusb::DeviceLocation& location);
    // Whether a device not served is kept for this place.
    bool contains(const hostusb::DeviceLocation& location) const;
    std::vector<Entry> entries() const;

    // When no device was found (none kept here, and the host serves no USB
    // instrument either: `usbServed` false), one sentence with what to check: that
    // the host found no USB device of the identities it looks for and, when this
    // computer shows no USB device node at all, that it shows none
    // ("The device host found no USB device 2e41:0041; check ..."). None when the
    // host looks for none, or found one. The host's list, the programs' question and
    // the host's start all say it with this.
    std::optional<std::string> noneFound(bool usbServed) const;

    // Why no instrument is served, one sentence each: every device found and not
    // served; or, when there is none, noneFound. Empty when the host looks for none.
    std::vector<std::string> reasons(bool usbServed) const;

private:
    mutable std::mutex mutex_;
    std::vector<hostusb::UsbId> watched_;
    std::vector<Entry> entries_;
};

}  // namespace devhost
