#pragma once
// A test bed of emulated usbfs nodes and a USB host watching for the test devices.
// Each device that arrives is opened on the host's worker thread, as a device host
// opens it; the test finds what came of it, and the host's departures and messages.

#include "hostusb/Messages.h"
#include "hostusb/UsbHost.h"
#include "hostusb/UsbfsDevice.h"
#include "sim/UmockdevPreload.h"
#include "sim/UsbfsTestbed.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace hostusb_test {

constexpr hostusb::UsbId kR41{0x2E41, 0x0041};
constexpr hostusb::UsbId kIsochronousDevice{0x2E41, 0x0050};

// What a device model tells the bus: the endpoints it signalled.
class RecordingPort final : public kernel::usb::HostPort {
public:
    void endpointReady(int endpoint) override
    {
        std::lock_guard lock(mutex_);
        ++signals_[endpoint];
        changed_.notify_all();
    }
    // Waits until the endpoint was signalled since the last wait (false after 5 s).
    bool waitFor(int endpoint)
    {
        std::unique_lock lock(mutex_);
        const bool signalled =
            changed_.wait_for(lock, std::chrono::seconds(5), [&] { return signals_[endpoint] > 0; });
        signals_[endpoint] = 0;
        return signalled;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::map<int, int> signals_;
};

// What came of one arrival.
struct Opened {
    hostusb::DeviceLocation location;
    std::shared_ptr<hostusb::UsbfsDevice> device;
    hostusb::UsbfsDevice::OpenFailure failure = hostusb::UsbfsDevice::OpenFailure::None;
    std::string why;
};

class UsbfsFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(sim::umockdevPreloadActive())
            << "emulated usbfs nodes need LD_PRELOAD=libumockdev-preload.so.0 (ctest sets it)";
        testbed = std::make_unique<sim::UsbfsTestbed>(&error);
        ASSERT_TRUE(testbed->ready()) << error;
        previousSink = hostusb::setMessageSink([this](const std::string& message) {
            std::lock_guard lock(mutex);
            messages.push_back(message);
        });
        ASSERT_TRUE(host.start(error)) << error;
        ASSERT_TRUE(host.watch(
            {kR41, kIsochronousDevice},
            [this](const hostusb::FoundDevice& found) {
                Opened result{found.location, nullptr, {}, {}};
                result.device = hostusb::UsbfsDevice::open(
                    host, found, neededPipes, [this] { ++departedCallbacks; }, result.failure, result.why);
                std::lock_guard lock(mutex);
                arrivals.push_back(std::move(result));
                changed.notify_all();
            },
            [this](const hostusb::DeviceLocation& location) {
                std::lock_guard lock(mutex);
                departures.push_back(location);
                changed.notify_all();
            },
            error))
            << error;
    }

    void TearDown() override
    {
        releaseDevices();  // the devices close before the host stops
        host.stop();
        hostusb::setMessageSink(previousSink);
    }

    // Plugs a model in and waits until the host has handled its arrival.
    Opened plug(std::shared_ptr<kernel::usb::DeviceModel> model, sim::UsbfsTestbed::PlugOptions options = {})
    {
        node = testbed->plug(std::move(model), options);
        EXPECT_NE(node.port, 0);
        std::unique_lock lock(mutex);
        Opened result;
        EXPECT_TRUE(changed.wait_for(lock, std::chrono::seconds(10), [&] {
            for (const Opened& entry : arrivals)
                if (entry.location.address == node.address) {
                    result = entry;
                    return true;
                }
            return false;
        })) << "no arrival for " << node.devnode;
        return result;
    }

    // Plugs a model in, expects it opened, and attaches it to a recording port.
    std::shared_ptr<hostusb::UsbfsDevice> plugAndAttach(std::shared_ptr<kernel::usb::DeviceModel> model,
                                                        sim::UsbfsTestbed::PlugOptions options = {})
    {
        Opened opened = plug(std::move(model), options);
        EXPECT_TRUE(opened.device) << opened.why;
        if (opened.device)
            opened.device->attached(port);
        return opened.device;
    }

    // Drops the references the arrivals hold, outside the lock (a device that is
    // released may say something).
    void releaseDevices()
    {
        std::vector<Opened> last;
        {
            std::lock_guard lock(mutex);
            last.swap(arrivals);
        }
    }

    // Plugs a model in, opens and attaches it, and sets its configuration 1.
    std::shared_ptr<hostusb::UsbfsDevice> plugConfigured(std::shared_ptr<kernel::usb::DeviceModel> model,
                                                         sim::UsbfsTestbed::PlugOptions options = {})
    {
        auto device = plugAndAttach(std::move(model), options);
        if (device)
            EXPECT_EQ(device->control(kernel::usb::SetupPacket{0x00, 9, 1, 0, 0}, {}).handshake,
                      kernel::usb::Handshake::Ack);
        return device;
    }

    bool waitForDeparture(int address)
    {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(10), [&] {
            for (const auto& location : departures)
                if (location.address == address)
                    return true;
            return false;
        });
    }

    std::string allMessages()
    {
        std::lock_guard lock(mutex);
        std::string text;
        for (const auto& message : messages)
            text += message + "\n";
        return text;
    }

    std::unique_ptr<sim::UsbfsTestbed> testbed;
    std::vector<hostusb::NeededPipe> neededPipes;  // what a device must have to be opened
    hostusb::UsbHost host;
    RecordingPort port;
    sim::UsbfsTestbed::Node node;
    std::string error;
    std::atomic<int> departedCallbacks{0};

    std::mutex mutex;
    std::condition_variable changed;
    std::vector<Opened> arrivals;
    std::vector<hostusb::DeviceLocation> departures;
    std::vector<std::string> messages;
    hostusb::MessageSink previousSink;
};

}  // namespace hostusb_test
