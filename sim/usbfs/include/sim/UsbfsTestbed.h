#pragma once
// Emulated usbfs device nodes for libusb in this process, answered by device
// models: each model plugged in gets a node under /dev/bus/usb and its entry under
// /sys (umockdev's test bed, which the libumockdev-preload library shows this
// process in place of the real ones), and every usbfs request on the node (URBs,
// configuration, interfaces, halts) is answered by the model as the kernel would
// carry it to a real device. So a program's libusb path, and everything above it,
// runs against a simulated instrument with no hardware.
//
// The test bed's /dev/bus/usb is its own, empty until a device is plugged: the
// process sees none of this computer's USB devices.
//
// The process must run with libumockdev-preload.so loaded (UmockdevPreload.h), and
// the test bed must exist before libusb is opened. A model that asks to
// re-enumerate leaves its node (a removal) and comes back at the same port with a
// new address after the delay.

#include "kernel/UsbDeviceModel.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

typedef struct _UMockdevTestbed UMockdevTestbed;

namespace sim {

class EmulatedUsbDevice;
class TestbedFolder;

class UsbfsTestbed {
public:
    static constexpr int kBus = 1;

    // One emulated device: its physical port on bus 1, its address and node.
    struct Node {
        int port = 0;
        int address = 0;
        std::string devnode;  // /dev/bus/usb/001/005
    };

    // How a device is plugged.
    struct PlugOptions {
        int port = 0;                         // 1 to 127; 0: the first free one
        bool denyAccess = false;              // the node's mode is 0000
        std::set<int> kernelDriverInterfaces;  // interfaces a kernel driver holds until detached
    };

    // False (and a test bed that plugs nothing) when the preload library is not
    // loaded, or the nodes have no folder where their sockets fit; `error` says why.
    // Make it before other threads start (TestbedFolder.h).
    explicit UsbfsTestbed(std::string* error = nullptr);
    ~UsbfsTestbed();  // every device leaves
    UsbfsTestbed(const UsbfsTestbed&) = delete;
    UsbfsTestbed& operator=(const UsbfsTestbed&) = delete;

    bool ready() const { return testbed_ != nullptr; }

    // Plugs a model in and announces it (a hot-plug arrival). The port's number,
    // the new address and the node, or a Node with port 0 when every port is taken.
    Node plug(std::shared_ptr<kernel::usb::DeviceModel> model, const PlugOptions& options);
    Node plug(std::shared_ptr<kernel::usb::DeviceModel> model);
    // The device at the port is pulled out (a hot-plug removal) at whatever moment:
    // the requests at the device fail with a transmission error, those queued
    // behind with "device gone", and every further request on its node fails.
    void unplug(int port);
    // The device now at the port, if any.
    bool nodeAt(int port, Node& node) const;

    // Whether a kernel driver holds the interface of the device at the port now
    // (for tests of the claim and release of interfaces).
    bool kernelDriverHolds(int port, int interface) const;
    // The URBs on an endpoint of the device at the port that the kernel holds, not
    // yet given back to the program (the one at the device and those behind it).
    std::size_t urbsQueued(int port, int endpoint) const;

    // What the kernel would have logged about the devices so far ("usb 1-2: EP not
    // empty, refuse reset"), one line each; each line also goes to standard error.
    std::vector<std::string> kernelLog() const;

private:
    struct Slot {
        std::shared_ptr<kernel::usb::DeviceModel> model;
        PlugOptions options;
        std::shared_ptr<EmulatedUsbDevice> device;  // null while away re-enumerating
        Node node;
    };

    Node plugLocked(int port, Slot& slot);
    // The device leaves its node: pulled out, or on its own (a re-enumeration,
    // which it makes between two transactions).
    void leaveLocked(int port, Slot& slot, bool onItsOwn);
    // Runs work on the test bed's own thread at a time (a device's departure and
    // return after a re-enumeration, which its model asks for from its own thread).
    void later(std::chrono::steady_clock::time_point when, std::function<void()> work);
    void timerLoop();

    std::unique_ptr<TestbedFolder> folder_;  // outlives umockdev's own folder in it
    UMockdevTestbed* testbed_ = nullptr;
    std::string root_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::map<int, Slot> slots_;  // by port
    int nextAddress_ = 2;
    std::multimap<std::chrono::steady_clock::time_point, std::function<void()>> timers_;
    // Devices that left the bus, by node: their node's requests may still arrive.
    std::map<std::string, std::shared_ptr<EmulatedUsbDevice>> retired_;
    bool stopping_ = false;
    std::thread timer_;
    mutable std::mutex logMutex_;  // apart: devices log while the test bed's lock is held
    std::vector<std::string> kernelLog_;
};

}  // namespace sim
