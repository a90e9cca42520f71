// A program's usbfs requests on an emulated node, made directly as libusb makes
// them: what it reaps when the device leaves with URBs queued, what an endpoint
// reset under a queued URB does, and that a device slow to answer holds only its
// own node. The device is the simulated R41 echoing OUT 0x01 on IN 0x81.

#include "sim/LoopbackFunction.h"
#include "sim/SimulatedR41.h"
#include "sim/UmockdevPreload.h"
#include "sim/UsbfsTestbed.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <deque>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <string.h>
#include <linux/usbdevice_fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;

class EmulatedNode : public ::testing::Test {
protected:
    struct Urb {
        std::string buffer;
        usbdevfs_urb header{};  // last: a URB may carry isochronous packets after it
    };

    void SetUp() override
    {
        ASSERT_TRUE(sim::umockdevPreloadActive()) << "needs LD_PRELOAD=libumockdev-preload.so.0 (ctest sets it)";
        std::string error;
        testbed = std::make_unique<sim::UsbfsTestbed>(&error);
        ASSERT_TRUE(testbed->ready()) << error;
        node = testbed->plug(std::make_shared<sim::SimulatedR41>(std::make_shared<sim::LoopbackFunction>()));
        ASSERT_NE(node.port, 0);
        fd = open(node.devnode.c_str(), O_RDWR | O_CLOEXEC);
        ASSERT_GE(fd, 0) << node.devnode;
        unsigned interface = 0;
        ASSERT_EQ(ioctl(fd, USBDEVFS_CLAIMINTERFACE, &interface), 0);
    }
    void TearDown() override
    {
        if (fd >= 0)
            close(fd);
    }

    // A bulk URB on the endpoint: `data` to send, or room for `length` bytes.
    Urb& submit(int endpoint, std::string data, std::size_t length = 0)
    {
        Urb& urb = urbs.emplace_back();
        urb.buffer = data.empty() ? std::string(length, '\0') : std::move(data);
        urb.header.type = USBDEVFS_URB_TYPE_BULK;
        urb.header.endpoint = static_cast<unsigned char>(endpoint);
        urb.header.buffer = urb.buffer.data();
        urb.header.buffer_length = static_cast<int>(urb.buffer.size());
        const int submitted = ioctl(fd, USBDEVFS_SUBMITURB, &urb.header);
        const int error = errno;   // read before the assertion formats anything
        EXPECT_EQ(submitted, 0) << strerror(error);
        return urb;
    }
    // The next URB given back, waiting for it a while; null (with errno) when none.
    usbdevfs_urb* reap(std::chrono::milliseconds patience = 2s)
    {
        const auto deadline = std::chrono::steady_clock::now() + patience;
        for (;;) {
            void* urb = nullptr;
            if (ioctl(fd, USBDEVFS_REAPURBNDELAY, &urb) == 0)
                return static_cast<usbdevfs_urb*>(urb);
            if (errno != EAGAIN || std::chrono::steady_clock::now() >= deadline)
                return nullptr;
            std::this_thread::sleep_for(5ms);
        }
    }
    static std::string dataOf(const Urb& urb) { return urb.buffer.substr(0, urb.header.actual_length); }

    std::unique_ptr<sim::UsbfsTestbed> testbed;
    sim::UsbfsTestbed::Node node;
    int fd = -1;
    std::deque<Urb> urbs;  // where the node writes back
};

// Another device that answers SET_CONFIGURATION only after 1.5 s (one slow to
// start) keeps its own program waiting, and no other: meanwhile this node echoes.
TEST_F(EmulatedNode, ADeviceSlowToAnswerAStandardRequestHoldsOnlyItsOwnNode)
{
    sim::R41UsbOptions slowToStart;
    slowToStart.configureDelayMs = 1500;
    const sim::UsbfsTestbed::Node slow =
        testbed->plug(std::make_shared<sim::SimulatedR41>(std::make_shared<sim::LoopbackFunction>(), slowToStart));
    ASSERT_NE(slow.port, 0);
    const int slowFd = open(slow.devnode.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(slowFd, 0) << slow.devnode;
    auto configuring = std::async(std::launch::async, [slowFd] {
        unsigned configuration = 1;
        return ioctl(slowFd, USBDEVFS_SETCONFIGURATION, &configuration);
    });
    std::this_thread::sleep_for(100ms);  // the request is at the slow device

    submit(0x01, "ping");
    Urb& in = submit(0x81, {}, 64);
    for (int i = 0; i < 2; ++i) {  // the OUT and the IN URB
        usbdevfs_urb* urb = reap();
        ASSERT_NE(urb, nullptr);
        EXPECT_EQ(urb->status, 0);
    }
    EXPECT_EQ(dataOf(in), "ping");
    EXPECT_EQ(configuring.wait_for(0s), std::future_status::timeout) << "the slow device answered first";
    EXPECT_EQ(configuring.get(), 0);
    close(slowFd);
}

// As a pulled cable shows on a real bus: the URB at the device on each endpoint
// fails with a transmission error, then the USB core shuts down those queued
// behind it, and every request after fails with ENODEV.
TEST_F(EmulatedNode, ADepartureFailsTheUrbsAtTheDeviceThenThoseBehindThenEverything)
{
    Urb& first = submit(0x81, {}, 4096);
    Urb& behind = submit(0x81, {}, 4096);
    Urb& other = submit(0x82, {}, 4096);
    testbed->unplug(node.port);

    std::vector<std::pair<usbdevfs_urb*, int>> reaped;
    while (usbdevfs_urb* urb = reap(0ms))
        reaped.emplace_back(urb, urb->status);
    const int reapError = errno;   // of the reap that found none, before anything else can change it
    const std::vector<std::pair<usbdevfs_urb*, int>> expected = {
        {&first.header, -EPROTO}, {&other.header, -EPROTO}, {&behind.header, -ESHUTDOWN}};
    EXPECT_EQ(reaped, expected);
    EXPECT_EQ(reapError, ENODEV);
    usbdevfs_urb late{};
    late.type = USBDEVFS_URB_TYPE_BULK;
    late.endpoint = 0x81;
    const int submitted = ioctl(fd, USBDEVFS_SUBMITURB, &late);
    const int submitError = errno;
    EXPECT_EQ(submitted, -1);
    EXPECT_EQ(submitError, ENODEV);
}

struct ClearHaltCase {
    const char* name;
    bool urbQueued;           // an IN URB waits on the endpoint during CLEAR_HALT
    std::size_t kernelLines;  // what the kernel logs
    std::size_t lost;         // bytes of the next IN data that never arrive
};

class ClearHalt : public EmulatedNode, public ::testing::WithParamInterface<ClearHaltCase> {};

// A host controller refuses to reset an endpoint that is not empty; the device has
// reset its data toggle, the host has not, and the next packet (64 bytes here) is
// taken for a repeat and dropped.
TEST_P(ClearHalt, UnderAQueuedUrbIsWarnedAndLosesTheNextPacket)
{
    const ClearHaltCase& c = GetParam();
    Urb* waiting = c.urbQueued ? &submit(0x81, {}, 4096) : nullptr;
    unsigned endpoint = 0x81;
    EXPECT_EQ(ioctl(fd, USBDEVFS_CLEAR_HALT, &endpoint), 0);
    const std::vector<std::string> log = testbed->kernelLog();
    ASSERT_EQ(log.size(), c.kernelLines);
    if (c.kernelLines > 0) {
        EXPECT_NE(log[0].find("called USBDEVFS_CLEAR_HALT for active endpoint 0x81"), std::string::npos) << log[0];
        EXPECT_EQ(log[1], "usb 1-" + std::to_string(node.port) + ": EP not empty, refuse reset");
    }

    std::string sent;
    for (int i = 0; i < 100; ++i)
        sent.push_back(static_cast<char>('0' + i % 10));
    submit(0x01, sent);
    Urb& in = waiting != nullptr ? *waiting : submit(0x81, {}, 4096);
    for (int i = 0; i < 2; ++i) {  // the OUT and the IN URB
        usbdevfs_urb* urb = reap();
        const int error = errno;
        ASSERT_NE(urb, nullptr) << strerror(error);
        EXPECT_EQ(urb->status, 0);
    }
    EXPECT_EQ(dataOf(in), sent.substr(c.lost));
}

INSTANTIATE_TEST_SUITE_P(EmulatedNodes, ClearHalt,
                         ::testing::Values(ClearHaltCase{"OnAnEmptyEndpoint", false, 0, 0},
                                           ClearHaltCase{"UnderAQueuedUrb", true, 2, 64}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
