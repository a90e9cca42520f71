/*
 * Runs libusb for the library on two threads: an event thread that lets libusb handle events in
 * short waits, and a work thread that runs posted jobs and device releases one at a time, releases
 * first. Hot-plug events, or a single scan where hot-plug is missing, become posted jobs that call
 * watch's callbacks on the work thread. stop tears everything down in a set order: callbacks
 * deregistered, the work queue drained, kept devices awaited until a deadline, then the event
 * thread stopped and the context freed. mutex_ and changed_ guard and signal the queues, counts
 * and flags that these share.
 */
#include "hostusb/UsbHost.h"

#include <cstdio>
#include <algorithm>
#include <filesystem>
#include <libusb.h>
#include <memory>

#include "hostusb/Messages.h"

namespace hostusb {

std::string DeviceLocation::node() const
{
    char text[32];
    // The bus and address as three zero-padded digits each, e.g. bus 1, address 4 gives
    // /dev/bus/usb/001/004.
    std::snprintf(text, sizeof text, "/dev/bus/usb/%03d/%03d", bus, address);
    return text;
}

std::string DeviceLocation::text() const
{
    return "bus " + std::to_string(bus) + " address " + std::to_string(address);
}

DeviceLocation locationOf(libusb_device* device)
{
    DeviceLocation location;
    location.bus = libusb_get_bus_number(device);
    location.address = libusb_get_device_address(device);
    std::uint8_t ports[8];
    // The port path from the root, joined with dots, e.g. 1.4.2; a negative result from libusb
    // leaves it empty.
    const int depth = libusb_get_port_numbers(device, ports, sizeof ports);
    for (int i = 0; i < depth; ++i)
        location.ports += (i ? "." : "") + std::to_string(ports[i]);
    return location;
}

bool usbDeviceNodesPresent()
{
    namespace fs = std::filesystem;
    std::error_code error;
    // The error_code forms report failures instead of throwing, so a missing or unreadable
    // /dev/bus/usb counts as no nodes.
    for (const fs::directory_entry& bus : fs::directory_iterator("/dev/bus/usb", error)) {
        std::error_code inside;
        // True as soon as any bus directory has at least one entry.
        if (bus.is_directory(inside) && fs::directory_iterator(bus.path(), inside) != fs::directory_iterator())
            return true;
    }
    return false;
}

UsbHost::UsbHost() = default;

UsbHost::~UsbHost()
{
    stop();
}

bool UsbHost::start(std::string& error)
{
    // Already started: there is nothing to do.
    if (context_ != nullptr)
        return true;
    const int status = libusb_init(&context_);
    if (status != 0) {
        context_ = nullptr;
        error = std::string("cannot open the USB library: ") + libusb_strerror(status);
        return false;
    }
    // Reset so that a host stopped before can start again.
    stopping_ = false;
    eventsStopping_ = false;
    stopDeadline_.reset();
    eventThread_ = std::thread([this] { eventLoop(); });
    workThread_ = std::thread([this] { workLoop(); });
    return true;
}

void UsbHost::beginStop()
{
    std::lock_guard lock(mutex_);
    // Only the first call sets it, so every wait during one shutdown ends by the same time.
    if (!stopDeadline_)
        stopDeadline_ = std::chrono::steady_clock::now() + kKeptLimit;
}

std::chrono::steady_clock::time_point UsbHost::endBy(std::chrono::steady_clock::time_point wanted) const
{
    std::lock_guard lock(mutex_);
    // Waits elsewhere cap their limit with this: before beginStop it is the time wanted, after it
    // the earlier of the two.
    return stopDeadline_ ? std::min(wanted, *stopDeadline_) : wanted;
}

void UsbHost::stop()
{
    if (context_ == nullptr)
        return;
    // The deadline is set first, so waits inside jobs still running on the work thread are bounded
    // too.
    beginStop();
    // Deregistered first, so hot-plug events stop turning into new jobs.
    for (int handle : callbacks_)
        libusb_hotplug_deregister_callback(context_, handle);
    callbacks_.clear();
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    // The work thread runs everything queued, releases included, then returns.
    workThread_.join();
    {
        std::lock_guard lock(mutex_);
        work_.clear();  // posted while stopping: dropped
    }
    // Devices kept for transfers still in the kernel are released as those end,
    // which needs the event thread.
    runReleases(true);
    {
        std::lock_guard lock(mutex_);
        eventsStopping_ = true;
    }
    // Wakes the event thread from its libusb wait so it sees the flag without waiting out the 200
    // ms.
    libusb_interrupt_event_handler(context_);
    eventThread_.join();
    runReleases(false);  // those whose last transfer ended meanwhile
    libusb_exit(context_);
    context_ = nullptr;
}

void UsbHost::runReleases(bool waitForKept)
{
    std::unique_lock lock(mutex_);
    // Without beginStop the deadline is now, so the wait below gives up at once.
    const auto deadline = stopDeadline_.value_or(std::chrono::steady_clock::now());
    for (;;) {
        while (!releases_.empty()) {
            auto release = std::move(releases_.front());
            releases_.pop_front();
            // Each release runs without the lock, since it may delete a device and call into
            // libusb.
            lock.unlock();
            release();
            release = nullptr;
            lock.lock();
            // Each release stands for one count taken by keepUntilReleased.
            --kept_;
        }
        // Returns when not waiting, when no kept device is left, or when the deadline passes with
        // nothing queued.
        if (!waitForKept || kept_ == 0 ||
            !changed_.wait_until(lock, deadline, [&] { return !releases_.empty(); }))
            return;
    }
}

// Counts a device that will queue its release later, when its last transfer ends; runReleases
// waits on this count.
void UsbHost::keepUntilReleased()
{
    std::lock_guard lock(mutex_);
    ++kept_;
}

void UsbHost::released(std::function<void()> release)
{
    {
        std::lock_guard lock(mutex_);
        releases_.push_back(std::move(release));
    }
    changed_.notify_all();
}

void UsbHost::eventLoop()
{
    for (;;) {
        {
            std::lock_guard lock(mutex_);
            if (eventsStopping_)
                return;
        }
        // Each wait lasts at most 200 ms, so eventsStopping_ is checked at least that often.
        timeval wait{0, 200 * 1000};
        libusb_handle_events_timeout_completed(context_, &wait, nullptr);
    }
}

void UsbHost::workLoop()
{
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [&] { return stopping_ || !work_.empty() || !releases_.empty(); });
        // Releases go ahead of work, so a device whose last transfer ended is deleted before later
        // jobs run.
        const bool release = !releases_.empty();
        if (!release && work_.empty())
            return;  // stopping, and everything queued has run
        std::deque<std::function<void()>>& queue = release ? releases_ : work_;
        auto work = std::move(queue.front());
        queue.pop_front();
        lock.unlock();
        work();
        work = nullptr;  // what it holds goes before the next runs
        lock.lock();
        // This job was a release, matching one keepUntilReleased.
        if (release)
            --kept_;
    }
}

void UsbHost::post(std::function<void()> work)
{
    {
        std::lock_guard lock(mutex_);
        work_.push_back(std::move(work));
    }
    changed_.notify_all();
}

// Returns once every job posted before it has run, since the queue runs in order; called on the
// work thread, it would wait for itself.
void UsbHost::flush()
{
    std::mutex doneMutex;
    std::condition_variable doneChanged;
    bool done = false;
    post([&] {
        std::lock_guard lock(doneMutex);
        done = true;
        doneChanged.notify_all();
    });
    std::unique_lock lock(doneMutex);
    doneChanged.wait(lock, [&] { return done; });
}

int UsbHost::hotplugCallback(libusb_context*, libusb_device* device, int event, void* self)
{
    // self is the UsbHost given at registration.
    auto& host = *static_cast<UsbHost*>(self);
    const DeviceLocation location = locationOf(device);
    if (event == LIBUSB_HOTPLUG_EVENT_DEVICE_ARRIVED) {
        libusb_device_descriptor descriptor{};
        libusb_get_device_descriptor(device, &descriptor);
        // The reference is given back when the work has run, or is dropped unrun.
        std::shared_ptr<libusb_device> held(libusb_ref_device(device), libusb_unref_device);
        FoundDevice found{location, UsbId{descriptor.idVendor, descriptor.idProduct}, device};
        // found carries the raw device pointer; held, captured alongside it, keeps that device
        // referenced while the job waits.
        host.post([&host, found, held] { host.arrived_(found); });
    } else {
        // A departure carries only the location.
        host.post([&host, location] { host.departed_(location); });
    }
    return 0;  // stay registered
}

bool UsbHost::watch(std::vector<UsbId> ids, std::function<void(const FoundDevice&)> arrived,
                    std::function<void(const DeviceLocation&)> departed, std::string& error)
{
    // Starts the host first when needed.
    if (context_ == nullptr && !start(error))
        return false;
    // Stored before registering, because with LIBUSB_HOTPLUG_ENUMERATE libusb reports devices
    // already present during registration itself.
    ids_ = std::move(ids);
    arrived_ = std::move(arrived);
    departed_ = std::move(departed);
    // Without hot-plug, the devices present are scanned once and later arrivals are not seen.
    if (libusb_has_capability(LIBUSB_CAP_HAS_HOTPLUG) == 0) {
        report("USB hot-plug is not available: only the devices present now are used");
        libusb_device** list = nullptr;
        // A negative count is an error: the loop does nothing and there is no list to free.
        const ssize_t count = libusb_get_device_list(context_, &list);
        for (ssize_t i = 0; i < count; ++i) {
            libusb_device_descriptor descriptor{};
            if (libusb_get_device_descriptor(list[i], &descriptor) != 0)
                continue;
            for (const UsbId& id : ids_)
                if (id == UsbId{descriptor.idVendor, descriptor.idProduct})
                    hotplugCallback(context_, list[i], LIBUSB_HOTPLUG_EVENT_DEVICE_ARRIVED, this);
        }
        if (count >= 0)
            libusb_free_device_list(list, 1);
        return true;
    }
    // One registration per id; after a failure, those already registered stay in callbacks_ and
    // stop removes them.
    for (const UsbId& id : ids_) {
        libusb_hotplug_callback_handle handle = 0;
        const int status = libusb_hotplug_register_callback(
            context_,
            static_cast<libusb_hotplug_event>(LIBUSB_HOTPLUG_EVENT_DEVICE_ARRIVED | LIBUSB_HOTPLUG_EVENT_DEVICE_LEFT),
            LIBUSB_HOTPLUG_ENUMERATE, id.vendor, id.product, LIBUSB_HOTPLUG_MATCH_ANY,
            [](libusb_context* c, libusb_device* d, libusb_hotplug_event e, void* self) {
                return hotplugCallback(c, d, e, self);
            },
            this, &handle);
        if (status != 0) {
            error = "cannot watch for USB devices " + usbIdText(id) + ": " + libusb_strerror(status);
            return false;
        }
        callbacks_.push_back(handle);
    }
    return true;
}

}  // namespace hostusb
