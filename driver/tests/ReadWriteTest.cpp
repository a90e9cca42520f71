// Plain reads and writes on bulk pipes: one queue for both, started one at a time,
// with cancel, cleanup and removal.

#include "SarnicFixture.h"

namespace sarnic_test {
namespace {

using sarnic::IOCTL_QUILLON_SELECT_PIPES;

// Fixture for plain reads and writes. device_ is set only by plugScripted; tests that call plug
// directly leave it null.
class ReadWriteTest : public SarnicTest {
protected:
    std::shared_ptr<sim::ScriptedSource> plugScripted()
    {
        auto source = std::make_shared<sim::ScriptedSource>();
        // The ScriptedSource decides when IN data arrives and records what the device received on
        // each OUT pipe.
        device_ = plug(1, source);
        return source;
    }
    std::shared_ptr<sim::SimulatedR41> device_;
};

TEST_F(ReadWriteTest, ReadsAndWritesUseTheDefaultPipes)
{
    plug(1);
    auto h = open(0);
    const auto written = writeFile(h, "enquire\r");
    EXPECT_EQ(written.status, STATUS_SUCCESS);
    // 8 is the length of "enquire\r": seven letters plus the carriage return.
    EXPECT_EQ(written.information, 8u);
    const auto read = readFile(h, 64);
    EXPECT_EQ(read.status, STATUS_SUCCESS);
    EXPECT_EQ(received(read), "enquire\r") << "OUT 0 comes back on IN 1";
    io().close(h);
}

TEST_F(ReadWriteTest, AZeroLengthReadOrWriteFailsAtOnce)
{
    plug(1);
    auto h = open(0);
    // A zero-length read and an empty write are both rejected with STATUS_INVALID_PARAMETER rather
    // than queued.
    EXPECT_EQ(readFile(h, 0).status, STATUS_INVALID_PARAMETER);
    EXPECT_EQ(writeFile(h, "").status, STATUS_INVALID_PARAMETER);
    io().close(h);
}

TEST_F(ReadWriteTest, AWriteBehindAPendingReadWaitsForIt)
{
    auto source = plugScripted();
    auto h = open(0);
    PendingIo reading = beginRead(h, 64);
    PendingIo writing = beginWrite(h, bytesOf("sweep\r"));
    EXPECT_FALSE(writing.done(30)) << "reads and writes share one queue";
    // The write waits in the queue behind the read, so OUT 0 has received nothing yet.
    EXPECT_TRUE(source->receivedOn(0).empty());
    // Data on IN 1 completes the read, and only then does the queue start the write.
    source->send(1, "record");
    EXPECT_EQ(received(reading.get()), "record");
    EXPECT_EQ(writing.get().status, STATUS_SUCCESS);
    EXPECT_EQ(source->receivedOn(0), "sweep\r");
    io().close(h);
}

TEST_F(ReadWriteTest, CancellingAWaitingReadLeavesTheRunningOneAndTheRestInOrder)
{
    auto source = plugScripted();
    auto h = open(0);
    PendingIo running = beginRead(h, 64, 1);
    PendingIo cancelled = beginRead(h, 64, 2);
    PendingIo after = beginRead(h, 64, 3);
    // Cancels by tag 2 only, the read still waiting in the queue.
    EXPECT_EQ(io().cancel(h, 2), STATUS_SUCCESS);
    EXPECT_EQ(cancelled.get().status, STATUS_CANCELLED);
    // The running read, tag 1, is untouched by that cancel.
    EXPECT_FALSE(running.done(20));
    source->send(1, "first");
    EXPECT_EQ(received(running.get()), "first");
    // This data goes to tag 3, which shows the cancelled read left the queue without reordering
    // the others.
    source->send(1, "second");
    EXPECT_EQ(received(after.get()), "second");
    io().close(h);
}

TEST_F(ReadWriteTest, ClosingOneHandleCancelsOnlyItsWaitingRequests)
{
    auto source = plugScripted();
    auto mine = open(0);
    auto other = open(0);
    PendingIo running = beginRead(other, 64);
    PendingIo mineWaiting = beginRead(mine, 64);
    PendingIo otherWaiting = beginRead(other, 64);
    // The handle mine owns only the waiting read in the middle. The reads of other, running and
    // queued, go on in order.
    io().close(mine);
    EXPECT_EQ(mineWaiting.get().status, STATUS_CANCELLED);
    source->send(1, "a");
    EXPECT_EQ(received(running.get()), "a");
    source->send(1, "b");
    EXPECT_EQ(received(otherWaiting.get()), "b");
    io().close(other);
}

TEST_F(ReadWriteTest, AReadStartsOnThePipeSelectedWhenItStarts)
{
    auto source = plugScripted();
    auto h = open(0);
    PendingIo first = beginRead(h, 64);
    PendingIo second = beginRead(h, 64);
    // Input {3, 2} is echoed back, and the sends below show reads moving to IN 3 and writes to OUT
    // 2. The first read has already started on IN 1, while the second starts only after it, so on
    // IN 3.
    EXPECT_EQ(ioctl(h, IOCTL_QUILLON_SELECT_PIPES, {3, 2}, 2).output, (Bytes{3, 2}));
    source->send(3, "console");
    source->send(1, "commands");
    EXPECT_EQ(received(first.get()), "commands") << "started before the change";
    EXPECT_EQ(received(second.get()), "console") << "started after it";
    EXPECT_EQ(writeFile(h, "typed").status, STATUS_SUCCESS);
    EXPECT_EQ(source->receivedOn(2), "typed");
    io().close(h);
}

// The bus fails the running read as the device leaves; that may start the waiting
// read before the surprise removal reaches the driver (which would cancel it):
// either way it fails and moves nothing.
TEST_F(ReadWriteTest, SurpriseRemovalFailsTheRunningAndTheWaitingRead)
{
    plugScripted();
    auto h = open(0);
    PendingIo running = beginRead(h, 64);
    PendingIo waiting = beginRead(h, 64);
    // Confirms the read is running at the device before the unplug.
    EXPECT_FALSE(running.done(20));
    machine().unplug(1);
    const auto failed = running.get();
    EXPECT_EQ(failed.status, STATUS_UNSUCCESSFUL);
    EXPECT_EQ(failed.information, 0u) << "a failed transfer moved nothing";
    const auto second = waiting.get();
    // Depending on which comes first, the waiting read is cancelled by the removal or started and
    // failed at the bus.
    EXPECT_THAT(second.status, ::testing::AnyOf(STATUS_CANCELLED, STATUS_UNSUCCESSFUL));
    EXPECT_EQ(second.information, 0u);
    // Once the removal has reached the driver, a new read on the still-open handle is refused with
    // STATUS_DELETE_PENDING.
    EXPECT_EQ(readFile(h, 64).status, STATUS_DELETE_PENDING);
    io().close(h);
}

TEST_F(ReadWriteTest, ABufferThatCannotBeMappedFailsTheRequestAndTheNextOneRuns)
{
    plug(1);
    auto h = open(0);
    // Injected allocation failures under the system-mapping tag make mapping the write's buffer
    // fail, so that request ends with STATUS_INSUFFICIENT_RESOURCES.
    kernel::Verifier::failAllocations(kernel::kSystemMappingTag, 1);
    EXPECT_EQ(writeFile(h, "lost").status, STATUS_INSUFFICIENT_RESOURCES);
    kernel::Verifier::clearFailureInjection();
    // With injection cleared, this write succeeds, which shows the failed request did not stall
    // the queue.
    EXPECT_EQ(writeFile(h, "kept").status, STATUS_SUCCESS);
    EXPECT_EQ(received(readFile(h, 64)), "kept");
    io().close(h);
}

}  // namespace
}  // namespace sarnic_test
