/*
 * Emulates a USB bus for libusb on umockdev: each plugged device model gets a port, a bus address,
 * sysfs attributes built from its own descriptors, and a usbfs node answered by an
 * EmulatedUsbDevice. Plugging builds the device and its FIFO node first and announces it to udev
 * last; leaving withdraws it from udev but keeps the device in retired_, still attached to its
 * node, until its address is given out again. mutex_ guards the slots, the address counter and the
 * timers; a single timer thread runs deferred work, such as a model's request to leave and come
 * back, outside that lock.
 */
#include "sim/UsbfsTestbed.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <sys/stat.h>
#include <umockdev.h>
#include <unistd.h>

#include "EmulatedUsbDevice.h"
#include "TestbedFolder.h"
#include "hostusb/DescriptorCheck.h"
#include "sim/UmockdevPreload.h"

namespace sim {

using kernel::usb::Handshake;
using kernel::usb::SetupPacket;
using Clock = std::chrono::steady_clock;

namespace {

// Ports and addresses both stay within 1..127, the range of a USB address.
constexpr int kFirstPort = 1;
constexpr int kLastPort = 127;
constexpr int kFirstAddress = 2;  // 1 is the root hub
constexpr int kLastAddress = 127;

// For port 3 this gives /sys/devices/usb<kBus>/<kBus>-3, the path udev and the kernel log name the
// device by.
std::string sysPath(int port)
{
    return "/sys/devices/usb" + std::to_string(UsbfsTestbed::kBus) + "/" + std::to_string(UsbfsTestbed::kBus) + "-" +
           std::to_string(port);
}

// Bus and address are zero-padded to three digits; with kBus 1, address 5 gives
// /dev/bus/usb/001/005.
std::string devNode(int address)
{
    char text[32];
    std::snprintf(text, sizeof text, "/dev/bus/usb/%03d/%03d", UsbfsTestbed::kBus, address);
    return text;
}

std::string hexOf(const std::vector<std::uint8_t>& bytes)
{
    std::string text;
    char pair[3];
    for (std::uint8_t b : bytes) {
        std::snprintf(pair, sizeof pair, "%02x", b);
        text += pair;
    }
    return text;
}

// The descriptors the kernel keeps in sysfs: the device descriptor, then the
// first configuration whole, as the model gives them.
std::vector<std::uint8_t> descriptorsOf(kernel::usb::DeviceModel& model, std::uint8_t& configuration,
                                        hostusb::ConfigurationInfo& parsed)
{
    // A standard GET_DESCRIPTOR of the given type, index 0; any handshake other than Ack counts as
    // no descriptor, so a failing model yields empty bytes rather than an error.
    auto ask = [&](std::uint8_t type, std::uint16_t length) {
        auto answer = model.control(
            SetupPacket{0x80, kernel::usb::request::GetDescriptor, static_cast<std::uint16_t>(type << 8), 0, length},
            {});
        return answer.handshake == Handshake::Ack ? answer.data : std::vector<std::uint8_t>{};
    };
    std::vector<std::uint8_t> bytes = ask(kernel::usb::descriptor::Device, 18);
    std::vector<std::uint8_t> head = ask(kernel::usb::descriptor::Configuration, 9);
    // Byte 5 of a configuration descriptor is bConfigurationValue; 0 when the model gave too few
    // bytes, which later leaves the device unconfigured.
    configuration = head.size() > 5 ? head[5] : 0;
    // Bytes 2 and 3 hold wTotalLength, little-endian: 0x20, 0x00 gives 32, so the second request
    // fetches the configuration with all its interfaces and endpoints.
    if (head.size() >= 4) {
        const std::uint16_t total = static_cast<std::uint16_t>(head[2] | (head[3] << 8));
        const std::vector<std::uint8_t> whole = ask(kernel::usb::descriptor::Configuration, total);
        bytes.insert(bytes.end(), whole.begin(), whole.end());
        hostusb::checkConfiguration(whole, &parsed);
    }
    return bytes;
}

// The device as umockdev adds it: its udev properties and the sysfs attributes libusb reads.
std::string deviceSpec(int port, int address, int configuration, const std::vector<std::uint8_t>& descriptors)
{
    auto threeDigits = [](int number) {
        char text[8];
        std::snprintf(text, sizeof text, "%03d", number);
        return std::string(text);
    };
    // substr(4) drops the leading "/sys" from the sysfs path; bConfigurationValue is left empty
    // when the device is unconfigured, which is how sysfs shows it.
    return "P: " + sysPath(port).substr(4) + "\nE: SUBSYSTEM=usb\nE: DEVTYPE=usb_device\nE: BUSNUM=" +
           threeDigits(UsbfsTestbed::kBus) + "\nE: DEVNUM=" + threeDigits(address) + "\nE: DEVNAME=" +
           devNode(address) + "\nA: busnum=" + std::to_string(UsbfsTestbed::kBus) +
           "\\n\nA: devnum=" + std::to_string(address) + "\\n\nA: devpath=" + std::to_string(port) +
           "\\n\nA: speed=12\\n\nA: bConfigurationValue=" +
           (configuration ? std::to_string(configuration) : std::string()) +
           "\\n\nH: descriptors=" + hexOf(descriptors) + "\n";
}

}  // namespace

// Every failure returns before testbed_ is set or the timer thread starts, so ready() and the
// destructor can both rely on testbed_ alone.
UsbfsTestbed::UsbfsTestbed(std::string* error) : folder_(std::make_unique<TestbedFolder>())
{
    // Checked first, before any test bed is made.
    if (!umockdevPreloadActive()) {
        if (error != nullptr)
            *error = "emulated USB nodes need libumockdev-preload.so loaded (umockdev-wrapper, or LD_PRELOAD)";
        return;
    }
    std::string why;
    testbed_ = folder_->makeTestbed(root_, why);
    if (testbed_ == nullptr) {
        if (error != nullptr)
            *error = why;
        return;
    }
    // The test bed's usbfs is its own from the start: with nothing plugged the
    // process sees no USB device node, not this computer's.
    std::error_code made;
    // Failure is ignored here; a missing folder only shows when a node is plugged.
    std::filesystem::create_directories(root_ + "/dev/bus/usb", made);
    timer_ = std::thread([this] { timerLoop(); });
}

UsbfsTestbed::~UsbfsTestbed()
{
    // Nothing was started, so there is no timer thread to join.
    if (testbed_ == nullptr)
        return;
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    // The timer thread is joined before the devices leave, so no re-enumeration can run while the
    // slots are torn down.
    timer_.join();
    {
        std::lock_guard lock(mutex_);
        for (auto& [port, slot] : slots_)
            if (slot.device)
                leaveLocked(port, slot, false);
        slots_.clear();
    }
    // Retired devices go only after the live ones have left; the test bed itself is released last.
    retired_.clear();
    g_object_unref(testbed_);
}

UsbfsTestbed::Node UsbfsTestbed::plug(std::shared_ptr<kernel::usb::DeviceModel> model, const PlugOptions& options)
{
    std::lock_guard lock(mutex_);
    if (testbed_ == nullptr)
        return {};
    int port = options.port;
    // Port 0 asks for the lowest free port; the loop stops at the first one found.
    for (int candidate = kFirstPort; port == 0 && candidate <= kLastPort; ++candidate)
        if (!slots_.count(candidate))
            port = candidate;
    // An out-of-range or occupied port gives an empty Node (port 0), the same result as a failed
    // plug.
    if (port < kFirstPort || port > kLastPort || slots_.count(port))
        return {};
    Slot& slot = slots_[port];
    slot.model = std::move(model);
    slot.options = options;
    slot.node = plugLocked(port, slot);
    const Node node = slot.node;
    // A plug that failed leaves no slot behind, so the port can be used again.
    if (node.port == 0)
        slots_.erase(port);
    return node;
}

UsbfsTestbed::Node UsbfsTestbed::plug(std::shared_ptr<kernel::usb::DeviceModel> model)
{
    return plug(std::move(model), PlugOptions{});
}

UsbfsTestbed::Node UsbfsTestbed::plugLocked(int port, Slot& slot)
{
    const int address = nextAddress_;
    // Addresses go round 2, 3, …, 127, then 2 again; a returning device therefore gets a new
    // address.
    nextAddress_ = nextAddress_ == kLastAddress ? kFirstAddress : nextAddress_ + 1;
    Node node{port, address, devNode(address)};
    // An address given out again may still have a retired device attached to its node; that device
    // is detached first so the new one can attach.
    if (auto old = retired_.find(node.devnode); old != retired_.end()) {
        umockdev_testbed_detach_ioctl(testbed_, node.devnode.c_str(), nullptr);
        retired_.erase(old);
    }

    std::uint8_t configuration = 0;
    hostusb::ConfigurationInfo parsed;
    const std::vector<std::uint8_t> descriptors = descriptorsOf(*slot.model, configuration, parsed);
    auto device = std::make_shared<EmulatedUsbDevice>(
        slot.model, root_ + node.devnode, address, parsed, slot.options.kernelDriverInterfaces,
        EmulatedUsbDevice::Callbacks{
            [this, port](int delayMs) {
                // Runs on the timer thread, not on the thread that called into the model, and
                // takes mutex_ only there.
                later(Clock::now(), [this, port, delayMs] {
                    {
                        std::lock_guard lock(mutex_);
                        auto found = slots_.find(port);
                        if (found == slots_.end() || !found->second.device)
                            return;
                        leaveLocked(port, found->second, true);
                    }
                    // The device comes back only if its port is still plugged and still empty;
                    // unplugging in the meantime erases the slot and so cancels the return.
                    later(Clock::now() + std::chrono::milliseconds(delayMs), [this, port] {
                        std::lock_guard relock(mutex_);
                        auto back = slots_.find(port);
                        if (back != slots_.end() && !back->second.device)
                            back->second.node = plugLocked(port, back->second);
                    });
                });
            },
            [this, port](int value) {
                std::lock_guard lock(mutex_);
                // An unconfigured device gets an empty attribute, matching the spec written at
                // plug time.
                umockdev_testbed_set_attribute(testbed_, sysPath(port).c_str(), "bConfigurationValue",
                                               value ? std::to_string(value).c_str() : "");
            },
            [this, port](const std::string& text) {
                // With kBus 1 and port 3 a message becomes "usb 1-3: EP not empty, refuse reset";
                // logMutex_ is separate from mutex_, so logging never waits on the slots.
                const std::string line = "usb " + std::to_string(kBus) + "-" + std::to_string(port) + ": " + text;
                std::fprintf(stderr, "emulated USB: %s\n", line.c_str());
                std::lock_guard lock(logMutex_);
                kernelLog_.push_back(line);
            }});

    GError* error = nullptr;
    if (!umockdev_testbed_attach_ioctl(testbed_, node.devnode.c_str(), device->handler(), &error)) {
        std::fprintf(stderr, "emulated USB: cannot attach %s: %s\n", node.devnode.c_str(), error->message);
        g_error_free(error);
        return {};
    }
    // The node is a FIFO this side keeps full while nothing can be reaped. It and
    // the device behind it are ready before the device is announced.
    const std::string file = root_ + node.devnode;
    std::error_code made;
    std::filesystem::create_directories(std::filesystem::path(file).parent_path(), made);
    // A file left at this path by an earlier device on the same address is replaced.
    unlink(file.c_str());
    if (mkfifo(file.c_str(), 0600) != 0) {
        std::fprintf(stderr, "emulated USB: cannot make %s: %s\n", file.c_str(), std::strerror(errno));
        return {};
    }
    std::string startError;
    // The device must be running before the mode lets a program open the node, and well before the
    // device is announced.
    if (!device->start(startError)) {
        std::fprintf(stderr, "emulated USB: %s\n", startError.c_str());
        return {};
    }
    // The device side holds the node open; the mode is the one a program meets.
    if (chmod(file.c_str(), slot.options.denyAccess ? 0000 : 0666) != 0) {
        std::fprintf(stderr, "emulated USB: cannot set the mode of %s: %s\n", file.c_str(), std::strerror(errno));
        device->leave(EmulatedUsbDevice::Leaving::Unplugged);
        return {};
    }
    // The USB core configures a device it enumerates.
    bool configured = false;
    // SET_CONFIGURATION goes straight to the model, before anything is announced; if the model
    // does not Ack, the device is announced unconfigured.
    if (configuration != 0)
        configured =
            slot.model->control(SetupPacket{0x00, kernel::usb::request::SetConfiguration, configuration, 0, 0}, {})
                .handshake == Handshake::Ack;
    const std::string spec = deviceSpec(port, address, configured ? configuration : 0, descriptors);
    // slot.device is set before the device is announced and reset again if announcing fails.
    slot.device = device;
    if (!umockdev_testbed_add_from_string(testbed_, spec.c_str(), &error)) {
        std::fprintf(stderr, "emulated USB: cannot add %s: %s\n", node.devnode.c_str(), error->message);
        g_error_free(error);
        slot.device.reset();
        device->leave(EmulatedUsbDevice::Leaving::Unplugged);
        return {};
    }
    return node;
}

void UsbfsTestbed::leaveLocked(int port, Slot& slot, bool onItsOwn)
{
    // Moving the device out leaves slot.device empty, which nodeAt and the re-plug timer read as
    // "off the bus".
    auto device = std::move(slot.device);
    device->leave(onItsOwn ? EmulatedUsbDevice::Leaving::OnItsOwn : EmulatedUsbDevice::Leaving::Unplugged);
    umockdev_testbed_uevent(testbed_, sysPath(port).c_str(), "remove");
    umockdev_testbed_remove_device(testbed_, sysPath(port).c_str());
    // Kept by node path so its ioctl handler stays attached until plugLocked reuses the address or
    // the test bed ends.
    retired_[slot.node.devnode] = device;
}

void UsbfsTestbed::unplug(int port)
{
    std::lock_guard lock(mutex_);
    auto found = slots_.find(port);
    if (found == slots_.end())
        return;
    // A slot whose device has already left, for example during a re-enumeration, is simply erased.
    if (found->second.device)
        leaveLocked(port, found->second, false);
    slots_.erase(found);
}

bool UsbfsTestbed::nodeAt(int port, Node& node) const
{
    std::lock_guard lock(mutex_);
    auto found = slots_.find(port);
    // False both for an unknown port and for a device between leaving and coming back.
    if (found == slots_.end() || !found->second.device)
        return false;
    node = found->second.node;
    return true;
}

bool UsbfsTestbed::kernelDriverHolds(int port, int interface) const
{
    std::lock_guard lock(mutex_);
    auto found = slots_.find(port);
    return found != slots_.end() && found->second.device && found->second.device->kernelDriverHolds(interface);
}

std::size_t UsbfsTestbed::urbsQueued(int port, int endpoint) const
{
    std::lock_guard lock(mutex_);
    const auto found = slots_.find(port);
    return found != slots_.end() && found->second.device ? found->second.device->urbsQueued(endpoint) : 0;
}

std::vector<std::string> UsbfsTestbed::kernelLog() const
{
    std::lock_guard lock(logMutex_);
    return kernelLog_;
}

void UsbfsTestbed::later(Clock::time_point when, std::function<void()> work)
{
    {
        std::lock_guard lock(mutex_);
        timers_.emplace(when, std::move(work));
    }
    // The notify wakes the timer loop so it can recompute its wait if this work is due sooner.
    changed_.notify_all();
}

void UsbfsTestbed::timerLoop()
{
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        // The loop treats timers_.begin() as the next work due.
        if (!timers_.empty() && timers_.begin()->first <= Clock::now()) {
            auto work = std::move(timers_.begin()->second);
            timers_.erase(timers_.begin());
            // Unlocked while the work runs, because the work takes mutex_ itself; later() may add
            // timers meanwhile.
            lock.unlock();
            work();
            lock.lock();
            continue;
        }
        // On stopping_, any timers still pending are dropped without running.
        if (timers_.empty())
            changed_.wait(lock);
        else
            changed_.wait_until(lock, timers_.begin()->first);
    }
}

}  // namespace sim
