/*
 * Keeps the table of instruments plugged into the kernel::Machine: simulated R41 devices plugged
 * in directly, and usbfs devices handed in by a USB binder through attachUsb and detachUsb, which
 * may sit behind nodes of an EmulatedUsb testbed. operation_ serializes plug, unplug and
 * unplugNode; busChange_ serializes changes to the machine's bus; mutex_ guards plugged_,
 * emulated_, lastPort_ and refused_. changed_ is notified whenever an arrival, refusal or
 * departure is recorded, which wakes plug and unplug calls that are waiting. Each instance is read
 * back from the function device name on its port whenever instruments are listed or looked up.
 */
#include "devhost/DeviceRack.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <set>

#include "devhost/EmulatedUsb.h"
#include "hostusb/UsbfsDevice.h"
#include "kernel/Machine.h"
#include "sim/LoopbackFunction.h"
#include "sim/SimulatedR41.h"

namespace devhost {

namespace {

// Rack ports run from 1 to 127, and 0 means that no port was found.
constexpr int kFirstPort = 1;
constexpr int kLastPort = 127;
constexpr std::u16string_view kDevicePrefix = u"\\Device\\Quillon";
// How long an instrument plugged in behind an emulated node may take to be found
// by the USB binder and started by the driver, and to be seen leaving.
constexpr auto kArrivalLimit = std::chrono::seconds(20);

// A usbfs place: the bus and the physical ports, which a device keeps when it
// comes back with a new address.
std::string placeOf(const hostusb::DeviceLocation& location)
{
    // For example, bus 1 with ports "4" gives "1-4".
    return std::to_string(location.bus) + "-" + location.ports;
}

std::u16string deviceName(int instance)
{
    // For example, instance 12 gives the prefix followed by "12".
    std::u16string name(kDevicePrefix);
    for (char c : std::to_string(instance))
        name.push_back(static_cast<char16_t>(c));
    return name;
}

}  // namespace

DeviceRack::DeviceRack(kernel::Machine& machine, const InstrumentFactory& factory, EmulatedUsb* testbed)
    : machine_(machine), factory_(factory), testbed_(testbed)
{
}

DeviceRack::~DeviceRack() = default;

// Caller holds mutex_. A port is free when the machine does not report it plugged and plugged_ has
// no entry for it. The preferred port is used when it lies in 1 to 127 and is free; otherwise the
// lowest free port is used, and 0 when all 127 are taken.
int DeviceRack::freePort(int preferred) const
{
    // An instrument away from the bus for a soft reset keeps its port.
    const std::vector<int> used = machine_.pluggedPorts();
    const std::set<int> taken(used.begin(), used.end());
    auto free = [&](int port) { return !taken.count(port) && !plugged_.count(port); };
    if (preferred >= kFirstPort && preferred <= kLastPort && free(preferred))
        return preferred;
    for (int port = kFirstPort; port <= kLastPort; ++port)
        if (free(port))
            return port;
    return 0;
}

bool DeviceRack::instanceInUse(int instance) const
{
    return machine_.nameExists(deviceName(instance));
}

// Reverses deviceName: the prefix followed by "7" gives 7. A name without the prefix, with nothing
// after it, or with any character that is not a digit gives -1.
int DeviceRack::instanceOnPort(int port) const
{
    const std::u16string name = machine_.functionDeviceName(port);
    if (!name.starts_with(kDevicePrefix) || name.size() == kDevicePrefix.size())
        return -1;
    int instance = 0;
    for (char16_t c : name.substr(kDevicePrefix.size())) {
        if (c < u'0' || c > u'9')
            return -1;
        instance = instance * 10 + (c - u'0');
    }
    return instance;
}

bool DeviceRack::plugOnFreePort(std::shared_ptr<sim::SimulatedR41> device, int& port, std::string& error)
{
    {
        std::lock_guard lock(mutex_);
        port = freePort();
    }
    if (!port) {
        error = "every USB port is taken";
        return false;
    }
    const NTSTATUS status = machine_.plug(port, std::move(device));
    if (!NT_SUCCESS(status)) {
        error = "the device did not start (status " + std::to_string(static_cast<uint32_t>(status)) + ")";
        return false;
    }
    return true;
}

bool DeviceRack::plug(std::optional<std::string> serial, std::optional<int> wantedInstance, Plugged& out,
                      std::string& error, bool denyAccess, int configureDelayMs)
{
    // The locks are taken in the order operation_ then busChange_, with mutex_ taken inside.
    std::lock_guard operation(operation_);
    std::unique_lock change(busChange_);
    if (wantedInstance && instanceInUse(*wantedInstance)) {
        error = "instance " + std::to_string(*wantedInstance) + " is in use";
        return false;
    }

    // Stand-ins fill the free instances below the wanted one for the time of the plug.
    std::vector<int> standIns;
    bool ok = true;
    for (int instance = 0; ok && wantedInstance && instance < *wantedInstance; ++instance) {
        if (instanceInUse(instance))
            continue;
        sim::R41UsbOptions options;
        options.serialNumber.reset();
        int port = 0;
        ok = plugOnFreePort(
            std::make_shared<sim::SimulatedR41>(std::make_shared<sim::LoopbackFunction>(), options), port, error);
        if (ok)
            standIns.push_back(port);
    }

    if (ok) {
        sim::R41UsbOptions options;
        options.serialNumber = serial;
        options.configureDelayMs = configureDelayMs;
        auto device = std::make_shared<sim::SimulatedR41>(factory_.make(serial.value_or("")), options);
        // busChange_ is released because the binder's attachUsb takes it to plug the arrival;
        // holding it would leave the wait in plugEmulated to run out.
        if (testbed_ != nullptr) {
            // Its arrival is plugged in by the USB binder, which waits for the bus meanwhile.
            change.unlock();
            ok = plugEmulated(device, serial, denyAccess, out, error);
            change.lock();
        } else {
            int port = 0;
            ok = plugOnFreePort(device, port, error);
            if (ok) {
                std::lock_guard lock(mutex_);
                out = Plugged{instanceOnPort(port), port, serial, device, std::nullopt};
                plugged_[port] = out;
            }
        }
    }
    for (int port : standIns)
        machine_.unplug(port);
    return ok;
}

// Plugs the instrument in behind an emulated node and waits until the USB binder
// has found it there and the driver has started it (or it was refused).
bool DeviceRack::plugEmulated(std::shared_ptr<sim::SimulatedR41> device, std::optional<std::string> serial,
                              bool denyAccess, Plugged& out, std::string& error)
{
    // Holding emulatedPlug_ across the testbed plug and the entry into emulated_ makes attachUsb,
    // which takes the same lock, wait until the node is entered.
    EmulatedUsb::Node node;
    {
        // The node is entered before its arrival looks for it (attachUsb).
        std::lock_guard entering(emulatedPlug_);
        node = testbed_->plug(device, denyAccess);
        if (node.port == 0) {
            error = "every emulated USB port is taken";
            return false;
        }
        std::lock_guard lock(mutex_);
        emulated_[node.port] = Emulated{device, serial, node.devnode};
    }
    std::unique_lock lock(mutex_);
    auto arrived = [&] {
        for (const auto& [port, entry] : plugged_)
            if (entry.usb && entry.usb->address == node.address) {
                out = entry;
                return true;
            }
        return false;
    };
    // Success needs an arrival at the node's address without any refusal at that address. A
    // refusal hands its reason to error and is erased, while the node stays. On timeout the node
    // is removed, and testbed_->unplug is called without mutex_ held.
    if (changed_.wait_for(lock, kArrivalLimit, [&] { return arrived() || refused_.count(node.address); }) &&
        !refused_.count(node.address))
        return true;
    // A device that was refused stays on the bus, as a real one does.
    if (auto refused = refused_.find(node.address); refused != refused_.end()) {
        error = refused->second;
        refused_.erase(refused);
        return false;
    }
    error = "the instrument on " + node.devnode + " was not found on the bus";
    emulated_.erase(node.port);
    lock.unlock();
    testbed_->unplug(node.port);
    lock.lock();
    return false;
}

bool DeviceRack::attachUsb(std::shared_ptr<hostusb::UsbfsDevice> device, Plugged& out, std::string& error)
{
    // A copy: the device goes to the bus, which lets it go when the driver does not start it.
    const hostusb::DeviceLocation location = device->location();
    const std::string place = placeOf(location);
    Plugged entry;
    entry.serial = device->serialNumber();
    entry.usb = UsbPlace{location.bus, location.address, testbed_ != nullptr};
    if (testbed_ != nullptr && location.bus == testbed_->bus()) {
        std::lock_guard entered(emulatedPlug_);
        std::lock_guard lock(mutex_);
        // The node port is parsed from the ports text (for example "3" gives 3). The simulated
        // device and the serial recorded by plugEmulated replace what usbfs reports.
        if (auto found = emulated_.find(std::atoi(location.ports.c_str())); found != emulated_.end()) {
            entry.device = found->second.device;
            entry.serial = found->second.serial;
        }
    }
    std::lock_guard change(busChange_);
    {
        std::lock_guard lock(mutex_);
        const auto last = lastPort_.find(place);
        // Using the last port of the same place lets a device that comes back with a new address
        // keep its rack port while that port is free.
        entry.port = freePort(last == lastPort_.end() ? 0 : last->second);
    }
    if (!entry.port) {
        error = "every USB port is taken";
        return false;
    }
    // The driver starts the device, which may take seconds: the rack answers meanwhile.
    const NTSTATUS status = machine_.plug(entry.port, std::move(device));
    std::lock_guard lock(mutex_);
    if (!NT_SUCCESS(status)) {
        error = "the driver did not start it (status " + std::to_string(static_cast<uint32_t>(status)) + ")";
        // The refusal is recorded by address, so that the matching plugEmulated wait ends with
        // this reason.
        if (testbed_ != nullptr)
            refused_[location.address] = error;
        changed_.notify_all();
        return false;
    }
    entry.instance = instanceOnPort(entry.port);
    plugged_[entry.port] = entry;
    lastPort_[place] = entry.port;
    out = entry;
    changed_.notify_all();
    return true;
}

void DeviceRack::detachUsb(const hostusb::DeviceLocation& location)
{
    // The entry is matched by bus and address, and the machine is unplugged outside mutex_.
    // changed_ is notified even when no entry matched, so that waiters check again.
    std::lock_guard change(busChange_);
    int port = 0;
    {
        std::lock_guard lock(mutex_);
        for (const auto& [at, entry] : plugged_)
            if (entry.usb && entry.usb->bus == location.bus && entry.usb->address == location.address)
                port = at;
    }
    if (port != 0) {
        machine_.unplug(port);
        std::lock_guard lock(mutex_);
        plugged_.erase(port);
    }
    changed_.notify_all();
}

void DeviceRack::usbRefused(const hostusb::DeviceLocation& location, const std::string& reason)
{
    std::lock_guard lock(mutex_);
    // Refusals are recorded only when a testbed exists, but waiters are woken either way.
    if (testbed_ != nullptr)
        refused_[location.address] = reason;
    changed_.notify_all();
}

// Caller holds mutex_. Each instance is re-read because the name on a port can be missing for a
// while, and the entry then holds -1.
void DeviceRack::refreshInstances()
{
    for (auto& [port, entry] : plugged_)
        entry.instance = instanceOnPort(port);
}

std::map<int, DeviceRack::Plugged>::iterator DeviceRack::findInstance(int instance)
{
    refreshInstances();
    // Caller holds mutex_. The first match in port order wins, and entries holding -1 never match
    // a non-negative instance.
    return std::find_if(plugged_.begin(), plugged_.end(),
                        [instance](const auto& entry) { return entry.second.instance == instance; });
}

bool DeviceRack::unplug(int instance, std::string& error)
{
    std::lock_guard operation(operation_);
    std::unique_lock change(busChange_);
    std::unique_lock lock(mutex_);
    auto found = findInstance(instance);
    if (found == plugged_.end()) {
        error = "no instrument at instance " + std::to_string(instance);
        return false;
    }
    const auto node = std::find_if(emulated_.begin(), emulated_.end(), [&](const auto& entry) {
        // Entries without a simulated device never match any node.
        return found->second.device && entry.second.device == found->second.device;
    });
    // A directly plugged instrument is unplugged from the machine with mutex_ released and then
    // erased.
    if (node == emulated_.end()) {
        const int port = found->second.port;
        lock.unlock();
        machine_.unplug(port);
        lock.lock();
        plugged_.erase(port);
        return true;
    }
    // The instrument leaves its emulated node; the binder sees it go.
    const int nodePort = node->first;
    const int port = found->second.port;
    const int address = found->second.usb ? found->second.usb->address : 0;
    emulated_.erase(node);
    lock.unlock();
    // Both locks are released because the binder's detachUsb takes busChange_ and then mutex_. The
    // wait ends once the port is empty or holds a device at another address, and true is returned
    // even if kArrivalLimit runs out first.
    change.unlock();  // the binder's detachUsb changes the bus
    testbed_->unplug(nodePort);
    lock.lock();
    changed_.wait_for(lock, kArrivalLimit, [&] {
        auto still = plugged_.find(port);
        return still == plugged_.end() || !still->second.usb || still->second.usb->address != address;
    });
    return true;
}

// Only the node entry goes; the plugged_ entry is removed later by detachUsb, when the binder sees
// the device leave. Neither busChange_ is taken nor any departure waited for.
bool DeviceRack::unplugNode(const std::string& devnode, std::string& error)
{
    std::lock_guard operation(operation_);
    std::unique_lock lock(mutex_);
    const auto node = std::find_if(emulated_.begin(), emulated_.end(),
                                   [&](const auto& entry) { return entry.second.devnode == devnode; });
    if (node == emulated_.end()) {
        error = "no emulated device at " + devnode;
        return false;
    }
    const int nodePort = node->first;
    emulated_.erase(node);
    lock.unlock();
    testbed_->unplug(nodePort);
    return true;
}

std::vector<DeviceRack::Plugged> DeviceRack::list()
{
    std::lock_guard lock(mutex_);
    refreshInstances();
    std::vector<Plugged> result;
    for (const auto& [port, entry] : plugged_)
        result.push_back(entry);
    // Entries away from the bus hold -1, so they sort first.
    std::sort(result.begin(), result.end(), [](const Plugged& a, const Plugged& b) { return a.instance < b.instance; });
    return result;
}

std::shared_ptr<sim::SimulatedR41> DeviceRack::device(int instance)
{
    std::lock_guard lock(mutex_);
    auto found = findInstance(instance);
    return found == plugged_.end() ? nullptr : found->second.device;
}

std::optional<DEVICE_POWER_STATE> DeviceRack::devicePower(int instance)
{
    int port = 0;
    {
        std::lock_guard lock(mutex_);
        auto found = findInstance(instance);
        if (found == plugged_.end())
            return std::nullopt;
        port = found->second.port;
    }
    // The bus answers once a Plug and Play operation under way has ended.
    const DEVICE_POWER_STATE state = machine_.devicePower(port);
    // An unknown instance and PowerDeviceUnspecified both give nullopt.
    return state == PowerDeviceUnspecified ? std::nullopt : std::optional(state);
}

NTSTATUS DeviceRack::sleepAndWake(int& refusedBy)
{
    // Holding busChange_ keeps plugs and unplugs out for the whole sleep and wake. The machine
    // reports the refusing port, which is turned into an instance, and wake runs only after a
    // successful sleep.
    std::lock_guard change(busChange_);
    refusedBy = -1;
    int port = 0;
    const NTSTATUS status = machine_.sleep(true, &port);
    if (!NT_SUCCESS(status)) {
        if (port != 0)
            refusedBy = instanceOnPort(port);
        return status;
    }
    machine_.wake();
    return status;
}

}  // namespace devhost
