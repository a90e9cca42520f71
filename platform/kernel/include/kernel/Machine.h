#pragma once
// How a host process builds the kernel stand-in: the I/O manager, the Plug and Play
// manager and the USB bus with its ports; loading a function driver library; plugging
// device models in and out; orderly Plug and Play sequences; clean shut-down.
//
// One Machine exists at a time in a process (the kernel's services are global to the
// drivers that call them). All members are called at passive level from threads of
// the host; Plug and Play operations run one at a time. What is on the ports
// (pluggedPorts, functionDeviceName) is answered without waiting for a Plug and Play
// operation under way: a device's start may take seconds.

#include "kernel/UsbDeviceModel.h"
#include "kernel/UserIo.h"
#include "kernel/Wdm.h"

#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace kernel {

struct PlugOptions {
    // Transfers are answered on the thread that submits them when the device
    // answers at once; otherwise (and always when false) on the bus's own thread.
    bool completeInline = false;
};

// How the bus answers the device power requests of a port (for tests). Without
// faults a set power request takes effect at once and completes at passive level.
struct PowerFaults {
    bool refusePowerUp = false;       // a set to a shallower state fails (STATUS_UNSUCCESSFUL)
    bool completeAtDispatch = false;  // set requests complete at DISPATCH_LEVEL
    bool delayPowerDown = false;      // the query and the set of a deeper state wait for releaseDelayedPowerDown
};

class Machine {
public:
    Machine();
    ~Machine();  // shuts down when shutdown() was not called
    Machine(const Machine&) = delete;
    Machine& operator=(const Machine&) = delete;

    // Loads a function driver from a shared library exporting
    // `extern "C" NTSTATUS DriverEntry(PDRIVER_OBJECT, PUNICODE_STRING)` and calls
    // it. The driver becomes the function driver of every device plugged in later.
    // A library that cannot be loaded or has no DriverEntry: STATUS_OBJECT_NAME_NOT_FOUND.
    NTSTATUS loadDriver(const std::string& libraryPath);
    // The same with an entry routine linked into the process.
    NTSTATUS loadDriver(PDRIVER_INITIALIZE entry, std::u16string_view name);

    // Plugs a device model in at a port (1 to 127): the bus makes the physical
    // device object, the driver's AddDevice runs and the device is started (a
    // start that fails is followed by a removal). Returns the status of AddDevice
    // or of the start. A port in use: STATUS_OBJECT_NAME_COLLISION; no driver:
    // STATUS_UNSUCCESSFUL.
    NTSTATUS plug(int port, std::shared_ptr<usb::DeviceModel> model, PlugOptions options = {});
    // Surprise removal: the device leaves the bus at once (its pending and new
    // transfers fail), the driver gets IRP_MN_SURPRISE_REMOVAL, and
    // IRP_MN_REMOVE_DEVICE follows once the last handle to the device is closed.
    // A device that left the bus to re-enumerate (HostPort::reenumerate) and has
    // not come back yet stays out.
    void unplug(int port);

    // Orderly Plug and Play requests to the device stack at a port, as the Plug
    // and Play manager sends them. A refused query returns its failure status.
    NTSTATUS queryStop(int port);
    void cancelStop(int port);
    void stop(int port);
    NTSTATUS start(int port);
    NTSTATUS queryRemove(int port);
    void cancelRemove(int port);
    // Removes the device in order (after a successful queryRemove); the model
    // leaves the port.
    void remove(int port);

    // The device power state of the device at a port, as the bus last set it
    // (PowerDeviceD0 while the device is started and powered); a transfer sent to a
    // device that is not in D0 is a verifier finding. PowerDeviceUnspecified when
    // no device is at the port.
    DEVICE_POWER_STATE devicePower(int port) const;
    void setPowerFaults(int port, PowerFaults faults);
    // With delayPowerDown: waits until a power-down request (query or set) of the
    // port's device is held (false after the time-out), and lets the held ones
    // complete.
    bool waitForDelayedPowerDown(int port, std::chrono::milliseconds timeout);
    void releaseDelayedPowerDown(int port);

    // System sleep (S3), as the power manager runs it: every device stack is asked
    // (IRP_MN_QUERY_POWER) unless `query` is false (a forced sleep); when one
    // refuses, the stacks asked are told the system stays working and its failure
    // is returned (`refusedBy` gets its port); otherwise every stack is set to S3
    // and the system sleeps until wake(). STATUS_INVALID_DEVICE_STATE when already
    // asleep.
    NTSTATUS sleep(bool query = true, int* refusedBy = nullptr);
    // Sets every device stack to the working state again.
    void wake();
    SYSTEM_POWER_STATE systemPower() const;

    // Ports with a device on them (a surprise-removed device waiting for its
    // last handle is no longer on its port).
    std::vector<int> pluggedPorts() const;
    // Ports whose device left the bus on its own and is to come back there (a
    // re-enumeration under way).
    std::vector<int> awayPorts() const;
    // The name of the driver's device object on a port ("\Device\Quillon0"),
    // empty when there is none or while the driver starts it.
    std::u16string functionDeviceName(int port) const;
    // A device name or symbolic link exists in the name space.
    bool nameExists(std::u16string_view name) const;

    UserIo& userIo();

    // Waits until the completion thread, the work queue, the power manager and the
    // bus thread have nothing left to do (for tests).
    void drain();

    // Unplugs every device (failing pending requests), closes every handle still
    // open, waits for the removals, unloads the driver and stops the threads.
    // Pool the driver left allocated is reported to the Verifier.
    void shutdown();

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace kernel
