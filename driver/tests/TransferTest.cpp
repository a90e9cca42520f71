// Bulk transfers through the per-pipe control codes: echo, short packets,
// stalls and errors, cancel, a read and a write at once.

#include "SarnicFixture.h"
#include "TestDevices.h"

namespace sarnic_test {
namespace {

using sarnic::IOCTL_QUILLON_READ_PIPE;
using sarnic::IOCTL_QUILLON_RESET_PIPE;

class TransferTest : public SarnicTest, public ::testing::WithParamInterface<bool> {
protected:
    kernel::PlugOptions plugOptions() const
    {
        kernel::PlugOptions options;
        options.completeInline = GetParam();
        return options;
    }
    std::shared_ptr<sim::ScriptedSource> plugScripted(sim::R41UsbOptions options = {})
    {
        auto source = std::make_shared<sim::ScriptedSource>();
        device_ = plug(1, source, std::move(options), plugOptions());
        return source;
    }
    std::shared_ptr<sim::SimulatedR41> device_;
};

TEST_P(TransferTest, WritesAreEchoedOnBothPipePairs)
{
    plug(1, nullptr, {}, plugOptions());
    auto h = open(0);
    auto w = write(h, 0, "enquire\r");
    EXPECT_EQ(w.status, STATUS_SUCCESS);
    EXPECT_EQ(w.information, 8u);
    EXPECT_TRUE(w.output.empty());
    EXPECT_EQ(textOf(read(h, 1).output), "enquire\r");
    EXPECT_EQ(write(h, 2, "console").status, STATUS_SUCCESS);
    EXPECT_EQ(textOf(read(h, 3).output), "console");
    io().close(h);
}

TEST_P(TransferTest, AShortPacketEndsAReadWithTheBytesReceived)
{
    sim::R41UsbOptions options;
    options.inTransferSizes = {30, 37};
    auto source = plugScripted(options);
    auto h = open(0);
    const std::string record(65, 'A');
    source->send(1, record + "\r\n");
    auto first = read(h, 1, 4096);
    auto second = read(h, 1, 4096);
    EXPECT_EQ(first.status, STATUS_SUCCESS);
    EXPECT_EQ(first.information, 30u);
    EXPECT_EQ(second.information, 37u);
    EXPECT_EQ(textOf(first.output) + textOf(second.output), record + "\r\n");
    io().close(h);
}

TEST_P(TransferTest, AReadNoLongerThanItsOutputLeavesTheRestQueued)
{
    auto source = plugScripted();
    auto h = open(0);
    source->send(1, "0123456789");
    EXPECT_EQ(textOf(read(h, 1, 4).output), "0123");
    EXPECT_EQ(textOf(read(h, 1, 4096).output), "456789");
    io().close(h);
}

TEST_P(TransferTest, AStallFailsReadsUntilThePipeIsReset)
{
    auto source = plugScripted();
    auto h = open(0);
    device_->stallEndpoint(1);
    source->send(1, "data");
    EXPECT_EQ(read(h, 1).status, STATUS_IO_DEVICE_ERROR);
    EXPECT_EQ(read(h, 1).status, STATUS_IO_DEVICE_ERROR);  // the driver does not reset by itself
    EXPECT_EQ(ioctl(h, IOCTL_QUILLON_RESET_PIPE, {1, 0}).status, STATUS_SUCCESS);
    EXPECT_EQ(textOf(read(h, 1).output), "data");
    io().close(h);
}

// A program that opens the instrument does not meet a halt left from before its
// open: the first handle's open resets every pipe. A handle opened beside another
// leaves the pipes as they are.
TEST_P(TransferTest, TheFirstOpenClearsAHaltLeftFromBefore)
{
    auto source = plugScripted();
    auto first = open(0);
    device_->stallEndpoint(0);
    EXPECT_EQ(write(first, 0, "lost").status, STATUS_IO_DEVICE_ERROR);
    auto beside = open(0);
    EXPECT_EQ(write(beside, 0, "lost too").status, STATUS_IO_DEVICE_ERROR);
    io().close(first);
    io().close(beside);

    auto h = open(0);
    EXPECT_EQ(write(h, 0, "reaches it").status, STATUS_SUCCESS);
    EXPECT_EQ(source->receivedOn(0), "reaches it");
    io().close(h);
}

// Opens are carried out one at a time: one begun while the first starts the pipes
// afresh is granted only after that, so the first open's aborts cannot end its
// transfers.
using OpenTest = SarnicTest;

TEST_F(OpenTest, AnOpenWaitsWhileTheFirstStartsThePipesAfresh)
{
    auto device = std::make_shared<SlowHaltClearDevice>();
    plugModel(1, device);
    device->gate.close();
    // The driver runs an open on the thread that issues it.
    auto openOnItsOwnThread = [this] {
        return std::async(std::launch::async, [this] {
            return io().open(linkName(0), kernel::kGenericRead | kernel::kGenericWrite,
                             kernel::kShareRead | kernel::kShareWrite);
        });
    };
    auto first = openOnItsOwnThread();
    ASSERT_TRUE(device->gate.waitUntilHeld());
    auto second = openOnItsOwnThread();
    EXPECT_EQ(second.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout)
        << "granted while the pipes were being started afresh";
    device->gate.open();
    const kernel::OpenResult a = first.get();
    const kernel::OpenResult b = second.get();
    EXPECT_EQ(a.status, STATUS_SUCCESS);
    EXPECT_EQ(b.status, STATUS_SUCCESS);
    io().close(a.handle);
    io().close(b.handle);
}

TEST_P(TransferTest, ATransmissionErrorFailsOneTransfer)
{
    auto source = plugScripted();
    auto h = open(0);
    device_->failTransfers(0, 1);
    EXPECT_EQ(write(h, 0, "lost").status, STATUS_UNSUCCESSFUL);
    EXPECT_EQ(write(h, 0, "kept").status, STATUS_SUCCESS);
    EXPECT_EQ(source->receivedOn(0), "kept");
    io().close(h);
}

TEST_P(TransferTest, CancelEndsAnInFlightReadAndThePipeIsFreeAgain)
{
    auto source = plugScripted();
    auto h = open(0);
    PendingIo pending = begin(h, IOCTL_QUILLON_READ_PIPE(1), {}, 4096);
    EXPECT_FALSE(pending.done(30));
    EXPECT_EQ(io().cancel(h), STATUS_SUCCESS);
    EXPECT_EQ(pending.get().status, STATUS_UNSUCCESSFUL);  // a cancelled transfer fails
    source->send(1, "next");
    EXPECT_EQ(textOf(read(h, 1).output), "next");
    io().close(h);
}

TEST_P(TransferTest, AReadAndAWriteRunOnDifferentPipesAtOnce)
{
    auto source = plugScripted();
    auto h = open(0);
    PendingIo reading = begin(h, IOCTL_QUILLON_READ_PIPE(1), {}, 4096);
    EXPECT_EQ(write(h, 0, "sweep\r").status, STATUS_SUCCESS);  // while the read waits
    EXPECT_FALSE(reading.done(0));
    EXPECT_EQ(source->receivedOn(0), "sweep\r");
    source->send(1, "record");
    EXPECT_EQ(textOf(reading.get().output), "record");
    io().close(h);
}

TEST_P(TransferTest, DelayedAnswersStillArrive)
{
    sim::R41UsbOptions options;
    options.inDelayMs = 20;
    options.outDelayMs = 20;
    plug(1, nullptr, options, plugOptions());
    auto h = open(0);
    EXPECT_EQ(write(h, 0, "slow").status, STATUS_SUCCESS);
    EXPECT_EQ(textOf(read(h, 1).output), "slow");
    io().close(h);
}

INSTANTIATE_TEST_SUITE_P(Completion, TransferTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Inline" : "BusThread"; });

}  // namespace
}  // namespace sarnic_test
