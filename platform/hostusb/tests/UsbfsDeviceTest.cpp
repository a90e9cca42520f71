// A device model over usbfs (libusb) against emulated device nodes whose device side
// is the simulated R41 (echoing what it receives) or a test device.

#include "UsbfsFixture.h"

#include "IsochronousDevice.h"
#include "sim/LoopbackFunction.h"
#include "sim/SimulatedR41.h"

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace hostusb_test {
namespace {

using kernel::usb::Handshake;
using kernel::usb::SetupPacket;

constexpr int kOut0 = 0x01;
constexpr int kIn1 = 0x81;

std::shared_ptr<sim::SimulatedR41> echoingR41(std::optional<std::string> serial = std::string("R41-00007"))
{
    sim::R41UsbOptions options;
    options.serialNumber = std::move(serial);
    return std::make_shared<sim::SimulatedR41>(std::make_shared<sim::LoopbackFunction>(), options);
}

std::vector<std::uint8_t> bytes(std::string_view text)
{
    return {text.begin(), text.end()};
}

Handshake configure(hostusb::UsbfsDevice& device)
{
    return device.control(SetupPacket{0x00, 9, 1, 0, 0}, {}).handshake;
}

// Sends on an OUT endpoint as the bus does: asks, waits for the signal, asks again.
Handshake sendOut(hostusb::UsbfsDevice& device, RecordingPort& port, int endpoint, const std::vector<std::uint8_t>& data)
{
    auto answer = device.bulkOut(endpoint, data);
    while (answer.handshake == Handshake::Nak) {
        if (!port.waitFor(endpoint))
            return Handshake::Nak;
        answer = device.bulkOut(endpoint, data);
    }
    return answer.handshake;
}

kernel::usb::Answer receiveIn(hostusb::UsbfsDevice& device, RecordingPort& port, int endpoint, std::size_t length)
{
    auto answer = device.bulkIn(endpoint, length);
    while (answer.handshake == Handshake::Nak) {
        if (!port.waitFor(endpoint))
            return answer;
        answer = device.bulkIn(endpoint, length);
    }
    return answer;
}

using UsbfsDeviceTest = UsbfsFixture;

TEST_F(UsbfsDeviceTest, DescriptorsAndSerialNumberAreTheDevicesAndConfigurationClaimsItsInterface)
{
    auto r41 = echoingR41();
    auto device = plugAndAttach(r41);
    ASSERT_TRUE(device);
    EXPECT_EQ(device->serialNumber(), "R41-00007");
    EXPECT_EQ(device->location().bus, 1);
    EXPECT_EQ(device->location().address, node.address);
    EXPECT_EQ(device->location().ports, std::to_string(node.port));

    const auto descriptor = device->control(SetupPacket{0x80, 6, 0x0100, 0, 18}, {});
    EXPECT_EQ(descriptor.data, r41->deviceDescriptor());
    const auto configuration = device->control(SetupPacket{0x80, 6, 0x0200, 0, 255}, {});
    EXPECT_EQ(configuration.data, r41->configurationDescriptor());
    const auto head = device->control(SetupPacket{0x80, 6, 0x0200, 0, 9}, {});
    EXPECT_EQ(head.data.size(), 9u);

    EXPECT_EQ(configure(*device), Handshake::Ack);
    // A vendor request goes through to the device with its data stage.
    const auto vendor = device->control(SetupPacket{0xC0, 0x21, 0x1234, 0, 8}, {});
    ASSERT_EQ(vendor.handshake, Handshake::Ack);
    EXPECT_EQ(vendor.data, (std::vector<std::uint8_t>{0x21, 0x34, 0x12, 0x41}));
    EXPECT_EQ(device->control(SetupPacket{0x40, 0x22, 1, 0, 3}, bytes("abc")).handshake, Handshake::Ack);
    // The simulated R41 has no alternate setting 1.
    EXPECT_EQ(device->control(SetupPacket{0x01, 11, 1, 0, 0}, {}).handshake, Handshake::Stall);
}

TEST_F(UsbfsDeviceTest, BulkTransfersCarryBytesBothWaysAndInDataWaitsForTheBus)
{
    auto device = plugAndAttach(echoingR41());
    ASSERT_TRUE(device);
    ASSERT_EQ(configure(*device), Handshake::Ack);

    // Nothing to read yet: the IN transfer stays outstanding.
    EXPECT_EQ(device->bulkIn(kIn1, 4096).handshake, Handshake::Nak);
    EXPECT_EQ(sendOut(*device, port, kOut0, bytes("enquire\r")), Handshake::Ack);
    EXPECT_EQ(sendOut(*device, port, kOut0, bytes("more")), Handshake::Ack);
    std::string received;
    while (received.size() < 12) {
        const auto answer = receiveIn(*device, port, kIn1, 5);
        ASSERT_EQ(answer.handshake, Handshake::Ack);
        ASSERT_LE(answer.data.size(), 5u);  // never more than the bus asked for
        received.append(answer.data.begin(), answer.data.end());
    }
    EXPECT_EQ(received, "enquire\rmore");
}

TEST_F(UsbfsDeviceTest, AStallIsAnsweredUntilTheHaltIsCleared)
{
    auto r41 = echoingR41();
    auto device = plugAndAttach(r41);
    ASSERT_TRUE(device);
    ASSERT_EQ(configure(*device), Handshake::Ack);

    r41->stallEndpoint(0);
    EXPECT_EQ(sendOut(*device, port, kOut0, bytes("x")), Handshake::Stall);
    r41->stallEndpoint(1);
    EXPECT_EQ(receiveIn(*device, port, kIn1, 64).handshake, Handshake::Stall);
    EXPECT_EQ(device->bulkIn(kIn1, 64).handshake, Handshake::Stall);  // until cleared

    device->resetEndpoint(kOut0);  // the pipe reset clears the halt
    EXPECT_EQ(device->control(SetupPacket{0x02, 1, 0, kIn1, 0}, {}).handshake, Handshake::Ack);
    EXPECT_EQ(sendOut(*device, port, kOut0, bytes("again")), Handshake::Ack);
    EXPECT_EQ(receiveIn(*device, port, kIn1, 64).data, bytes("again"));
}

TEST_F(UsbfsDeviceTest, AnOutTransferTheBusGaveUpIsNotReportedForTheNext)
{
    auto r41 = echoingR41();
    auto device = plugAndAttach(r41);
    ASSERT_TRUE(device);
    ASSERT_EQ(configure(*device), Handshake::Ack);
    r41->setDelays(0, 300);  // the device takes OUT data late

    EXPECT_EQ(device->bulkOut(kOut0, bytes("first")).handshake, Handshake::Nak);
    device->transferCancelled(kOut0);
    EXPECT_EQ(sendOut(*device, port, kOut0, bytes("second")), Handshake::Ack);
    // The second transfer's own result: it went out after the first.
    std::string received;
    while (received.find("second") == std::string::npos) {
        const auto answer = receiveIn(*device, port, kIn1, 64);
        ASSERT_EQ(answer.handshake, Handshake::Ack);
        received.append(answer.data.begin(), answer.data.end());
    }
    EXPECT_TRUE(received == "second" || received == "firstsecond") << received;
}

TEST_F(UsbfsDeviceTest, AKernelDriverHoldingTheInterfaceIsDetachedAndGivenBack)
{
    sim::UsbfsTestbed::PlugOptions options;
    options.kernelDriverInterfaces = {0};
    auto device = plugAndAttach(echoingR41(), options);
    ASSERT_TRUE(device);
    const int port = node.port;
    EXPECT_TRUE(testbed->kernelDriverHolds(port, 0));
    ASSERT_EQ(configure(*device), Handshake::Ack);
    EXPECT_FALSE(testbed->kernelDriverHolds(port, 0));
    EXPECT_EQ(sendOut(*device, this->port, kOut0, bytes("mine")), Handshake::Ack);

    device->detached();
    device.reset();
    {
        std::lock_guard lock(mutex);
        arrivals.clear();  // the last reference: the device is released
    }
    EXPECT_TRUE(testbed->kernelDriverHolds(port, 0));
}

TEST_F(UsbfsDeviceTest, IsochronousPacketsKeepTheirStatusAndLength)
{
    auto isochronous = std::make_shared<kernel_test::IsochronousDevice>();
    isochronous->setLostPackets({1});
    auto device = plugAndAttach(isochronous);
    ASSERT_TRUE(device);
    ASSERT_EQ(configure(*device), Handshake::Ack);

    isochronous->setInPacketBytes(10);
    const auto in = device->isochIn(kernel_test::IsochronousDevice::kIsochIn, {16, 16, 16});
    ASSERT_EQ(in.size(), 3u);
    EXPECT_EQ(in[0].handshake, Handshake::Ack);
    EXPECT_EQ(in[0].data, std::vector<std::uint8_t>(10, 0));
    EXPECT_EQ(in[1].handshake, Handshake::Error);
    EXPECT_EQ(in[2].handshake, Handshake::Ack);
    EXPECT_EQ(in[2].data, std::vector<std::uint8_t>(10, 2));

    isochronous->setLostPackets({});
    const std::vector<std::uint8_t> a(16, 0xAA), b(5, 0xBB);
    const auto out = device->isochOut(kernel_test::IsochronousDevice::kIsochOut, {a, b});
    EXPECT_EQ(out, (std::vector<Handshake>{Handshake::Ack, Handshake::Ack}));
    EXPECT_EQ(isochronous->received(), (std::vector<std::vector<std::uint8_t>>{a, b}));
}

TEST_F(UsbfsDeviceTest, ADeviceThatLeavesIsReportedOnceAndNothingWaits)
{
    auto device = plugAndAttach(echoingR41());
    ASSERT_TRUE(device);
    ASSERT_EQ(configure(*device), Handshake::Ack);
    EXPECT_EQ(device->bulkIn(kIn1, 64).handshake, Handshake::Nak);

    const int address = node.address;
    testbed->unplug(node.port);
    EXPECT_TRUE(port.waitFor(kIn1));  // the outstanding transfer ended
    EXPECT_EQ(device->bulkIn(kIn1, 64).handshake, Handshake::Error);
    EXPECT_EQ(device->bulkOut(kOut0, bytes("x")).handshake, Handshake::Error);
    EXPECT_EQ(device->control(SetupPacket{0x80, 6, 0x0100, 0, 18}, {}).handshake, Handshake::Error);
    EXPECT_TRUE(waitForDeparture(address));
    host.flush();
    EXPECT_EQ(departedCallbacks.load(), 1);
    device->detached();  // ends at once
}

TEST_F(UsbfsDeviceTest, HotPlugReportsEachArrivalAndDepartureWithItsAddress)
{
    auto r41 = echoingR41();
    const Opened first = plug(r41);
    ASSERT_TRUE(first.device) << first.why;
    const int port = node.port;
    const int firstAddress = node.address;
    testbed->unplug(port);
    EXPECT_TRUE(waitForDeparture(firstAddress));

    const Opened second = plug(r41, sim::UsbfsTestbed::PlugOptions{port, false, {}});
    ASSERT_TRUE(second.device) << second.why;
    EXPECT_NE(node.address, firstAddress);  // a new address, the same port
    EXPECT_EQ(second.location.ports, first.location.ports);
    std::lock_guard lock(mutex);
    EXPECT_EQ(departures.size(), 1u);
}

TEST_F(UsbfsDeviceTest, ADeviceWithoutASerialNumberHasNone)
{
    auto device = plugAndAttach(echoingR41(std::nullopt));
    ASSERT_TRUE(device);
    EXPECT_FALSE(device->serialNumber().has_value());
}

// Runs on the host's worker thread without the capability that lets root open any
// file, so that a node's mode applies as it does to an ordinary user.
class WithoutFileAccessOverride {
public:
    explicit WithoutFileAccessOverride(hostusb::UsbHost& host) : host_(host)
    {
        if (geteuid() == 0)
            host_.post([this] { saved_ = setEffective(false); });
    }
    ~WithoutFileAccessOverride()
    {
        if (geteuid() == 0)
            host_.post([] { setEffective(true); });
        host_.flush();
    }

private:
    static bool setEffective(bool on)
    {
        __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
        __user_cap_data_struct data[2]{};
        if (syscall(SYS_capget, &header, data) != 0)
            return false;
        const unsigned mask = (1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH);
        data[0].effective = on ? data[0].effective | (data[0].permitted & mask) : data[0].effective & ~mask;
        return syscall(SYS_capset, &header, data) == 0;
    }

    hostusb::UsbHost& host_;
    bool saved_ = false;
};

TEST_F(UsbfsDeviceTest, ANodeTheUserMayNotOpenIsReportedWithItsPath)
{
    Opened refused;
    {
        WithoutFileAccessOverride ordinaryUser(host);
        refused = plug(echoingR41(), sim::UsbfsTestbed::PlugOptions{0, true, {}});
    }
    EXPECT_FALSE(refused.device);
    EXPECT_EQ(refused.failure, hostusb::UsbfsDevice::OpenFailure::NoAccess);
    EXPECT_NE(refused.why.find(node.devnode), std::string::npos) << refused.why;
    EXPECT_NE(refused.why.find("permission denied"), std::string::npos) << refused.why;

    // The host goes on with the next device.
    EXPECT_TRUE(plugAndAttach(echoingR41()));
}

}  // namespace
}  // namespace hostusb_test
