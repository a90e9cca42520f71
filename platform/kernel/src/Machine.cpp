// The Plug and Play manager, driver loading and the life of the whole machine.

#include "kernel/Machine.h"

#include "Internal.h"
#include "IoManager.h"
#include "UsbBus.h"
#include "kernel/Verifier.h"

#include <dlfcn.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <thread>

namespace kernel {

namespace {

// Every major function of a new driver object starts as this, so any request the driver sets no
// routine for completes with STATUS_INVALID_DEVICE_REQUEST.
NTSTATUS refuseRequest(PDEVICE_OBJECT, PIRP irp)
{
    irp->IoStatus.Status = STATUS_INVALID_DEVICE_REQUEST;
    IoCompleteRequest(irp, IO_NO_INCREMENT);
    return STATUS_INVALID_DEVICE_REQUEST;
}

// Open file objects on the devices above the physical device object.
long openReferences(PDEVICE_OBJECT pdo)
{
    long count = 0;
    for (PDEVICE_OBJECT d = pdo->AttachedDevice; d != nullptr; d = d->AttachedDevice)
        count += d->ReferenceCount.load();
    return count;
}

// Builds a Plug and Play IRP for the top of the PDO's stack and waits for its status. The status
// starts as STATUS_NOT_SUPPORTED, so a request no driver handles returns that. For
// IRP_MN_QUERY_CAPABILITIES the answer goes into a local structure that is not kept after the
// call.
NTSTATUS sendPnp(PDEVICE_OBJECT pdo, UCHAR minor)
{
    PDEVICE_OBJECT top = detail::topOfStack(pdo);
    // The top device's stack size gives a location for each device down to the PDO.
    PIRP irp = IoAllocateIrp(top->StackSize, FALSE);
    irp->IoStatus.Status = STATUS_NOT_SUPPORTED;
    IO_STACK_LOCATION& next = *IoGetNextIrpStackLocation(irp);
    next.MajorFunction = IRP_MJ_PNP;
    next.MinorFunction = minor;
    DEVICE_CAPABILITIES capabilities{};
    capabilities.Size = sizeof capabilities;
    capabilities.Version = 1;
    if (minor == IRP_MN_QUERY_CAPABILITIES)
        next.Parameters.DeviceCapabilities.Capabilities = &capabilities;
    return detail::sendAndWait(top, irp);
}

}  // namespace

// Everything one machine owns. pnp serialises the Plug and Play operations and is recursive, so a
// thread holding it may take it again; pnp is taken before reenumerationMutex wherever both are
// held.
struct Machine::State {
    // One device on the bus; the model and options it was plugged with are kept so that a
    // re-enumeration can plug it in again.
    struct Node {
        int port = 0;
        PDEVICE_OBJECT pdo = nullptr;
        std::shared_ptr<usb::DeviceModel> model;
        PlugOptions options;
        std::u16string functionName;  // the name of the driver's device object on it, once started
        bool plugged = true;          // still on its port
        bool removeWhenClosed = false;
    };

    IoManager io;
    UserIo user{io};
    UsbBus bus;
    PDRIVER_OBJECT driver = nullptr;
    void* library = nullptr;
    std::recursive_mutex pnp;
    // Which nodes there are, on which port, plugged or not: changed under both
    // locks, read under either. The queries of what is on the ports take only
    // this one, so they do not wait for a Plug and Play operation under way (a
    // device's start may take seconds).
    mutable std::mutex table;
    std::map<int, Node> nodes;  // by node number; a surprise-removed node stays until its removal
    int nextNode = 1;
    // Set by shutdown once devices are removed; plug and sleep refuse from then on.
    bool shutDown = false;

    // Re-enumerations in progress: each waits its delay on a thread of its own.
    // A thread that has finished is joined when the next re-enumeration starts.
    std::mutex reenumerationMutex;
    // Woken when a waiting re-enumeration should stop early: at shut-down, or when unplug takes
    // its port out of away.
    std::condition_variable reenumerationStop;
    bool stopReenumerating = false;
    std::map<int, std::thread> reenumerations;  // by number
    std::vector<int> finishedReenumerations;
    int nextReenumeration = 1;
    std::set<int> away;  // ports whose device left the bus and is to come back

    // Only PowerSystemWorking and PowerSystemSleeping3 are ever set, by wake and sleep.
    SYSTEM_POWER_STATE systemPower = PowerSystemWorking;

    // The shared work queue and power manager are started before the bus can call back; the bus's
    // requests to re-enumerate become a delayed leave and return.
    State()
    {
        detail::startWorkQueue();
        detail::startPowerManager();
        bus.setReenumerateHandler([this](int port, int delayMs) { reenumerate(port, delayMs); });
    }

    // The node plugged in at a port (not one that left it).
    Node* pluggedAt(int port, int* id = nullptr)
    {
        // Callers hold pnp or table, as both guard nodes. At most one node per port is plugged, as
        // plug refuses a port in use; unplugged nodes may share it.
        for (auto& [number, n] : nodes)
            if (n.port == port && n.plugged) {
                if (id != nullptr)
                    *id = number;
                return &n;
            }
        return nullptr;
    }

    NTSTATUS plug(int port, std::shared_ptr<usb::DeviceModel> model, PlugOptions options)
    {
        std::lock_guard lock(pnp);
        // Example: port 0 or 128 gives STATUS_INVALID_PARAMETER.
        if (port < 1 || port > 127 || !model)
            return STATUS_INVALID_PARAMETER;
        if (pluggedAt(port) != nullptr)
            return STATUS_OBJECT_NAME_COLLISION;
        if (driver == nullptr || shutDown)
            return STATUS_UNSUCCESSFUL;
        PDEVICE_OBJECT pdo = bus.createPdo(port, model, options);
        if (pdo == nullptr)
            return STATUS_INSUFFICIENT_RESOURCES;
        // AddDevice must attach a device above the PDO; success without one counts as failure and
        // the PDO is deleted.
        NTSTATUS status = driver->DriverExtension->AddDevice(driver, pdo);
        if (NT_SUCCESS(status) && pdo->AttachedDevice == nullptr)
            status = STATUS_UNSUCCESSFUL;
        if (!NT_SUCCESS(status)) {
            bus.deletePdo(pdo);
            return status;
        }
        // Reported only: the plug goes on.
        if (pdo->AttachedDevice->Flags & DO_DEVICE_INITIALIZING)
            Verifier::report("AddDevice left DO_DEVICE_INITIALIZING set");
        // Node numbers are never reused, so a queued removeIfClosed for a removed node finds
        // nothing.
        const int id = nextNode++;
        {
            std::lock_guard tableLock(table);
            // Listed before the start so that a failed start can go through finishRemove by
            // number.
            nodes[id] = Node{port, pdo, std::move(model), options, {}};
        }
        watchLastClose(id, pdo);
        // The capabilities answer is not checked.
        sendPnp(pdo, IRP_MN_QUERY_CAPABILITIES);
        status = sendPnp(pdo, IRP_MN_START_DEVICE);
        if (!NT_SUCCESS(status)) {
            // Sends IRP_MN_REMOVE_DEVICE and deletes the PDO; the node never gets a functionName.
            finishRemove(id);
            return status;
        }
        // Its name is told once it is started, as the driver serves it from then on.
        std::lock_guard tableLock(table);
        // The name the driver gave IoCreateDevice for the device right above the PDO; empty for an
        // unnamed device.
        nodes.at(id).functionName = detail::deviceRecordOf(pdo->AttachedDevice)->name;
        return status;
    }

    void unplug(int port)
    {
        std::lock_guard lock(pnp);
        {
            // A device away for a re-enumeration is already off the bus: it stays out.
            std::lock_guard reenumerationLock(reenumerationMutex);
            // With the port gone from away, the waiting leaveAndReturn finds nothing to erase and
            // returns without plugging the device back.
            if (away.erase(port) != 0) {
                reenumerationStop.notify_all();
                return;
            }
        }
        surpriseRemove(port);
    }

    // The device leaves the bus at once; its removal follows its last handle.
    void surpriseRemove(int port)
    {
        // Caller holds pnp.
        int id = 0;
        Node* n = pluggedAt(port, &id);
        if (n == nullptr)
            return;
        {
            std::lock_guard tableLock(table);
            // Cleared under table so the port queries stop listing it; the node stays in nodes
            // until finishRemove.
            n->plugged = false;
        }
        bus.disconnect(n->pdo);
        sendPnp(n->pdo, IRP_MN_SURPRISE_REMOVAL);
        n->removeWhenClosed = true;
        // With handles still open, removal waits for the last close, which reaches removeIfClosed
        // through the work queue.
        if (openReferences(n->pdo) == 0)
            finishRemove(id);
    }

    // Each call starts one thread. Finished threads are joined first, under the mutex they took to
    // list themselves, so each has nothing left but to return.
    void reenumerate(int port, int delayMs)
    {
        std::lock_guard lock(reenumerationMutex);
        // After stopReenumerations nothing new starts, so the threads it swapped out are all there
        // are.
        if (stopReenumerating)
            return;
        for (int finished : finishedReenumerations) {
            reenumerations.at(finished).join();
            reenumerations.erase(finished);
        }
        finishedReenumerations.clear();
        const int number = nextReenumeration++;
        // Each thread keeps its own number (the first is 1) to list itself as finished.
        reenumerations.emplace(number, std::thread([this, number, port, delayMs] {
            leaveAndReturn(port, delayMs);
            std::lock_guard finishedLock(reenumerationMutex);
            finishedReenumerations.push_back(number);
        }));
    }

    // The device at the port leaves the bus and, unless it is unplugged meanwhile
    // or the machine shuts down, is plugged in again after the delay.
    void leaveAndReturn(int port, int delayMs)
    {
        std::shared_ptr<usb::DeviceModel> model;
        PlugOptions options;
        {
            // Model and options are copied before surpriseRemove, which may erase the node.
            std::lock_guard pnpLock(pnp);
            Node* n = pluggedAt(port);
            if (n == nullptr)
                return;
            model = n->model;
            options = n->options;
            surpriseRemove(port);
            // away is set while pnp is still held, so an unplug either comes first, leaving no
            // plugged node here, or sees the port as away.
            std::lock_guard lock(reenumerationMutex);
            away.insert(port);
        }
        std::unique_lock wait(reenumerationMutex);
        // Waits the delay, ending early at shut-down or when unplug takes the port out of away.
        reenumerationStop.wait_for(wait, std::chrono::milliseconds(delayMs),
                                   [&] { return stopReenumerating || away.count(port) == 0; });
        // Erasing also takes the port off awayPorts when shut-down ended the wait.
        if (away.erase(port) == 0 || stopReenumerating)
            return;
        wait.unlock();
        // The mutex is released first because plug takes pnp, which is taken before
        // reenumerationMutex elsewhere. A failed plug leaves the port empty.
        plug(port, std::move(model), options);
    }

    void stopReenumerations()
    {
        std::map<int, std::thread> threads;
        {
            std::lock_guard lock(reenumerationMutex);
            stopReenumerating = true;
            threads.swap(reenumerations);
        }
        reenumerationStop.notify_all();
        // Joined outside the lock, since each thread takes reenumerationMutex to finish.
        for (auto& [number, thread] : threads)
            thread.join();
    }

    // dereferenceDevice calls the callback when a device's count drops to zero, outside its own
    // mutex; the removal is queued as work and takes pnp there.
    void watchLastClose(int id, PDEVICE_OBJECT pdo)
    {
        for (PDEVICE_OBJECT d = pdo->AttachedDevice; d != nullptr; d = d->AttachedDevice)
            detail::setOnLastClose(d, [this, id](PDEVICE_OBJECT) {
                detail::queueWork([this, id] { removeIfClosed(id); });
            });
    }

    // Checks again under pnp: the node may be gone, not surprise-removed, or opened again since
    // the work was queued.
    void removeIfClosed(int id)
    {
        std::lock_guard lock(pnp);
        auto it = nodes.find(id);
        if (it != nodes.end() && it->second.removeWhenClosed && openReferences(it->second.pdo) == 0)
            finishRemove(id);
    }

    // Caller holds pnp; nodes.at throws std::out_of_range for a number not listed.
    void finishRemove(int id)
    {
        PDEVICE_OBJECT pdo = nodes.at(id).pdo;
        sendPnp(pdo, IRP_MN_REMOVE_DEVICE);
        bus.deletePdo(pdo);
        {
            std::lock_guard tableLock(table);
            nodes.erase(id);
        }
        // IoDeleteDevice unlinks each device from driver->DeviceObject, so an empty list means the
        // driver holds no device and its pool is checked.
        if (driver != nullptr && driver->DeviceObject == nullptr)
            detail::checkPoolReleased("after the driver's last device was removed");
    }

    // The physical device objects of the devices on their ports, by port.
    std::vector<std::pair<int, PDEVICE_OBJECT>> pluggedDevices()
    {
        std::vector<std::pair<int, PDEVICE_OBJECT>> devices;
        for (auto& [id, n] : nodes)
            if (n.plugged)
                devices.emplace_back(n.port, n.pdo);
        // Pairs sort by port first: ports 3 and 1 give 1, then 3.
        std::sort(devices.begin(), devices.end());
        return devices;
    }

    // With query set, each stack is asked in port order before any is set. Example: ports 1, 2 and
    // 4 with port 2 refusing: ports 1 and 2 hear PowerSystemWorking, refusedBy is 2, and the state
    // stays working. Without query every stack is set at once; the results of IRP_MN_SET_POWER are
    // not checked.
    NTSTATUS sleep(bool query, int* refusedBy)
    {
        std::lock_guard lock(pnp);
        if (systemPower != PowerSystemWorking || shutDown)
            return STATUS_INVALID_DEVICE_STATE;
        const auto devices = pluggedDevices();
        for (std::size_t i = 0; query && i < devices.size(); ++i) {
            const NTSTATUS status = detail::sendSystemPower(devices[i].second, IRP_MN_QUERY_POWER, PowerSystemSleeping3);
            if (NT_SUCCESS(status))
                continue;
            // Vetoed: the stacks asked so far hear that the system stays working.
            for (std::size_t asked = 0; asked <= i; ++asked)
                detail::sendSystemPower(devices[asked].second, IRP_MN_SET_POWER, PowerSystemWorking);
            if (refusedBy != nullptr)
                *refusedBy = devices[i].first;
            return status;
        }
        for (const auto& [port, pdo] : devices)
            detail::sendSystemPower(pdo, IRP_MN_SET_POWER, PowerSystemSleeping3);
        systemPower = PowerSystemSleeping3;
        return STATUS_SUCCESS;
    }

    void wake()
    {
        std::lock_guard lock(pnp);
        if (systemPower == PowerSystemWorking)
            return;
        // The state changes before the stacks are told.
        systemPower = PowerSystemWorking;
        for (const auto& [port, pdo] : pluggedDevices())
            detail::sendSystemPower(pdo, IRP_MN_SET_POWER, PowerSystemWorking);
    }

    // Sends a Plug and Play request to the device plugged in at a port.
    NTSTATUS sendTo(int port, UCHAR minor)
    {
        std::lock_guard lock(pnp);
        Node* n = pluggedAt(port);
        return n == nullptr ? STATUS_OBJECT_NAME_NOT_FOUND : sendPnp(n->pdo, minor);
    }
};

// Constructing State starts the work queue and power manager.
Machine::Machine() : state_(std::make_unique<State>()) {}

Machine::~Machine()
{
    // Returns at once when already shut down.
    shutdown();
}

NTSTATUS Machine::loadDriver(const std::string& libraryPath)
{
    void* library = dlopen(libraryPath.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr)
        return STATUS_OBJECT_NAME_NOT_FOUND;
    // On failure the library is closed and nothing else is kept.
    auto entry = reinterpret_cast<PDRIVER_INITIALIZE>(dlsym(library, "DriverEntry"));
    if (entry == nullptr) {
        dlclose(library);
        return STATUS_OBJECT_NAME_NOT_FOUND;
    }
    // The driver is named after its library: "libexample.so" loads as \Driver\example.
    std::string stem = std::filesystem::path(libraryPath).stem().string();
    // A stem without the prefix is used as is: "mydrv.so" loads as \Driver\mydrv.
    if (stem.rfind("lib", 0) == 0)
        stem.erase(0, 3);
    // Each char is widened to one char16_t.
    const NTSTATUS status = loadDriver(entry, u"\\Driver\\" + std::u16string(stem.begin(), stem.end()));
    if (NT_SUCCESS(status))
        state_->library = library;
    else
        dlclose(library);
    return status;
}

NTSTATUS Machine::loadDriver(PDRIVER_INITIALIZE entry, std::u16string_view name)
{
    std::lock_guard lock(state_->pnp);
    // One driver per machine.
    if (state_->driver != nullptr)
        return STATUS_OBJECT_NAME_COLLISION;
    auto* driver = new DRIVER_OBJECT{};
    driver->DriverExtension = new DRIVER_EXTENSION{driver, nullptr};
    for (auto& routine : driver->MajorFunction)
        routine = refuseRequest;
    // The part after the last backslash; with none, npos + 1 wraps to 0 and the whole name is
    // used.
    const std::u16string service(name.substr(name.find_last_of(u'\\') + 1));
    const std::u16string registry = u"\\Registry\\Machine\\System\\CurrentControlSet\\Services\\" + service;
    UNICODE_STRING registryPath;
    RtlInitUnicodeString(&registryPath, registry.c_str());
    const NTSTATUS status = entry(driver, &registryPath);
    // A driver with no AddDevice cannot take devices, so it is freed, without DriverUnload, and a
    // success becomes STATUS_UNSUCCESSFUL.
    if (!NT_SUCCESS(status) || driver->DriverExtension->AddDevice == nullptr) {
        delete driver->DriverExtension;
        delete driver;
        return NT_SUCCESS(status) ? STATUS_UNSUCCESSFUL : status;
    }
    state_->driver = driver;
    return status;
}

NTSTATUS Machine::plug(int port, std::shared_ptr<usb::DeviceModel> model, PlugOptions options)
{
    return state_->plug(port, std::move(model), options);
}

void Machine::unplug(int port) { state_->unplug(port); }

NTSTATUS Machine::queryStop(int port) { return state_->sendTo(port, IRP_MN_QUERY_STOP_DEVICE); }
void Machine::cancelStop(int port) { state_->sendTo(port, IRP_MN_CANCEL_STOP_DEVICE); }
void Machine::stop(int port) { state_->sendTo(port, IRP_MN_STOP_DEVICE); }
NTSTATUS Machine::start(int port) { return state_->sendTo(port, IRP_MN_START_DEVICE); }
NTSTATUS Machine::queryRemove(int port) { return state_->sendTo(port, IRP_MN_QUERY_REMOVE_DEVICE); }
void Machine::cancelRemove(int port) { state_->sendTo(port, IRP_MN_CANCEL_REMOVE_DEVICE); }

void Machine::remove(int port)
{
    // Removes at once: no surprise removal and no wait for open handles.
    std::lock_guard lock(state_->pnp);
    int id = 0;
    if (state_->pluggedAt(port, &id) != nullptr)
        state_->finishRemove(id);
}

DEVICE_POWER_STATE Machine::devicePower(int port) const
{
    std::lock_guard lock(state_->pnp);
    auto* n = state_->pluggedAt(port);
    // PowerDeviceUnspecified when nothing is plugged at the port.
    return n == nullptr ? PowerDeviceUnspecified : state_->bus.devicePower(n->pdo);
}

void Machine::setPowerFaults(int port, PowerFaults faults)
{
    std::lock_guard lock(state_->pnp);
    if (auto* n = state_->pluggedAt(port))
        state_->bus.setPowerFaults(n->pdo, faults);
}

// These two take no Plug and Play lock: a power-down is held while a host thread
// (a close, a start) waits for it.
bool Machine::waitForDelayedPowerDown(int port, std::chrono::milliseconds timeout)
{
    return state_->bus.waitForDelayedPowerDown(port, timeout);
}

void Machine::releaseDelayedPowerDown(int port) { state_->bus.releaseDelayedPowerDown(port); }

NTSTATUS Machine::sleep(bool query, int* refusedBy) { return state_->sleep(query, refusedBy); }
void Machine::wake() { state_->wake(); }

SYSTEM_POWER_STATE Machine::systemPower() const
{
    std::lock_guard lock(state_->pnp);
    return state_->systemPower;
}

std::vector<int> Machine::pluggedPorts() const
{
    // Takes only table, so it answers while pnp is held elsewhere.
    std::lock_guard lock(state_->table);
    std::vector<int> ports;
    for (const auto& [id, n] : state_->nodes)
        if (n.plugged)
            ports.push_back(n.port);
    std::sort(ports.begin(), ports.end());
    return ports;
}

std::vector<int> Machine::awayPorts() const
{
    std::lock_guard lock(state_->reenumerationMutex);
    // The set keeps the ports in ascending order.
    return {state_->away.begin(), state_->away.end()};
}

std::u16string Machine::functionDeviceName(int port) const
{
    std::lock_guard lock(state_->table);
    auto* n = state_->pluggedAt(port);
    // Empty until the device has started.
    return n == nullptr ? std::u16string() : n->functionName;
}

bool Machine::nameExists(std::u16string_view name) const { return detail::nameExists(name); }

UserIo& Machine::userIo() { return state_->user; }

void Machine::drain()
{
    // The four drains run three times in turn, since work finished in one may queue work in one
    // drained earlier in the round.
    for (int round = 0; round < 3; ++round) {
        state_->bus.drain();
        detail::drainPowerManager();
        state_->io.drain();
        detail::drainWorkQueue();
    }
}

void Machine::shutdown()
{
    auto& s = *state_;
    if (s.shutDown)
        return;
    // Stopped first so that no device is plugged back while the ports empty.
    s.stopReenumerations();
    // pluggedPorts returns a copy, so unplug may change nodes meanwhile.
    for (int port : pluggedPorts())
        unplug(port);
    // Closing user handles lets surprise-removed devices reach their last close and removal.
    s.io.closeAll();
    // Polls every 5 ms for up to 10 s; a removal still pending is reported and shut-down goes on.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (;;) {
        drain();
        {
            std::lock_guard lock(s.pnp);
            if (s.nodes.empty())
                break;
        }
        if (std::chrono::steady_clock::now() > deadline) {
            Verifier::report("devices still waiting for their removal at shut-down");
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    {
        std::lock_guard lock(s.pnp);
        // Under pnp, so a plug or sleep that starts later is refused.
        s.shutDown = true;
        if (s.driver != nullptr) {
            if (s.driver->DriverUnload != nullptr)
                s.driver->DriverUnload(s.driver);
            delete s.driver->DriverExtension;
            delete s.driver;
            s.driver = nullptr;
        }
    }
    // Drains work the unload may have queued, before its queues stop.
    drain();
    detail::stopPowerManager();
    detail::stopWorkQueue();
    // Devices deleted while still referenced are freed before pool is checked.
    detail::freeDeletedDevices();
    detail::checkPoolReleased("at shut-down");
    // Closed last, when no driver code can run any more.
    if (s.library != nullptr) {
        dlclose(s.library);
        s.library = nullptr;
    }
}

}  // namespace kernel
