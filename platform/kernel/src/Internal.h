#pragma once
// Shared between the kernel stand-in's own sources; not for drivers.

#include "kernel/UserIo.h"
#include "kernel/Wdm.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace kernel::detail {

// What the I/O manager keeps of every request.
struct IrpRecord {
    enum class Kind { Allocated, BuiltSync, User };
    Kind kind = Kind::Allocated;
    std::atomic<int> references{1};  // the owner's, plus one per IoCallDriver frame
    std::atomic<bool> completed{false};
    // Power requests: which stack locations called PoStartNextPowerIrp (bit per
    // location), checked when the request ends.
    bool power = false;
    std::atomic<std::uint32_t> nextPowerStarted{0};
    // User requests: called once, at the end of completion, with the final status.
    std::function<void(PIRP)> onCompleted;
};

IrpRecord* recordOf(PIRP irp);
PIRP allocateIrp(CCHAR stackSize, IrpRecord::Kind kind);
void releaseIrp(PIRP irp);  // drops one reference; the last frees the request

// Sends a request to a device and waits for it (passive level): the request's
// final status. The request is freed.
NTSTATUS sendAndWait(PDEVICE_OBJECT device, PIRP irp);

// Name space
struct DeviceRecord {
    std::u16string name;
    bool deleted = false;
    std::atomic<int> reportedPower{PowerDeviceUnspecified};  // what PoSetPowerState was told
    std::function<void(PDEVICE_OBJECT)> onLastClose;  // set by the Plug and Play manager, under the names lock
};
DeviceRecord* deviceRecordOf(PDEVICE_OBJECT device);
bool isDeleted(PDEVICE_OBJECT device);
// The device a symbolic link names, referenced for an open (nullptr: none).
PDEVICE_OBJECT referenceDeviceByLink(std::u16string_view link);
PDEVICE_OBJECT topOfStack(PDEVICE_OBJECT device);
void dereferenceDevice(PDEVICE_OBJECT device);
// Sets what runs when the device's last reference goes; a close on another thread
// may be reading it (a device can be opened as soon as its driver has added it).
void setOnLastClose(PDEVICE_OBJECT device, std::function<void(PDEVICE_OBJECT)> onLastClose);
bool nameExists(std::u16string_view name);
void freeDeletedDevices();

std::u16string toU16(const UNICODE_STRING* s);

// Power manager: one thread that sends power requests and runs their callbacks.
void startPowerManager();
void stopPowerManager();
void drainPowerManager();
// Sends a system power request to the top of a device stack from the power
// manager's thread and waits for it (host threads only): its final status.
NTSTATUS sendSystemPower(PDEVICE_OBJECT physicalDevice, UCHAR minor, SYSTEM_POWER_STATE state);
// Reports a power request that ends with a stack location that never started the
// next power request (called as the request finishes its completion).
void checkPowerRequestEnded(PIRP irp);

// Work queue (passive level, system worker threads)
void startWorkQueue();
void stopWorkQueue();
void queueWork(std::function<void()> work);
void drainWorkQueue();

// Pool check when a driver's last device is gone.
void checkPoolReleased(const char* when);

}  // namespace kernel::detail
