// A device model over usbfs (libusb) against emulated device nodes whose device side
// is the simulated R41 (echoing what it receives) or a test device.

#include "UsbfsFixture.h"

#include "IsochronousDevice.h"
#include "ScriptedBulkDevice.h"
#include "sim/LoopbackFunction.h"
#include "sim/SimulatedR41.h"

#include <future>
#include <thread>

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace hostusb_test {
namespace {

using kernel::usb::Handshake;
using kernel::usb::SetupPacket;
using namespace std::chrono_literals;

constexpr int kOut0 = 0x01;
constexpr int kIn1 = 0x81;
constexpr SetupPacket kVendorIn{0xC0, 0x21, 0, 0, 8};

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

// A transfer that ends with a STALL fails, once; the layer clears the halt as a
// Linux driver does (on an empty pipe, so the toggles stay in step), and the next
// transfers go through with no pipe reset from the bus.
TEST_F(UsbfsDeviceTest, AStallFailsItsTransferAndTheHaltIsClearedBeforeThePipeIsUsedAgain)
{
    auto r41 = echoingR41();
    auto device = plugConfigured(r41);
    ASSERT_TRUE(device);

    r41->stallEndpoint(0);
    r41->stallEndpoint(1);
    EXPECT_EQ(sendOut(*device, port, kOut0, bytes("lost")), Handshake::Stall);
    EXPECT_EQ(receiveIn(*device, port, kIn1, 64).handshake, Handshake::Stall);

    EXPECT_EQ(sendOut(*device, port, kOut0, bytes("again")), Handshake::Ack);
    EXPECT_EQ(receiveIn(*device, port, kIn1, 64).data, bytes("again"));
    EXPECT_TRUE(testbed->kernelLog().empty()) << testbed->kernelLog().front();

    // The bus's own pipe reset still clears a halt.
    r41->stallEndpoint(1);
    EXPECT_EQ(receiveIn(*device, port, kIn1, 64).handshake, Handshake::Stall);
    device->resetEndpoint(kIn1);
    EXPECT_EQ(device->control(SetupPacket{0x02, 1, 0, kIn1, 0}, {}).handshake, Handshake::Ack);
    EXPECT_EQ(sendOut(*device, port, kOut0, bytes("after the reset")), Handshake::Ack);
    EXPECT_EQ(receiveIn(*device, port, kIn1, 64).data, bytes("after the reset"));
}

// SET_CONFIGURATION, as the driver sends it when it selects its configuration
// again: the kernel ends what is queued on the interface that is released for it
// ("device gone" to libusb) and the device resets its halts and toggles. The
// layer ends its read-ahead first, and the endpoints start afresh: nothing from
// before is handed on, and the device is not taken for gone.
TEST_F(UsbfsDeviceTest, SetConfigurationEndsTheReadAheadFirstAndStartsTheEndpointsAfresh)
{
    auto model = std::make_shared<ScriptedBulkDevice>();
    auto device = plugConfigured(model);
    ASSERT_TRUE(device);
    ASSERT_EQ(device->bulkIn(kIn1, 4096).handshake, Handshake::Nak);
    model->send({"before"});
    ASSERT_TRUE(model->waitUntilAllSent());  // held by the layer; the next read-ahead waits at the device

    ASSERT_EQ(configure(*device), Handshake::Ack);
    EXPECT_EQ(device->bulkIn(kIn1, 4096).handshake, Handshake::Nak) << "nothing from before";
    model->send({"after"});
    EXPECT_EQ(receiveIn(*device, port, kIn1, 4096).data, bytes("after"));
    host.flush();
    EXPECT_EQ(departedCallbacks.load(), 0);
}

TEST_F(UsbfsDeviceTest, AStallNotYetHandedOnGoesWithSetConfiguration)
{
    auto r41 = echoingR41();
    auto device = plugConfigured(r41);
    ASSERT_TRUE(device);
    r41->stallEndpoint(1);
    ASSERT_EQ(device->bulkIn(kIn1, 64).handshake, Handshake::Nak);
    ASSERT_TRUE(port.waitFor(kIn1));  // the read-ahead ended with the STALL

    ASSERT_EQ(configure(*device), Handshake::Ack);
    EXPECT_EQ(device->bulkIn(kIn1, 64).handshake, Handshake::Nak);
    EXPECT_EQ(sendOut(*device, port, kOut0, bytes("configured")), Handshake::Ack);
    EXPECT_EQ(receiveIn(*device, port, kIn1, 64).data, bytes("configured"));
}

// A STALL's halt is cleared on the host's worker thread. A SET_CONFIGURATION that
// comes first resets every halt, and no halt may be cleared while it is carried
// out (usbfs claims the interface for CLEAR_HALT, and SET_CONFIGURATION then fails
// as busy): the clear it overtook is dropped.
TEST_F(UsbfsDeviceTest, AStallsClearThatSetConfigurationOvertookIsDropped)
{
    auto model = std::make_shared<ScriptedBulkDevice>();
    auto device = plugConfigured(model);
    ASSERT_TRUE(device);
    kernel_test::Gate worker(false);
    host.post([&] { worker.pass(); });  // the host's worker is busy
    ASSERT_TRUE(worker.waitUntilHeld());
    model->stallIn();
    ASSERT_EQ(device->bulkIn(kIn1, 64).handshake, Handshake::Nak);
    ASSERT_TRUE(port.waitFor(kIn1));  // the read-ahead met the STALL; its clear waits for the worker

    ASSERT_EQ(configure(*device), Handshake::Ack);
    worker.open();
    host.flush();
    EXPECT_EQ(model->clearHalts(), 0);
    EXPECT_EQ(device->bulkIn(kIn1, 64).handshake, Handshake::Nak) << "nothing from before";
    model->send({"configured"});
    EXPECT_EQ(receiveIn(*device, port, kIn1, 64).data, bytes("configured"));
}

// An OUT transfer whose outcome the bus has not taken when SET_CONFIGURATION ends
// the layer's transfers: the bus is told what became of it, so that what went out
// is not sent again.
enum class OutTransfer { FinishedBeforeTheBusAsked, BeingTakenByTheDevice };

class OutTransferAcrossSetConfiguration : public UsbfsFixture, public ::testing::WithParamInterface<OutTransfer> {};

TEST_P(OutTransferAcrossSetConfiguration, IsReportedAsItEndedAndNotSentAgain)
{
    auto model = std::make_shared<ScriptedBulkDevice>();
    auto device = plugConfigured(model);
    ASSERT_TRUE(device);
    if (GetParam() == OutTransfer::FinishedBeforeTheBusAsked) {
        ASSERT_EQ(device->bulkOut(kOut0, bytes("once")).handshake, Handshake::Nak);
        ASSERT_TRUE(model->waitForReceived(4));
        ASSERT_TRUE(port.waitFor(kOut0));  // its outcome waits for the bus
        ASSERT_EQ(configure(*device), Handshake::Ack);
    } else {
        model->outGate.close();
        ASSERT_EQ(device->bulkOut(kOut0, bytes("once")).handshake, Handshake::Nak);
        ASSERT_TRUE(model->outGate.waitUntilHeld());
        std::thread configuring([&] { EXPECT_EQ(configure(*device), Handshake::Ack); });
        std::this_thread::sleep_for(50ms);  // SET_CONFIGURATION waits for the transfer at the device
        model->outGate.open();
        configuring.join();
    }
    EXPECT_EQ(sendOut(*device, port, kOut0, bytes("once")), Handshake::Ack) << "it went out";
    EXPECT_EQ(model->received(), "once");
}

INSTANTIATE_TEST_SUITE_P(EmulatedNodes, OutTransferAcrossSetConfiguration,
                         ::testing::Values(OutTransfer::FinishedBeforeTheBusAsked, OutTransfer::BeingTakenByTheDevice),
                         [](const auto& info) {
                             return std::string(info.param == OutTransfer::FinishedBeforeTheBusAsked
                                                    ? "FinishedBeforeTheBusAsked"
                                                    : "BeingTakenByTheDevice");
                         });

// A STALL handed on after its halt was cleared: the read-ahead goes on at once, as
// it does when the halt is cleared after the STALL was handed on, whether or not
// the bus asks again (what the device sends meanwhile is taken).
TEST_F(UsbfsDeviceTest, TheReadAheadGoesOnOnceAStallIsHandedOnAndItsHaltCleared)
{
    auto model = std::make_shared<ScriptedBulkDevice>();
    auto device = plugConfigured(model);
    ASSERT_TRUE(device);
    model->stallIn();
    ASSERT_EQ(device->bulkIn(kIn1, 64).handshake, Handshake::Nak);
    ASSERT_TRUE(port.waitFor(kIn1));
    host.flush();  // the halt is cleared before the STALL is handed on
    EXPECT_EQ(device->bulkIn(kIn1, 64).handshake, Handshake::Stall);
    model->send({"meanwhile"});
    EXPECT_TRUE(model->waitUntilAllSent()) << "the layer did not read ahead";
}

// A program that opens the instrument: the driver aborts its pipes first. A STALL
// the layer met before is not the program's, nor the rest of a stream that failed
// (read ahead after a STALL was handed on, and taken by no program); an answer
// the device sent before, with no failure, is kept, as the device would keep it.
struct AbortCase {
    const char* name;
    void (*before)(ScriptedBulkDevice& model, hostusb::UsbfsDevice& device, RecordingPort& port,
                   hostusb::UsbHost& host);
    std::vector<std::string> handedOn;  // what the program then reads before its own data
};

class AbortedPipe : public UsbfsFixture, public ::testing::WithParamInterface<AbortCase> {};

void PrintTo(const AbortCase& c, std::ostream* out)
{
    *out << c.name;
}

TEST_P(AbortedPipe, HandsOnOnlyWhatIsStillTheProgramsThenWhatTheDeviceSends)
{
    auto model = std::make_shared<ScriptedBulkDevice>();
    auto device = plugConfigured(model);
    ASSERT_TRUE(device);
    GetParam().before(*model, *device, port, host);
    ASSERT_FALSE(HasFatalFailure());
    device->pipeAborted(kIn1);
    for (const std::string& expected : GetParam().handedOn)
        EXPECT_EQ(receiveIn(*device, port, kIn1, 4096).data, bytes(expected));
    EXPECT_EQ(device->bulkIn(kIn1, 4096).handshake, Handshake::Nak) << "nothing else from before";
    model->send({"after the open"});
    EXPECT_EQ(receiveIn(*device, port, kIn1, 4096).data, bytes("after the open"));
}

// The read-ahead meets a STALL, whose halt is cleared; nobody asks for it.
void stallMet(ScriptedBulkDevice& model, hostusb::UsbfsDevice& device, RecordingPort& port, hostusb::UsbHost& host)
{
    model.stallIn();
    ASSERT_EQ(device.bulkIn(kIn1, 4096).handshake, Handshake::Nak);
    ASSERT_TRUE(port.waitFor(kIn1));
    host.flush();
}

INSTANTIATE_TEST_SUITE_P(
    EmulatedNodes, AbortedPipe,
    ::testing::Values(AbortCase{"AStallNotHandedOn", stallMet, {}},
                      AbortCase{"TheRestOfAStreamThatFailed",
                                [](ScriptedBulkDevice& model, hostusb::UsbfsDevice& device, RecordingPort& port,
                                   hostusb::UsbHost& host) {
                                    stallMet(model, device, port, host);
                                    ASSERT_EQ(device.bulkIn(kIn1, 4096).handshake, Handshake::Stall);
                                    model.send({"rest of the stream"});
                                    ASSERT_TRUE(model.waitUntilAllSent());  // read ahead, taken by nobody
                                },
                                {}},
                      AbortCase{"AnAnswerWithNoFailure",
                                [](ScriptedBulkDevice& model, hostusb::UsbfsDevice& device, RecordingPort&,
                                   hostusb::UsbHost&) {
                                    ASSERT_EQ(device.bulkIn(kIn1, 4096).handshake, Handshake::Nak);
                                    model.send({"answer"});
                                    ASSERT_TRUE(model.waitUntilAllSent());
                                },
                                {"answer"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(UsbfsDeviceTest, AnOutTransferTheBusGaveUpIsNotReportedForTheNext)
{
    auto r41 = echoingR41();
    auto device = plugConfigured(r41);
    ASSERT_TRUE(device);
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

// An OUT transfer the bus gave up while the device was taking it is cancelled,
// and the next waits until the kernel has given the cancelled one back: never two
// on the endpoint, so that the next command cannot be queued behind a piece of
// the one given up.
TEST_F(UsbfsDeviceTest, TheNextOutTransferWaitsUntilACancelledOneHasEnded)
{
    auto model = std::make_shared<ScriptedBulkDevice>();
    auto device = plugConfigured(model);
    ASSERT_TRUE(device);
    model->outGate.close();
    ASSERT_EQ(device->bulkOut(kOut0, bytes("first")).handshake, Handshake::Nak);
    ASSERT_TRUE(model->outGate.waitUntilHeld());

    device->transferCancelled(kOut0);
    EXPECT_EQ(device->bulkOut(kOut0, bytes("second")).handshake, Handshake::Nak);
    EXPECT_EQ(testbed->urbsQueued(node.port, kOut0), 1u) << "queued behind the cancelled transfer";

    model->outGate.open();
    EXPECT_EQ(sendOut(*device, port, kOut0, bytes("second")), Handshake::Ack);
    EXPECT_EQ(model->received(), "firstsecond");  // the first was at the device when it was given up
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
    releaseDevices();  // the last reference: the device is released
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

// What the bus hears back from the IN endpoint, one transfer per request.
struct BoundaryCase {
    const char* name;
    std::vector<std::string> sent;  // the device's IN transfers, each whole
    std::size_t asked;              // what each of the bus's requests asks for
    std::vector<std::string> read;  // what the requests get, one each
};

class InTransfers : public UsbfsFixture, public ::testing::WithParamInterface<BoundaryCase> {};

TEST_P(InTransfers, ReachTheBusAsTheyEnded)
{
    const BoundaryCase& c = GetParam();
    auto model = std::make_shared<ScriptedBulkDevice>();
    auto device = plugConfigured(model);
    ASSERT_TRUE(device);
    ASSERT_EQ(device->bulkIn(kIn1, 4096).handshake, Handshake::Nak);  // the layer reads ahead
    model->send(c.sent);
    ASSERT_TRUE(model->waitUntilAllSent());  // every transfer has ended at the layer before the bus asks
    for (const std::string& expected : c.read) {
        const auto answer = receiveIn(*device, port, kIn1, c.asked);
        ASSERT_EQ(answer.handshake, Handshake::Ack) << expected;
        EXPECT_EQ(std::string(answer.data.begin(), answer.data.end()), expected);
    }
    EXPECT_EQ(device->bulkIn(kIn1, c.asked).handshake, Handshake::Nak) << "nothing more";
}

INSTANTIATE_TEST_SUITE_P(
    EmulatedNodes, InTransfers,
    ::testing::Values(BoundaryCase{"AZeroLengthPacketBetweenTwo", {"abc", "", "def"}, 4096, {"abc", "", "def"}},
                      BoundaryCase{"ShortOnesInARow", {"a", "bc", "def"}, 4096, {"a", "bc", "def"}},
                      BoundaryCase{"OneLongerThanTheBusAsks",
                                   {std::string(100, 'a'), "b"},
                                   64,
                                   {std::string(64, 'a'), std::string(36, 'a'), "b"}}),
    [](const auto& info) { return std::string(info.param.name); });

// The driver's pipe reset as the bus carries it: the pipe's reset, then
// CLEAR_FEATURE (ENDPOINT_HALT).
void resetPipe(hostusb::UsbfsDevice& device, int endpoint)
{
    device.resetEndpoint(endpoint);
    device.control(SetupPacket{0x02, 1, 0, static_cast<std::uint16_t>(endpoint), 0}, {});
}

enum class Moment { ReadAheadWaiting, InAnswerUnderWay, OutTransferUnderWay, ControlRequestUnderWay };

// Puts a transfer or a request at the device at the moment asked for (held at the
// device's gate, or waiting for data); the control request's outcome comes later.
std::future<Handshake> bringAbout(Moment moment, ScriptedBulkDevice& model, hostusb::UsbfsDevice& device)
{
    switch (moment) {
    case Moment::ReadAheadWaiting:
        EXPECT_EQ(device.bulkIn(kIn1, 4096).handshake, Handshake::Nak);
        EXPECT_TRUE(model.waitForInRequests(1));
        break;
    case Moment::InAnswerUnderWay:
        model.inGate.close();
        model.send({"under way"});
        EXPECT_EQ(device.bulkIn(kIn1, 4096).handshake, Handshake::Nak);
        EXPECT_TRUE(model.inGate.waitUntilHeld());
        break;
    case Moment::OutTransferUnderWay:
        model.outGate.close();
        EXPECT_EQ(device.bulkOut(kOut0, bytes("under way")).handshake, Handshake::Nak);
        EXPECT_TRUE(model.outGate.waitUntilHeld());
        break;
    case Moment::ControlRequestUnderWay: {
        model.controlGate.close();
        auto outcome = std::async(std::launch::async, [&device] { return device.control(kVendorIn, {}).handshake; });
        EXPECT_TRUE(model.controlGate.waitUntilHeld());
        return outcome;
    }
    }
    return {};
}

void openGates(ScriptedBulkDevice& model)
{
    model.inGate.open();
    model.outGate.open();
    model.controlGate.open();
}

struct ResetCase {
    const char* name;
    Moment moment;
    int endpoint;
};

class PipeReset : public UsbfsFixture, public ::testing::WithParamInterface<ResetCase> {};

// A host controller refuses to reset an endpoint with transfers queued, and the
// data toggle goes out of step: the emulated node then loses the next packet.
TEST_P(PipeReset, WaitsForThePipeToBeEmptyAndLosesNothing)
{
    const ResetCase& c = GetParam();
    auto model = std::make_shared<ScriptedBulkDevice>();
    auto device = plugConfigured(model);
    ASSERT_TRUE(device);
    bringAbout(c.moment, *model, *device);

    std::thread resetting([&] { resetPipe(*device, c.endpoint); });
    std::this_thread::sleep_for(50ms);  // the reset waits for the transfer at the device
    openGates(*model);
    resetting.join();

    EXPECT_TRUE(testbed->kernelLog().empty()) << testbed->kernelLog().front();
    if (c.endpoint == kIn1) {
        if (c.moment == Moment::InAnswerUnderWay) {  // what the cancelled transfer brought
            EXPECT_EQ(receiveIn(*device, port, kIn1, 4096).data, bytes("under way"));
        }
        model->send({"after the reset"});
        EXPECT_EQ(receiveIn(*device, port, kIn1, 4096).data, bytes("after the reset"));
    } else {
        // The transfer the bus still waits for took its data before it was cancelled.
        EXPECT_EQ(device->bulkOut(kOut0, bytes("under way")).handshake, Handshake::Ack);
        EXPECT_EQ(sendOut(*device, port, kOut0, bytes("after the reset")), Handshake::Ack);
        EXPECT_TRUE(model->waitForReceived(std::string("under wayafter the reset").size()));
        EXPECT_EQ(model->received(), "under wayafter the reset");
    }
}

INSTANTIATE_TEST_SUITE_P(EmulatedNodes, PipeReset,
                         ::testing::Values(ResetCase{"ReadAheadWaitingAtTheDevice", Moment::ReadAheadWaiting, kIn1},
                                           ResetCase{"ReadAheadBeingAnswered", Moment::InAnswerUnderWay, kIn1},
                                           ResetCase{"OutTransferBeingTaken", Moment::OutTransferUnderWay, kOut0}),
                         [](const auto& info) { return std::string(info.param.name); });

class DepartureAt : public UsbfsFixture, public ::testing::WithParamInterface<Moment> {};

// The cable pulled at any moment: what is at the device fails as a transmission
// error before the device's answer can come, then everything fails at once; the
// departure is reported once and the next device plugged in is served.
TEST_P(DepartureAt, FailsWhatIsUnderWayThenEverythingAndTheNextPlugIsServed)
{
    auto model = std::make_shared<ScriptedBulkDevice>();
    auto device = plugConfigured(model);
    ASSERT_TRUE(device);
    const int address = node.address;
    std::future<Handshake> control = bringAbout(GetParam(), *model, *device);

    const int plugged = node.port;
    std::thread unplugging([&] { testbed->unplug(plugged); });
    switch (GetParam()) {
    case Moment::ReadAheadWaiting:
    case Moment::InAnswerUnderWay:
        EXPECT_TRUE(port.waitFor(kIn1));
        EXPECT_EQ(device->bulkIn(kIn1, 4096).handshake, Handshake::Error);
        break;
    case Moment::OutTransferUnderWay:
        EXPECT_TRUE(port.waitFor(kOut0));
        EXPECT_EQ(device->bulkOut(kOut0, bytes("under way")).handshake, Handshake::Error);
        break;
    case Moment::ControlRequestUnderWay:
        EXPECT_EQ(control.wait_for(5s), std::future_status::ready) << "the request ended before its answer";
        break;
    }
    openGates(*model);
    unplugging.join();
    if (control.valid()) {
        EXPECT_EQ(control.get(), Handshake::Error);
    }

    EXPECT_EQ(device->bulkIn(kIn1, 64).handshake, Handshake::Error);
    EXPECT_EQ(device->bulkOut(kOut0, bytes("x")).handshake, Handshake::Error);
    EXPECT_EQ(device->control(kVendorIn, {}).handshake, Handshake::Error);
    EXPECT_TRUE(waitForDeparture(address));
    host.flush();
    EXPECT_EQ(departedCallbacks.load(), 1);
    {
        std::lock_guard lock(mutex);
        EXPECT_EQ(std::count_if(departures.begin(), departures.end(),
                                [&](const auto& location) { return location.address == address; }),
                  1);
    }
    device->detached();

    auto next = plugConfigured(echoingR41());
    ASSERT_TRUE(next);
    EXPECT_EQ(sendOut(*next, port, kOut0, bytes("served")), Handshake::Ack);
    EXPECT_EQ(receiveIn(*next, port, kIn1, 64).data, bytes("served"));
}

std::string momentName(const ::testing::TestParamInfo<Moment>& info)
{
    static const char* const kNames[] = {"ReadAheadWaiting", "InAnswerUnderWay", "OutTransferUnderWay",
                                         "ControlRequestUnderWay"};
    return kNames[static_cast<int>(info.param)];
}

INSTANTIATE_TEST_SUITE_P(EmulatedNodes, DepartureAt,
                         ::testing::Values(Moment::ReadAheadWaiting, Moment::InAnswerUnderWay,
                                           Moment::OutTransferUnderWay, Moment::ControlRequestUnderWay),
                         momentName);

// A device that the kernel's driver gave up, released by the host while a read
// is under way in the kernel, which does not give it back until the model's
// gates open: the device's object is kept.
class KeptDevice : public UsbfsFixture {
protected:
    // Plugs and releases it; the port it was plugged at.
    int plugAndRelease()
    {
        sim::UsbfsTestbed::PlugOptions options;
        options.kernelDriverInterfaces = {0};
        auto device = plugConfigured(model, options);
        if (!device)
            return -1;
        const int plugged = node.port;
        bringAbout(Moment::InAnswerUnderWay, *model, *device);
        device->detached();  // waits for the cancelled read-ahead in vain
        device.reset();
        releaseDevices();  // the last reference
        return plugged;
    }

    std::shared_ptr<ScriptedBulkDevice> model = std::make_shared<ScriptedBulkDevice>();
};

// Cancelled transfers that the kernel does not give back: the device's object
// stays (said once), holding its node and interface, until the kernel does; then
// it is released and the interface goes back to the kernel's driver.
TEST_F(KeptDevice, ADeviceWhoseTransfersDoNotEndIsKeptUntilTheyDo)
{
    const int plugged = plugAndRelease();
    ASSERT_GE(plugged, 0);
    std::this_thread::sleep_for(100ms);
    EXPECT_FALSE(testbed->kernelDriverHolds(plugged, 0)) << "the device is kept";
    const std::string said = allMessages();
    const auto first = said.find("did not end when cancelled");
    ASSERT_NE(first, std::string::npos) << said;
    EXPECT_EQ(said.find("did not end", first + 1), std::string::npos) << "said once:\n" << said;

    openGates(*model);
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (!testbed->kernelDriverHolds(plugged, 0) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(10ms);
    EXPECT_TRUE(testbed->kernelDriverHolds(plugged, 0)) << "released once the kernel gave the transfer back";
}

// A kept device whose last transfer ends while the host stops is released then:
// the host's stop waits for it, handling events meanwhile.
TEST_F(KeptDevice, ADeviceKeptForItsTransfersIsReleasedWhenTheyEndAsTheHostStops)
{
    const int plugged = plugAndRelease();
    ASSERT_GE(plugged, 0);

    std::thread stopping([&] { host.stop(); });
    std::this_thread::sleep_for(200ms);
    openGates(*model);
    stopping.join();
    EXPECT_TRUE(testbed->kernelDriverHolds(plugged, 0)) << "released, its interface given back";
}

// Once the host's stop has begun, a wait for cancelled transfers that do not end
// ends by the stop's deadline, so that a device's configuration, detach and release
// and the host's stop together take no longer than the stop's limit.
TEST_F(KeptDevice, AWaitForTransfersThatDoNotEndEndsByTheStopsDeadline)
{
    sim::UsbfsTestbed::PlugOptions options;
    options.kernelDriverInterfaces = {0};
    auto device = plugConfigured(model, options);
    ASSERT_TRUE(device);
    const int plugged = node.port;
    bringAbout(Moment::InAnswerUnderWay, *model, *device);
    host.beginStop();
    std::this_thread::sleep_for(2s);
    const auto start = std::chrono::steady_clock::now();
    device->detached();  // the read-ahead stays at the device
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_LT(waited, hostusb::UsbHost::kKeptLimit - 1s) << "waited past the stop's deadline";

    // The stop's deadline has passed, so the host's stop would not wait for the
    // kept device: it is let go here, before the fixture stops the host.
    device.reset();
    releaseDevices();
    openGates(*model);
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (!testbed->kernelDriverHolds(plugged, 0) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(10ms);
    EXPECT_TRUE(testbed->kernelDriverHolds(plugged, 0)) << "released once the kernel gave the transfer back";
}

// What may not be served is not opened, with the reason.
struct RefusalCase {
    const char* name;
    std::vector<std::uint8_t> configuration;
    hostusb::UsbfsDevice::OpenFailure failure;
    const char* why;
};

class NotServed : public UsbfsFixture, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(NotServed, IsNotOpenedAndTheReasonNamesTheDevice)
{
    neededPipes = {{0, false}, {1, true}};
    const Opened refused = plug(std::make_shared<ScriptedBulkDevice>(GetParam().configuration));
    EXPECT_FALSE(refused.device);
    EXPECT_EQ(refused.failure, GetParam().failure);
    EXPECT_NE(refused.why.find("the device at bus 1 address " + std::to_string(node.address) + " is not used"),
              std::string::npos)
        << refused.why;
    EXPECT_NE(refused.why.find(GetParam().why), std::string::npos) << refused.why;

    EXPECT_TRUE(plugAndAttach(echoingR41())) << "an instrument with its pipes is";
}

INSTANTIATE_TEST_SUITE_P(
    EmulatedNodes, NotServed,
    ::testing::Values(
        RefusalCase{"ConfigurationValueZero",
                    {9, 2, 32, 0, 1, 0, 0, 0x80, 50, 9, 4, 0, 0, 2, 0xFF, 0, 0, 0,  //
                     7, 5, 0x01, 2, 64, 0, 0, 7, 5, 0x81, 2, 64, 0, 0},
                    hostusb::UsbfsDevice::OpenFailure::Refused,
                    "its configuration: the configuration's value is 0"},
        RefusalCase{"OneEndpointInTwoInterfaces",
                    {9, 2, 48, 0, 2, 1, 0, 0x80, 50, 9, 4, 0, 0, 2, 0xFF, 0, 0, 0,  //
                     7, 5, 0x01, 2, 64, 0, 0, 7, 5, 0x81, 2, 64, 0, 0,              //
                     9, 4, 1, 0, 1, 0xFF, 0, 0, 0, 7, 5, 0x81, 3, 8, 0, 10},
                    hostusb::UsbfsDevice::OpenFailure::Refused,
                    "endpoint 0x81 in interface 0 and in interface 1"},
        RefusalCase{"AKeyboard",
                    {9, 2, 34, 0, 1, 1, 0, 0xA0, 50, 9, 4, 0, 0, 1, 3, 1, 1, 0,  //
                     9, 0x21, 0x11, 1, 0, 1, 0x22, 63, 0, 7, 5, 0x81, 3, 8, 0, 10},
                    hostusb::UsbfsDevice::OpenFailure::LacksPipes,
                    "lacks pipes the driver needs: pipe 0, a bulk or interrupt OUT endpoint (it has endpoint 0x81, "
                    "interrupt IN); pipe 1, a bulk or interrupt IN endpoint (it has none)"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace hostusb_test
