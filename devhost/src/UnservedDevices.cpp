#include "devhost/UnservedDevices.h"

#include <algorithm>

namespace devhost {

namespace {

std::string withRemedy(const UnservedDevices::Entry& entry)
{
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
    std::erase_if(entries_, [&](const Entry& kept) { return kept.location.sameDevice(entry.location); });
    entries_.push_back(std::move(entry));
}

void UnservedDevices::remove(const hostusb::DeviceLocation& location)
{
    std::lock_guard lock(mutex_);
    std::erase_if(entries_, [&](const Entry& kept) { return kept.location.sameDevice(location); });
}

std::vector<UnservedDevices::Entry> UnservedDevices::entries() const
{
    std::lock_guard lock(mutex_);
    return entries_;
}

std::vector<std::string> UnservedDevices::reasons(bool usbServed) const
{
    std::lock_guard lock(mutex_);
    std::vector<std::string> reasons;
    for (const Entry& entry : entries_)
        reasons.push_back(entry.text());
    if (reasons.empty() && !usbServed && !watched_.empty()) {
        std::string ids;
        for (const hostusb::UsbId& id : watched_)
            ids += (ids.empty() ? "" : " or ") + hostusb::usbIdText(id);
        reasons.push_back("The device host found no USB device " + ids);
    }
    return reasons;
}

}  // namespace devhost
