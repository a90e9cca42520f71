#pragma once
// The USB bus driver: one physical device object per plugged device model. It
// answers the URBs its function driver submits: control requests (descriptors,
// configuration, vendor requests, clear feature), pipe resets and aborts and the
// frame number at once; bulk, interrupt and isochronous transfers from the device
// model, inline or later on the bus's own thread, with cancel. After an unplug
// every pending and new URB fails. A failed transfer reports 0 bytes moved. A
// pipe's abort cancels every transfer queued on it, returns once they have all
// completed, and then tells the device model.
//
// Power: each port keeps the device power state its device was last set to (D0
// from the start). Transfers wait while the device is not in D0; one sent to it
// then is a verifier finding and fails (deconfiguring and the frame number do not
// reach the device and are allowed).

#include "kernel/Machine.h"
#include "kernel/Usb.h"
#include "kernel/UsbDeviceModel.h"
#include "kernel/Wdm.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

namespace kernel {

class UsbBus {
public:
    UsbBus();
    ~UsbBus();

    // Makes the physical device object of a model plugged in at a port and
    // attaches the model.
    PDEVICE_OBJECT createPdo(int port, std::shared_ptr<usb::DeviceModel> model, PlugOptions options);
    // The device leaves the bus: pending transfers fail, new ones fail at once,
    // and the model is detached once no call into it is running.
    void disconnect(PDEVICE_OBJECT pdo);
    void deletePdo(PDEVICE_OBJECT pdo);
    // Waits until no transfer is being answered and no signalled endpoint waits.
    void drain();
    // Who carries out a device's request to re-enumerate (port, delay in ms).
    void setReenumerateHandler(std::function<void(int, int)> handler);

    DEVICE_POWER_STATE devicePower(PDEVICE_OBJECT pdo);
    void setPowerFaults(PDEVICE_OBJECT pdo, PowerFaults faults);
    // By port number (the device on the bus there): callers may hold no lock of
    // the Plug and Play manager, which a held power-down can keep busy.
    bool waitForDelayedPowerDown(int port, std::chrono::milliseconds timeout);
    void releaseDelayedPowerDown(int port);

    struct Port;
    struct Pending;

private:
    friend struct BusDispatch;
    void loop();
    bool serviceOne(std::unique_lock<std::mutex>& lock);
    void service(std::unique_lock<std::mutex>& lock, Port& port, const std::shared_ptr<Pending>& entry);
    NTSTATUS submitTransfer(Port& port, PIRP irp, PURB urb);
    void finishEntry(std::unique_lock<std::mutex>& lock, Port& port, const std::shared_ptr<Pending>& entry);
    void cancel(PIRP irp);
    // Cancels every transfer queued for the endpoint and waits until none is left.
    void cancelEndpoint(Port& port, int endpoint);
    void signal(Port& port, int endpoint);
    void serviceIsoch(std::unique_lock<std::mutex>& lock, Port& port, const std::shared_ptr<Pending>& entry);
    // Completes the power-downs a port holds; called without the bus lock.
    void completeDelayedPower(Port& port);
    // The port with this number whose device is on the bus; called with the lock.
    std::shared_ptr<Port> portNumbered(int number);

    PDRIVER_OBJECT driver_ = nullptr;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::map<PDEVICE_OBJECT, std::shared_ptr<Port>> ports_;
    std::function<void(int, int)> reenumerate_;
    bool stopping_ = false;
    int inService_ = 0;
    std::thread thread_;
};

}  // namespace kernel
