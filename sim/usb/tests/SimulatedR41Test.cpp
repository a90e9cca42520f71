// The simulated R41's USB side, driven directly as the bus drives it.

#include "sim/LoopbackFunction.h"
#include "sim/ScriptedSource.h"
#include "sim/SimulatedR41.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace sim {
namespace {

using kernel::usb::Handshake;
using kernel::usb::SetupPacket;

// A host port that only counts: IN-ready signals, the endpoint of the last one, and the
// re-enumerations the device asked for. The counters are atomic because the leaving test reads
// them while another thread calls in.
class CountingHost final : public kernel::usb::HostPort {
public:
    void endpointReady(int endpoint) override { last = endpoint, ++signals; }
    void reenumerate(int) override { ++leaves; }
    std::atomic<int> signals{0};
    std::atomic<int> last{-1};
    std::atomic<int> leaves{0};
};

// A function model that hands its port to the test.
class PortHandingFunction final : public FunctionModel {
public:
    // Keeps the port so a test can act as the model itself: send, ask what is queued, and
    // re-enumerate.
    void attached(Port& port) override { this->port = &port; }
    void received(int, std::string_view) override {}
    // Called by bulkIn for every ACKed IN transfer, with the pipe index.
    void taken(int inEndpoint) override { takes.push_back(inEndpoint); }
    void detached() override { port = nullptr; }
    Port* port = nullptr;
    std::vector<int> takes;  // the IN endpoints of the transfers that took bytes
};

class SimulatedR41Test : public ::testing::Test {
protected:
    // Builds a fresh device around the shared ScriptedSource, attaches the counting host and sends
    // SET_CONFIGURATION 1 (request 9, value 1); without it every bulk transfer answers Error.
    void plugIn(R41UsbOptions options = {})
    {
        device_ = std::make_unique<SimulatedR41>(source_, std::move(options));
        device_->attached(host_);
        ASSERT_EQ(device_->control(SetupPacket{0, 9, 1, 0, 0}, {}).handshake, Handshake::Ack);  // configure
    }
    void TearDown() override
    {
        // Detaching clears the model's port and wakes any re-enumeration still waiting for a
        // flush.
        if (device_)
            device_->detached();
    }
    std::string readIn(int pipe, std::size_t max = 4096)
    {
        // Any answer but ACK fails the test, and its empty data comes back as an empty string.
        auto answer = device_->bulkIn(SimulatedR41::endpointAddress(pipe), max);
        EXPECT_EQ(answer.handshake, Handshake::Ack);
        return std::string(answer.data.begin(), answer.data.end());
    }
    std::vector<std::uint8_t> descriptor(int type, int index, std::uint16_t length = 255, std::uint16_t language = 0)
    {
        // GET_DESCRIPTOR (request 6), with the type in wValue's high byte and the index in its low
        // byte; a stalled request comes back as an empty vector.
        auto answer = device_->control(SetupPacket{0x80, 6, static_cast<std::uint16_t>((type << 8) | index), language, length}, {});
        return answer.handshake == Handshake::Ack ? answer.data : std::vector<std::uint8_t>{};
    }

    std::shared_ptr<ScriptedSource> source_ = std::make_shared<ScriptedSource>();
    CountingHost host_;
    std::unique_ptr<SimulatedR41> device_;
};

TEST_F(SimulatedR41Test, DescriptorsShowOneInterfaceWithFourBulkEndpoints)
{
    plugIn();
    auto device = descriptor(1, 0);
    ASSERT_EQ(device.size(), 18u);
    EXPECT_EQ(device[8] | (device[9] << 8), SimulatedR41::kVendorId);
    EXPECT_EQ(device[10] | (device[11] << 8), SimulatedR41::kProductId);
    EXPECT_EQ(device[16], SimulatedR41::kSerialIndex);

    auto config = descriptor(2, 0);
    // 9 + 9 + 4 * 7 = 46 bytes, and wTotalLength's low byte says the same.
    ASSERT_EQ(config.size(), 46u);
    EXPECT_EQ(config[2], 46);
    EXPECT_EQ(config[9 + 4], 4);  // bNumEndpoints
    const std::uint8_t addresses[] = {0x01, 0x81, 0x02, 0x82};
    for (int i = 0; i < 4; ++i) {
        const std::size_t at = 18 + 7 * i;
        EXPECT_EQ(config[at + 2], addresses[i]);
        EXPECT_EQ(config[at + 3], 2);   // bulk
        EXPECT_EQ(config[at + 4], 64);  // max packet
    }
    // wLength 9 cuts the answer down to the configuration header alone.
    EXPECT_EQ(descriptor(2, 0, 9).size(), 9u);  // only what was asked for
}

TEST_F(SimulatedR41Test, StringsGiveTheLanguageAndTheSerialOrNone)
{
    R41UsbOptions options;
    options.serialNumber = "SN7";
    plugIn(options);
    EXPECT_EQ(descriptor(3, 0), (std::vector<std::uint8_t>{4, 3, 0x09, 0x04}));
    // Length 2 + 2 * 3 = 8, then each character followed by a zero byte.
    EXPECT_EQ(descriptor(3, 3, 255, 0x0409), (std::vector<std::uint8_t>{8, 3, 'S', 0, 'N', 0, '7', 0}));
    // Detached before plugIn replaces the device, so the shared ScriptedSource drops the old
    // device's port.
    device_->detached();

    options.serialNumber.reset();
    plugIn(options);
    EXPECT_EQ(descriptor(1, 0)[16], 0);
    // Index 3 is stalled when there is no serial, and descriptor() turns the stall into an empty
    // vector.
    EXPECT_TRUE(descriptor(3, 3).empty());
}

TEST_F(SimulatedR41Test, InTransfersFollowTheChosenSizesAndSignalTheHost)
{
    R41UsbOptions options;
    options.inTransferSizes = {5, 2};
    plugIn(options);
    // Nothing is queued yet, so the answer is NAK and no take is reported.
    EXPECT_EQ(device_->bulkIn(0x81, 64).handshake, Handshake::Nak);
    source_->send(1, "abcdefghij");
    // send signalled the host with pipe 1's IN address.
    EXPECT_EQ(host_.last.load(), 0x81);
    // The sizes cycle 5, 2, 5, 2: first 5 bytes, then 2, then min(3 left, host limit 2, 5) = 2,
    // then the last 1.
    EXPECT_EQ(readIn(1), "abcde");
    EXPECT_EQ(readIn(1), "fg");
    EXPECT_EQ(readIn(1, 2), "hi");
    EXPECT_EQ(readIn(1), "j");
    EXPECT_EQ(device_->queuedInBytes(1), 0u);
}

TEST_F(SimulatedR41Test, AStallHoldsUntilTheHaltIsCleared)
{
    plugIn();
    device_->stallEndpoint(0);
    const std::uint8_t bytes[] = {'x'};
    EXPECT_EQ(device_->bulkOut(0x01, bytes).handshake, Handshake::Stall);
    // resetEndpoint does nothing, so the halt stays in place.
    device_->resetEndpoint(0x01);
    EXPECT_EQ(device_->bulkOut(0x01, bytes).handshake, Handshake::Stall);
    // CLEAR_FEATURE (request 1) for the endpoint halt, with recipient endpoint (0x02) and address
    // 0x01 in wIndex, clears it.
    EXPECT_EQ(device_->control(SetupPacket{0x02, 1, 0, 0x01, 0}, {}).handshake, Handshake::Ack);
    EXPECT_EQ(device_->bulkOut(0x01, bytes).handshake, Handshake::Ack);
    // The stalled attempts never reached the model, so only the accepted byte arrived.
    EXPECT_EQ(source_->receivedOn(0), "x");
}

TEST_F(SimulatedR41Test, DelaysAnswerNakWithARetryTime)
{
    R41UsbOptions options;
    options.outDelayMs = 1000;
    plugIn(options);
    const std::uint8_t bytes[] = {'x'};
    // The first attempt starts the 1000 ms wait and is answered NAK with the time left.
    auto answer = device_->bulkOut(0x01, bytes);
    EXPECT_EQ(answer.handshake, Handshake::Nak);
    EXPECT_GT(answer.retryAfterMs, 0);
    EXPECT_TRUE(source_->receivedOn(0).empty());
}

TEST_F(SimulatedR41Test, LoopbackSendsBackOnThePairedInEndpoint)
{
    device_ = std::make_unique<SimulatedR41>(std::make_shared<LoopbackFunction>());
    device_->attached(host_);
    device_->control(SetupPacket{0, 9, 1, 0, 0}, {});
    const std::uint8_t bytes[] = {'o', 'k'};
    // OUT 0x02 is pipe 2; the loopback sends on endpoint 3, whose address is 0x82.
    EXPECT_EQ(device_->bulkOut(0x02, bytes).handshake, Handshake::Ack);
    EXPECT_EQ(readIn(3), "ok");
}

// The model sees what waits for the host on each IN endpoint, and hears of every
// transfer that took some (so a model can wait for room); a transfer that took
// nothing says nothing.
TEST_F(SimulatedR41Test, TheModelSeesWhatWaitsAndHearsOfEveryTake)
{
    auto function = std::make_shared<PortHandingFunction>();
    device_ = std::make_unique<SimulatedR41>(function);
    device_->attached(host_);
    device_->control(SetupPacket{0, 9, 1, 0, 0}, {});
    function->port->send(1, "abcdef");
    function->port->send(3, "xy");
    EXPECT_EQ(function->port->queued(1), 6u);
    EXPECT_EQ(function->port->queued(3), 2u);
    EXPECT_EQ(function->port->queued(0), 0u) << "an OUT endpoint queues nothing";

    EXPECT_EQ(readIn(1, 4), "abcd");
    EXPECT_EQ(function->port->queued(1), 2u);
    device_->stallEndpoint(3);
    // A stalled IN answers STALL and records no take.
    EXPECT_EQ(device_->bulkIn(0x82, 64).handshake, Handshake::Stall);
    EXPECT_EQ(readIn(1), "ef");
    // An empty queue gives a NAK and no take, so the two recorded takes are the two ACKs on pipe
    // 1.
    EXPECT_EQ(device_->bulkIn(0x81, 64).handshake, Handshake::Nak);
    EXPECT_EQ(function->takes, (std::vector<int>{1, 1}));
}

// A device that leaves the bus on its own lets the host take what was queued
// last ("Restarting") first; when the host does not read, it leaves all the
// same once the flush limit has passed. The first device gives the host a
// minute, so that it is there to be read however late the test reads.
TEST_F(SimulatedR41Test, QueuedTextGoesOutBeforeTheDeviceLeaves)
{
    auto function = std::make_shared<PortHandingFunction>();
    R41UsbOptions patient;
    patient.leaveFlushLimitMs = 60000;
    device_ = std::make_unique<SimulatedR41>(function, patient);
    device_->attached(host_);
    device_->control(SetupPacket{0, 9, 1, 0, 0}, {});
    function->port->send(3, "Restarting\r\n");
    // reenumerate blocks on this thread while IN 3 still holds the text.
    std::thread leaving([&] { function->port->reenumerate(500); });
    // Gives the leaving thread time to reach its wait before the check below.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(host_.leaves.load(), 0) << "the text has not been read yet";
    // Emptying IN 3 wakes the waiting thread, which then asks the host to re-enumerate because no
    // handler is set.
    EXPECT_EQ(readIn(3), "Restarting\r\n");
    leaving.join();
    EXPECT_EQ(host_.leaves.load(), 1);

    // A device with default options, whose flush limit is 250 ms.
    device_ = std::make_unique<SimulatedR41>(function);
    device_->attached(host_);
    device_->control(SetupPacket{0, 9, 1, 0, 0}, {});
    function->port->send(1, "never read\r\n");
    // Nobody reads IN 1, so this call returns after the 250 ms limit and still asks the host to
    // re-enumerate.
    function->port->reenumerate(500);
    EXPECT_EQ(host_.leaves.load(), 2);
}

}  // namespace
}  // namespace sim
