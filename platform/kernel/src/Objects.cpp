// The object name space: device objects, their names and symbolic links, and
// device stacks.

#include "Internal.h"
#include "kernel/Verifier.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <new>
#include <utility>

namespace {

// One process-wide table behind one recursive mutex: named devices, links from a name to a device
// name resolved at lookup, and devices deleted while still referenced, freed at their last
// dereference or by freeDeletedDevices.
struct NameSpace {
    std::recursive_mutex mutex;
    std::map<std::u16string, PDEVICE_OBJECT, std::less<>> devices;
    std::map<std::u16string, std::u16string, std::less<>> links;
    std::vector<PDEVICE_OBJECT> deletedButReferenced;
};

NameSpace& names()
{
    static NameSpace ns;
    return ns;
}

// The extension is freed with the same 16-byte alignment IoCreateDevice allocated it with.
void freeDevice(PDEVICE_OBJECT device)
{
    delete kernel::detail::deviceRecordOf(device);
    ::operator delete(device->DeviceExtension, std::align_val_t(16));
    delete device;
}

}  // namespace

namespace kernel::detail {

DeviceRecord* deviceRecordOf(PDEVICE_OBJECT device) { return static_cast<DeviceRecord*>(device->Internal); }

bool isDeleted(PDEVICE_OBJECT device)
{
    std::lock_guard lock(names().mutex);
    return deviceRecordOf(device)->deleted;
}

// Walks up under the mutex that attach and detach also take.
PDEVICE_OBJECT topOfStack(PDEVICE_OBJECT device)
{
    std::lock_guard lock(names().mutex);
    while (device->AttachedDevice != nullptr)
        device = device->AttachedDevice;
    return device;
}

// A link whose device was deleted or never created gives nullptr. A device returned carries a
// reference the caller drops with dereferenceDevice.
PDEVICE_OBJECT referenceDeviceByLink(std::u16string_view link)
{
    auto& ns = names();
    std::lock_guard lock(ns.mutex);
    auto l = ns.links.find(link);
    if (l == ns.links.end())
        return nullptr;
    auto d = ns.devices.find(l->second);
    if (d == ns.devices.end())
        return nullptr;
    d->second->ReferenceCount.fetch_add(1);
    return d->second;
}

void dereferenceDevice(PDEVICE_OBJECT device)
{
    std::function<void(PDEVICE_OBJECT)> onLastClose;
    {
        auto& ns = names();
        std::lock_guard lock(ns.mutex);
        // fetch_sub returns the old count, so only the call taking it from 1 to 0 goes on.
        if (device->ReferenceCount.fetch_sub(1) != 1)
            return;
        auto* record = deviceRecordOf(device);
        // A deleted device was kept only for its references; it is freed here and no callback
        // runs.
        if (record->deleted) {
            std::erase(ns.deletedButReferenced, device);
            freeDevice(device);
            return;
        }
        // Copied and called once the mutex is released, so the callback may take other locks.
        onLastClose = record->onLastClose;
    }
    if (onLastClose)
        onLastClose(device);
}

void setOnLastClose(PDEVICE_OBJECT device, std::function<void(PDEVICE_OBJECT)> onLastClose)
{
    std::lock_guard lock(names().mutex);
    deviceRecordOf(device)->onLastClose = std::move(onLastClose);
}

bool nameExists(std::u16string_view name)
{
    auto& ns = names();
    std::lock_guard lock(ns.mutex);
    return ns.devices.find(name) != ns.devices.end() || ns.links.find(name) != ns.links.end();
}

void freeDeletedDevices()
{
    auto& ns = names();
    std::lock_guard lock(ns.mutex);
    for (auto* device : ns.deletedButReferenced)
        freeDevice(device);
    ns.deletedButReferenced.clear();
}

}  // namespace kernel::detail

using kernel::detail::deviceRecordOf;

NTSTATUS IoCreateDevice(PDRIVER_OBJECT driver, ULONG extensionSize, PUNICODE_STRING name, DEVICE_TYPE type,
                        ULONG characteristics, BOOLEAN exclusive, PDEVICE_OBJECT* device)
{
    *device = nullptr;
    const std::u16string text = kernel::detail::toU16(name);
    auto& ns = names();
    std::lock_guard lock(ns.mutex);
    // Only devices are checked: a link of the same name does not collide. Unnamed devices are
    // never entered, so any number of them may exist.
    if (!text.empty() && ns.devices.count(text) != 0)
        return STATUS_OBJECT_NAME_COLLISION;

    auto* d = new DEVICE_OBJECT{};
    d->DriverObject = driver;
    // Stays set until the driver clears it; Machine reports it if still set after AddDevice.
    d->Flags = DO_DEVICE_INITIALIZING | (exclusive ? DO_EXCLUSIVE : 0);
    d->Characteristics = characteristics;
    d->DeviceType = type;
    d->StackSize = 1;
    // Size 0 gives no extension; otherwise it is zero-filled and 16-byte aligned.
    d->DeviceExtension = extensionSize == 0 ? nullptr : ::operator new(extensionSize, std::align_val_t(16));
    if (d->DeviceExtension != nullptr)
        std::fill_n(static_cast<unsigned char*>(d->DeviceExtension), extensionSize, 0);
    auto* record = new kernel::detail::DeviceRecord;
    record->name = text;
    d->Internal = record;
    if (!text.empty())
        ns.devices[text] = d;
    // The newest device heads the driver's list.
    d->NextDevice = driver->DeviceObject;
    driver->DeviceObject = d;
    *device = d;
    return STATUS_SUCCESS;
}

void IoDeleteDevice(PDEVICE_OBJECT device)
{
    auto& ns = names();
    std::lock_guard lock(ns.mutex);
    auto* record = deviceRecordOf(device);
    if (record->deleted) {
        kernel::Verifier::report("IoDeleteDevice on a device already deleted");
        return;
    }
    record->deleted = true;
    if (!record->name.empty())
        ns.devices.erase(record->name);
    // Links naming this device go too; an unnamed device has none to remove.
    for (auto it = ns.links.begin(); it != ns.links.end();)
        it = it->second == record->name && !record->name.empty() ? ns.links.erase(it) : std::next(it);
    for (PDEVICE_OBJECT* p = &device->DriverObject->DeviceObject; *p != nullptr; p = &(*p)->NextDevice) {
        if (*p == device) {
            *p = device->NextDevice;
            break;
        }
    }
    if (device->AttachedDevice != nullptr)
        kernel::Verifier::report("IoDeleteDevice on a device that another device is still attached to");
    // The name is free at once, but the memory stays until the last dereferenceDevice or
    // freeDeletedDevices.
    if (device->ReferenceCount.load() > 0)
        ns.deletedButReferenced.push_back(device);
    else
        freeDevice(device);
}

NTSTATUS IoCreateSymbolicLink(PUNICODE_STRING link, PUNICODE_STRING deviceName)
{
    const auto linkText = kernel::detail::toU16(link);
    if (linkText.empty())
        return STATUS_OBJECT_NAME_INVALID;
    auto& ns = names();
    std::lock_guard lock(ns.mutex);
    // A link may share its name with no link or device; whether the target exists is not checked.
    if (ns.links.count(linkText) != 0 || ns.devices.count(linkText) != 0)
        return STATUS_OBJECT_NAME_COLLISION;
    ns.links[linkText] = kernel::detail::toU16(deviceName);
    return STATUS_SUCCESS;
}

NTSTATUS IoDeleteSymbolicLink(PUNICODE_STRING link)
{
    auto& ns = names();
    std::lock_guard lock(ns.mutex);
    return ns.links.erase(kernel::detail::toU16(link)) != 0 ? STATUS_SUCCESS : STATUS_OBJECT_NAME_NOT_FOUND;
}

// Attaches above the current top, not target itself, and returns that top, or nullptr for a
// deleted target. Example: a top of stack size 1 makes source 2.
PDEVICE_OBJECT IoAttachDeviceToDeviceStack(PDEVICE_OBJECT source, PDEVICE_OBJECT target)
{
    auto& ns = names();
    std::lock_guard lock(ns.mutex);
    if (deviceRecordOf(target)->deleted)
        return nullptr;
    PDEVICE_OBJECT top = target;
    while (top->AttachedDevice != nullptr)
        top = top->AttachedDevice;
    top->AttachedDevice = source;
    source->StackSize = static_cast<CCHAR>(top->StackSize + 1);
    return top;
}

void IoDetachDevice(PDEVICE_OBJECT target)
{
    std::lock_guard lock(names().mutex);
    // Only target's upward link is cleared; the detached device keeps its own pointers.
    target->AttachedDevice = nullptr;
}

BOOLEAN IoIsWdmVersionAvailable(UCHAR major, UCHAR minor)
{
    // TRUE for any major below 1 and for 1 with minor up to 0x10; (1, 0x20) gives FALSE.
    return (major < 1 || (major == 1 && minor <= 0x10)) ? TRUE : FALSE;
}
