#pragma once
// The process's view of the real USB bus through Linux usbfs (libusb-1.0): one
// libusb context, a thread that carries every transfer's completion, and a watch
// that reports the devices of chosen identities as they arrive and leave.

#include "hostusb/UsbId.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

struct libusb_context;
struct libusb_device;

namespace hostusb {

// Where a device is on the bus: its bus and address (a new address each time it
// arrives) and the physical ports from the root hub ("3", "1.4").
struct DeviceLocation {
    int bus = 0;
    int address = 0;
    std::string ports;

    // Its usbfs node: /dev/bus/usb/001/005.
    std::string node() const;
    // "bus 1 address 5".
    std::string text() const;
    bool sameDevice(const DeviceLocation& other) const { return bus == other.bus && address == other.address; }
};

// A device the watch found, with libusb's reference to it (valid while the
// arrival is being handled; take a reference of your own to keep it).
struct FoundDevice {
    DeviceLocation location;
    UsbId id;
    libusb_device* device = nullptr;
};

class UsbHost {
public:
    UsbHost();
    ~UsbHost();  // stop()
    UsbHost(const UsbHost&) = delete;
    UsbHost& operator=(const UsbHost&) = delete;

    // Opens the libusb context and starts the event and worker threads.
    bool start(std::string& error);
    // The host is about to stop: from now on every wait for cancelled transfers
    // (a device's configuration, detach or release, and stop() itself) ends at the
    // latest kKeptLimit after this call, however many devices wait one after
    // another. stop() calls it when nobody did before.
    void beginStop();
    // Ends the watch, runs what is queued, and stops the threads.
    void stop();
    // When a wait for cancelled transfers meant to end at `wanted` ends: no later
    // than the stop's deadline once the stop has begun.
    std::chrono::steady_clock::time_point endBy(std::chrono::steady_clock::time_point wanted) const;

    // Reports every device of these identities: `arrived` for each one present now
    // and each that arrives later, `departed` for each that leaves. Both run on
    // the host's worker thread, one at a time, in the order the events happened.
    // Without hot-plug support in libusb, only the devices present now are found.
    bool watch(std::vector<UsbId> ids, std::function<void(const FoundDevice&)> arrived,
               std::function<void(const DeviceLocation&)> departed, std::string& error);

    // Runs work on the worker thread after what is queued (never on the event
    // thread, so it may wait for transfers).
    void post(std::function<void()> work);
    // Waits until the worker has run what was queued before the call.
    void flush();

    // A device kept until libusb gives its last transfer back, whose release must
    // not be lost: stop() waits for it (until the stop's deadline) while events
    // are still handled, and runs its release itself once the worker has ended.
    void keepUntilReleased();
    // The last transfer of a kept device has ended: `release` frees it, on the
    // worker thread or on the thread that stops the host (never on the event
    // thread, which still uses the device's handle after the completion).
    void released(std::function<void()> release);
    static constexpr std::chrono::seconds kKeptLimit{5};

    libusb_context* context() const { return context_; }

private:
    static int hotplugCallback(libusb_context* context, libusb_device* device, int event, void* self);
    void eventLoop();
    void workLoop();
    // Runs the releases of kept devices that are due; with `waitForKept`, waits for
    // the others until the stop's deadline.
    void runReleases(bool waitForKept);

    libusb_context* context_ = nullptr;
    std::vector<int> callbacks_;
    std::vector<UsbId> ids_;
    std::function<void(const FoundDevice&)> arrived_;
    std::function<void(const DeviceLocation&)> departed_;

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::optional<std::chrono::steady_clock::time_point> stopDeadline_;
    std::deque<std::function<void()>> work_;
    std::deque<std::function<void()>> releases_;  // of kept devices; never dropped
    int kept_ = 0;                                // kept devices not yet released
    bool stopping_ = false;
    bool eventsStopping_ = false;
    std::thread eventThread_;
    std::thread workThread_;
};

// Where a libusb device is.
DeviceLocation locationOf(libusb_device* device);

// Whether this computer shows programs any USB device node (/dev/bus/usb/BBB/AAA;
// every bus has one for its root hub): a computer or container without them has no
// USB device a program can open.
bool usbDeviceNodesPresent();

}  // namespace hostusb
