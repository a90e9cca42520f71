/*
 * Keeps, under one mutex, the USB devices found but not served, each with a reason and an optional
 * remedy, and the identities being watched. There is at most one entry per device, as sameDevice
 * decides. The entries are rendered as messages or list lines. When no USB device is served and
 * none was refused, it builds one message naming the watched identities and what to check.
 */
#include "devhost/UnservedDevices.h"

#include <algorithm>

namespace devhost {

namespace {

std::string withRemedy(const UnservedDevices::Entry& entry)
{
    // The remedy follows after "; " only when there is one.
    return entry.remedy.empty() ? entry.reason : entry.reason + "; " + entry.remedy;
}

}  // namespace

std::string UnservedDevices::Entry::text() const
{
    return "USB device " + hostusb::usbIdText(id) + " at " + location.text() + " is not served: " + withRemedy(*this);
}

std::string UnservedDevices::Entry::listLine() const
{
    return "unserved bus=" + std::to_string(location.bus) + " address=" + std::to_string(location.address) +
           " id=" + hostusb::usbIdText(id) + " node=" + location.node() + ": " + withRemedy(*this);
}

void UnservedDevices::watch(std::vector<hostusb::UsbId> ids)
{
    std::lock_guard lock(mutex_);
    watched_ = std::move(ids);
}

void UnservedDevices::add(Entry entry)
{
    std::lock_guard lock(mutex_);
    // A new entry replaces any earlier one for the same device, so a device refused again shows
    // only its latest reason.
    std::erase_if(entries_, [&](const Entry& kept) { return kept.location.sameDevice(entry.location); });
    entries_.push_back(std::move(entry));
}

void UnservedDevices::remove(const hostusb::DeviceLocation& location)
{
    std::lock_guard lock(mutex_);
    std::erase_if(entries_, [&](const Entry& kept) { return kept.location.sameDevice(location); });
}

bool UnservedDevices::contains(const hostusb::DeviceLocation& location) const
{
    std::lock_guard lock(mutex_);
    return std::any_of(entries_.begin(), entries_.end(),
                       [&](const Entry& kept) { return kept.location.sameDevice(location); });
}

std::vector<UnservedDevices::Entry> UnservedDevices::entries() const
{
    std::lock_guard lock(mutex_);
    // Returns a copy, so callers read it without holding the lock.
    return entries_;
}

std::optional<std::string> UnservedDevices::noneFound(bool usbServed) const
{
    std::string ids;
    {
        std::lock_guard lock(mutex_);
        // Returns no message when USB is served, when any device was refused, or when nothing is
        // watched.
        if (usbServed || !entries_.empty() || watched_.empty())
            return std::nullopt;
        for (const hostusb::UsbId& id : watched_)
            ids += (ids.empty() ? "" : " or ") + hostusb::usbIdText(id);
    }
    const std::string found = "The device host found no USB device " + ids;
    // The lock is already released when the device nodes are checked.
    if (!hostusb::usbDeviceNodesPresent())
        return found +
               ": this computer has no USB device nodes (/dev/bus/usb is empty or missing); check that the "
               "instrument is plugged in and, in a container or virtual machine, that USB devices are passed "
               "through to it";
    return found + "; check that the instrument is plugged in and that lsusb lists it as " + ids;
}

std::vector<std::string> UnservedDevices::reasons(bool usbServed) const
{
    std::vector<std::string> reasons;
    // Entries come first and the none-found message last; the two do not appear together, because
    // noneFound needs no entries.
    for (const Entry& entry : entries())
        reasons.push_back(entry.text());
    if (const std::optional<std::string> none = noneFound(usbServed))
        reasons.push_back(*none);
    return reasons;
}

}  // namespace devhost
