#include "devhost/UsbBinder.h"

#include <chrono>
#include <cstdio>

#include "devhost/DeviceRack.h"
#include "devhost/UnservedDevices.h"
#include "hostusb/UsbfsDevice.h"

namespace devhost {

namespace {

// How long a device that left may still hand on what it sent before.
constexpr auto kLeaveFlushLimit = std::chrono::milliseconds(250);

// The pipes the programs use, as the driver numbers them (the endpoints of the
// first interface, in order): the link control writes pipe 0 and reads pipe 1.
// The driver carries them only over bulk or interrupt endpoints, so a device of
// the identity asked for without them (a keyboard, say) is not an instrument.
constexpr hostusb::NeededPipe kInstrumentPipes[] = {{0, false}, {1, true}};

void say(const std::string& text)
{
    std::fprintf(stderr, "r41-devhost: %s\n", text.c_str());
}

std::string describe(const hostusb::FoundDevice& found)
{
    return "USB device " + hostusb::usbIdText(found.id) + " at " + found.location.text();
}

}  // namespace

bool UsbBinder::start(std::vector<hostusb::UsbId> ids, std::string& error)
{
    unserved_.watch(ids);
    if (!host_.watch(
            std::move(ids), [this](const hostusb::FoundDevice& found) { arrived(found); },
            [this](const hostusb::DeviceLocation& location) { departed(location); }, error))
        return false;
    host_.flush();  // the devices present now
    return true;
}

void UsbBinder::arrived(const hostusb::FoundDevice& found)
{
    const hostusb::DeviceLocation location = found.location;
    const auto known = attached_.find({location.bus, location.address});
    if ((known != attached_.end() && !known->second.expired()) || unserved_.contains(location))
        return;  // reported before: served, or kept as not served
    using Failure = hostusb::UsbfsDevice::OpenFailure;
    Failure failure = Failure::None;
    std::string why;
    // The device's own report of its departure names it: it was opened before the
    // report can run (both run on the worker thread).
    auto opened = std::make_shared<std::weak_ptr<hostusb::UsbfsDevice>>();
    auto device = hostusb::UsbfsDevice::open(
        host_, found, kInstrumentPipes, [this, location, opened] { deviceLeft(location, *opened); }, failure, why);
    *opened = device;
    if (!device) {
        refuse(found, why,
               failure == Failure::NoAccess ? "give your user access with scripts/install-udev-rule.sh " +
                                                  hostusb::usbIdText(found.id) + ", then plug it in again"
                                            : std::string());
        return;
    }
    DeviceRack::Plugged plugged;
    std::string error;
    attached_[{location.bus, location.address}] = device;
    if (!rack_.attachUsb(std::move(device), plugged, error)) {
        refuse(found, error);
        return;
    }
    // A simulated instrument behind an emulated node is announced where it is plugged.
    if (!plugged.usb || !plugged.usb->emulated)
        say("instrument " + plugged.serial.value_or("(no serial)") + " (" + describe(found) + ") at \\\\.\\Quillon" +
            std::to_string(plugged.instance));
}

void UsbBinder::refuse(const hostusb::FoundDevice& found, const std::string& reason, const std::string& remedy)
{
    const UnservedDevices::Entry entry{found.location, found.id, reason, remedy};
    say(entry.text());
    unserved_.add(entry);
    rack_.usbRefused(found.location, entry.text());
}

void UsbBinder::departed(const hostusb::DeviceLocation& location)
{
    unserved_.remove(location);
    detach(location);
}

void UsbBinder::deviceLeft(const hostusb::DeviceLocation& location, const std::weak_ptr<hostusb::UsbfsDevice>& device)
{
    const auto found = attached_.find({location.bus, location.address});
    const bool same = found != attached_.end() && !found->second.owner_before(device) && !device.owner_before(found->second);
    if (same)
        detach(location);
}

void UsbBinder::detach(const hostusb::DeviceLocation& location)
{
    const auto found = attached_.find({location.bus, location.address});
    if (found == attached_.end())
        return;  // its departure was handled already
    // A device that leaves gives the host a moment to take what it sent last
    // ("Restarting" before a soft reset), as it would have on the wire.
    if (auto device = found->second.lock())
        device->waitUntilTaken(kLeaveFlushLimit);
    attached_.erase(found);
    rack_.detachUsb(location);
}

}  // namespace devhost
