// Plain reads and writes on isochronous pipes: the header at the start of the
// buffer, its checks, what the packets carried, and the queues of their own.

#include "IsochronousDevice.h"
#include "SarnicFixture.h"

namespace sarnic_test {
namespace {

using kernel_test::IsochronousDevice;
using sarnic::IOCTL_QUILLON_SELECT_PIPES;

// A buffer with the header {packet size, packets} and room for `dataBytes`.
Bytes isochBuffer(std::uint32_t packetSize, std::uint32_t packets, std::size_t dataBytes)
{
    Bytes buffer(8 + dataBytes, 0);
    for (int i = 0; i < 4; ++i) {
        buffer[i] = static_cast<std::uint8_t>(packetSize >> (8 * i));
        buffer[4 + i] = static_cast<std::uint8_t>(packets >> (8 * i));
    }
    return buffer;
}

class IsochTest : public SarnicTest {
protected:
    void SetUp() override
    {
        SarnicTest::SetUp();
        plugModel(1, device_);
        handle_ = open(0);
    }
    void TearDown() override
    {
        device_->gate.open();
        io().close(handle_);
        SarnicTest::TearDown();
    }
    std::shared_ptr<IsochronousDevice> device_ = std::make_shared<IsochronousDevice>();
    kernel::HandleId handle_ = kernel::kInvalidHandle;
};

struct HeaderCase {
    const char* name;
    std::uint32_t packetSize;
    std::uint32_t packets;
    std::size_t dataBytes;
    NTSTATUS status;
    std::size_t information;
};

void PrintTo(const HeaderCase& c, std::ostream* os) { *os << c.name; }

class IsochHeaderTest : public IsochTest, public ::testing::WithParamInterface<HeaderCase> {};

TEST_P(IsochHeaderTest, AReadIsCheckedAgainstItsHeader)
{
    const HeaderCase& c = GetParam();
    const auto result = beginRead(handle_, isochBuffer(c.packetSize, c.packets, c.dataBytes)).get();
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(result.information, c.information);
}

INSTANTIATE_TEST_SUITE_P(
    Headers, IsochHeaderTest,
    ::testing::Values(HeaderCase{"SixteenTimesEight", 16, 8, 128, STATUS_SUCCESS, 128},
                      HeaderCase{"SizeZeroIsThePipesPacket", 0, 8, 128, STATUS_SUCCESS, 128},
                      HeaderCase{"SizeZeroWithASmallBuffer", 0, 8, 64, STATUS_INVALID_PARAMETER, 0},
                      HeaderCase{"HeaderAnnouncesMoreThanTheBuffer", 16, 9, 128, STATUS_INVALID_PARAMETER, 0},
                      HeaderCase{"OverflowingSize", 0x20000000, 8, 128, STATUS_INVALID_PARAMETER, 0},
                      HeaderCase{"NoPackets", 16, 0, 128, STATUS_INVALID_PARAMETER, 0},
                      HeaderCase{"OneHundredTwentyNinePackets", 16, 129, 16 * 129, STATUS_NO_MEMORY, 0},
                      HeaderCase{"LargerPacketsThanThePipeCarry", 32, 4, 128, STATUS_SUCCESS, 64}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(IsochTest, AReadShorterThanTheHeaderFailsAtOnce)
{
    EXPECT_EQ(beginRead(handle_, Bytes(7)).get().status, STATUS_INVALID_PARAMETER);
}

TEST_F(IsochTest, TheDataLandsInItsPacketsPlacesAndTheCountIsWhatTheyCarried)
{
    device_->setInPacketBytes(10);
    device_->setLostPackets({2});
    const auto result = beginRead(handle_, isochBuffer(16, 4, 64)).get();
    ASSERT_EQ(result.status, STATUS_SUCCESS);
    EXPECT_EQ(result.information, 30u) << "three short packets; the lost one carried nothing";
    ASSERT_EQ(result.output.size(), 72u);
    EXPECT_EQ(result.output[8], 0);       // packet 0 at offset 0
    EXPECT_EQ(result.output[8 + 16], 1);  // packet 1 at offset 16
    EXPECT_EQ(result.output[8 + 48 + 9], 3);
    EXPECT_EQ(result.output[8 + 48 + 10], 0) << "nothing after a short packet's end";
}

TEST_F(IsochTest, ATransferWhosePacketsAreAllLostFails)
{
    device_->setLostPackets({0, 1});
    const auto result = beginRead(handle_, isochBuffer(16, 2, 32)).get();
    EXPECT_EQ(result.status, STATUS_UNSUCCESSFUL);
    EXPECT_EQ(result.information, 0u);
}

TEST_F(IsochTest, AWriteSendsOnePacketAFrame)
{
    Bytes buffer = isochBuffer(16, 3, 48);
    for (std::size_t i = 0; i < 48; ++i)
        buffer[8 + i] = static_cast<std::uint8_t>(i);
    const auto result = beginWrite(handle_, buffer).get();
    EXPECT_EQ(result.status, STATUS_SUCCESS);
    EXPECT_EQ(result.information, 48u);
    const auto packets = device_->received();
    ASSERT_EQ(packets.size(), 3u);
    EXPECT_EQ(packets[2].front(), 32);
    EXPECT_EQ(packets[2].size(), 16u);
}

// An oversized header fails its write; the next queued write starts.
TEST_F(IsochTest, AFailedWriteLetsTheNextQueuedOneStart)
{
    device_->gate.close();
    PendingIo inFlight = beginWrite(handle_, isochBuffer(16, 1, 16));
    ASSERT_TRUE(device_->waitForTransfers(1));
    PendingIo oversized = beginWrite(handle_, isochBuffer(16, 4, 16));
    PendingIo next = beginWrite(handle_, isochBuffer(16, 2, 32));
    EXPECT_FALSE(oversized.done(20));
    device_->gate.open();
    EXPECT_EQ(inFlight.get().status, STATUS_SUCCESS);
    EXPECT_EQ(oversized.get().status, STATUS_INVALID_PARAMETER);
    EXPECT_EQ(next.get().information, 32u);
}

// A read at the device and another waiting behind it do not hold up a write: the
// write reaches the device before the waiting read.
TEST_F(IsochTest, ReadsAndWritesHaveQueuesOfTheirOwn)
{
    device_->gate.close();
    PendingIo first = beginRead(handle_, isochBuffer(16, 1, 16));
    ASSERT_TRUE(device_->waitForTransfers(1));
    PendingIo second = beginRead(handle_, isochBuffer(16, 1, 16));
    PendingIo writing = beginWrite(handle_, isochBuffer(16, 1, 16));
    device_->gate.open();
    EXPECT_EQ(first.get().information, 16u);
    EXPECT_EQ(second.get().information, 16u);
    EXPECT_EQ(writing.get().information, 16u);
    EXPECT_EQ(device_->arrivals(), "IOI");
}

// A read queued for the isochronous pipe starts after the selection changed to a
// bulk pipe: it is refused, not started as a bulk transfer from the wrong queue,
// and requests after it run.
TEST_F(IsochTest, AReadQueuedForOneKindOfPipeIsNeverStartedOnTheOther)
{
    device_->gate.close();
    PendingIo running = beginRead(handle_, isochBuffer(16, 2, 32));
    ASSERT_TRUE(device_->waitForTransfers(1));
    PendingIo queued = beginRead(handle_, isochBuffer(16, 2, 32));
    EXPECT_EQ(ioctl(handle_, IOCTL_QUILLON_SELECT_PIPES, {2, 3}, 2).output, (Bytes{2, 3}));
    device_->gate.open();
    EXPECT_EQ(running.get().information, 32u);
    EXPECT_EQ(queued.get().status, STATUS_UNSUCCESSFUL);
    EXPECT_EQ(writeFile(handle_, "after").status, STATUS_SUCCESS);
    EXPECT_EQ(received(readFile(handle_, 64)), "after");
}

// The close of the handle ends the read waiting in the isochronous queue at once,
// and the one at the device as soon as the device lets it go: the close then runs.
TEST_F(IsochTest, TheCloseOfItsHandleEndsTheQueuedAndTheRunningRead)
{
    device_->gate.close();
    PendingIo running = beginRead(handle_, isochBuffer(16, 1, 16));
    ASSERT_TRUE(device_->waitForTransfers(1));
    PendingIo queued = beginRead(handle_, isochBuffer(16, 1, 16));
    ASSERT_EQ(io().close(handle_), STATUS_SUCCESS);
    ASSERT_TRUE(queued.done(5000)) << "the queued read waits behind the running one";
    EXPECT_EQ(queued.get().status, STATUS_CANCELLED);
    device_->gate.open();
    EXPECT_NE(running.get().status, STATUS_PENDING);
    machine().drain();
    EXPECT_EQ(io().openHandles(), 0u);
    handle_ = open(0);
}

}  // namespace
}  // namespace sarnic_test
