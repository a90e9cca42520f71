// The USB binder in this process, on emulated usbfs nodes: the kernel stand-in with
// the driver, the device rack and the USB host as the device host has them, and
// libusb's reports of arrivals as they come.
#include <gtest/gtest.h>

#include <libusb.h>
#include <memory>
#include <string>
#include <vector>

#include "devhost/DeviceRack.h"
#include "devhost/InstrumentFactory.h"
#include "devhost/UnservedDevices.h"
#include "devhost/UsbBinder.h"
#include "hostusb/UsbHost.h"
#include "kernel/Machine.h"
#include "sim/LoopbackFunction.h"
#include "sim/SimulatedR41.h"
#include "sim/UmockdevPreload.h"
#include "sim/UsbfsTestbed.h"
#include "testing/TestEnvironment.h"

namespace {

constexpr hostusb::UsbId kR41{sim::SimulatedR41::kVendorId, sim::SimulatedR41::kProductId};

std::shared_ptr<sim::SimulatedR41> loopbackR41()
{
    return std::make_shared<sim::SimulatedR41>(std::make_shared<sim::LoopbackFunction>());
}

class UsbBinderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(sim::umockdevPreloadActive())
            << "emulated usbfs nodes need LD_PRELOAD=libumockdev-preload.so.0 (ctest sets it)";
        testbed = std::make_unique<sim::UsbfsTestbed>(&error);  // before libusb
        ASSERT_TRUE(testbed->ready()) << error;
        const auto driver = testing_support::TestEnvironment::buildDir() / "lib" / "libsarnic.so";
        ASSERT_TRUE(NT_SUCCESS(machine.loadDriver(driver.string()))) << driver;
        ASSERT_TRUE(host.start(error)) << error;
    }

    void TearDown() override
    {
        machine.shutdown();
        host.stop();
    }

    // What libusb knows of the device at the address, as its watch reports it.
    template <typename Use>
    void withFound(int address, Use use)
    {
        libusb_device** list = nullptr;
        const ssize_t count = libusb_get_device_list(host.context(), &list);
        for (ssize_t i = 0; i < count; ++i) {
            const hostusb::DeviceLocation location = hostusb::locationOf(list[i]);
            if (location.address == address)
                use(hostusb::FoundDevice{location, kR41, list[i]});
        }
        if (count >= 0)
            libusb_free_device_list(list, 1);
    }

    // The instruments on the bus, by their USB address.
    std::vector<int> addresses()
    {
        std::vector<int> found;
        for (const devhost::DeviceRack::Plugged& entry : rack.list())
            found.push_back(entry.usb ? entry.usb->address : -1);
        return found;
    }

    std::unique_ptr<sim::UsbfsTestbed> testbed;
    std::string error;
    kernel::Machine machine;
    devhost::InstrumentFactory factory;
    devhost::DeviceRack rack{machine, factory};
    devhost::UnservedDevices unserved;
    hostusb::UsbHost host;
    devhost::UsbBinder binder{rack, unserved, host};
};

// libusb may report a device that is present when the watch starts twice: the
// instrument is opened once and stays served, not listed as a device not served.
TEST_F(UsbBinderTest, AnInstrumentReportedTwiceIsOpenedOnce)
{
    // Plugged after libusb started and before the watch: libusb reports it as the
    // watch starts, and again for the arrival it saw before.
    const sim::UsbfsTestbed::Node node = testbed->plug(loopbackR41());
    ASSERT_TRUE(binder.start({kR41}, error)) << error;
    ASSERT_EQ(addresses(), std::vector<int>{node.address});

    withFound(node.address, [&](const hostusb::FoundDevice& found) {
        host.post([&] { binder.arrived(found); });
        host.flush();
    });
    EXPECT_EQ(addresses(), std::vector<int>{node.address});
    EXPECT_TRUE(unserved.entries().empty()) << unserved.entries().front().text();
}

}  // namespace
