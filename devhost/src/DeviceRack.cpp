#include "devhost/DeviceRack.h"

#include <algorithm>
#include <set>

#include "kernel/Machine.h"
#include "sim/LoopbackFunction.h"
#include "sim/SimulatedR41.h"

namespace devhost {

namespace {

constexpr int kFirstPort = 1;
constexpr int kLastPort = 127;
constexpr std::u16string_view kDevicePrefix = u"\\Device\\Quillon";

std::u16string deviceName(int instance)
{
    std::u16string name(kDevicePrefix);
    for (char c : std::to_string(instance))
        name.push_back(static_cast<char16_t>(c));
    return name;
}

}  // namespace

DeviceRack::DeviceRack(kernel::Machine& machine, const InstrumentFactory& factory)
    : machine_(machine), factory_(factory)
{
}

DeviceRack::~DeviceRack() = default;

int DeviceRack::freePort() const
{
    // An instrument away from the bus for a soft reset keeps its port.
    const std::vector<int> used = machine_.pluggedPorts();
    const std::set<int> taken(used.begin(), used.end());
    for (int port = kFirstPort; port <= kLastPort; ++port)
        if (!taken.count(port) && !plugged_.count(port))
            return port;
    return 0;
}

bool DeviceRack::instanceInUse(int instance) const
{
    return machine_.nameExists(deviceName(instance));
}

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
    port = freePort();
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
                      std::string& error)
{
    std::lock_guard lock(mutex_);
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
        auto device = std::make_shared<sim::SimulatedR41>(factory_.make(serial.value_or("")), options);
        int port = 0;
        ok = plugOnFreePort(device, port, error);
        if (ok) {
            out = Plugged{instanceOnPort(port), port, serial, device};
            plugged_[port] = out;
        }
    }
    for (int port : standIns)
        machine_.unplug(port);
    return ok;
}

void DeviceRack::refreshInstances()
{
    for (auto& [port, entry] : plugged_)
        if (const int instance = instanceOnPort(port); instance >= 0)
            entry.instance = instance;
}

std::map<int, DeviceRack::Plugged>::iterator DeviceRack::findInstance(int instance)
{
    refreshInstances();
    return std::find_if(plugged_.begin(), plugged_.end(),
                        [instance](const auto& entry) { return entry.second.instance == instance; });
}

bool DeviceRack::unplug(int instance, std::string& error)
{
    std::lock_guard lock(mutex_);
    auto found = findInstance(instance);
    if (found == plugged_.end()) {
        error = "no instrument at instance " + std::to_string(instance);
        return false;
    }
    machine_.unplug(found->second.port);
    plugged_.erase(found);
    return true;
}

std::vector<DeviceRack::Plugged> DeviceRack::list()
{
    std::lock_guard lock(mutex_);
    refreshInstances();
    std::vector<Plugged> result;
    for (const auto& [port, entry] : plugged_)
        result.push_back(entry);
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
    std::lock_guard lock(mutex_);
    auto found = findInstance(instance);
    if (found == plugged_.end())
        return std::nullopt;
    const DEVICE_POWER_STATE state = machine_.devicePower(found->second.port);
    return state == PowerDeviceUnspecified ? std::nullopt : std::optional(state);
}

NTSTATUS DeviceRack::sleepAndWake(int& refusedBy)
{
    std::lock_guard lock(mutex_);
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
