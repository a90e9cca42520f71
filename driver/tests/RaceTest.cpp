// Races forced with gates: exclusive against shared open, cancel against
// completion, close against a pending read.

#include "SarnicFixture.h"
#include "TestDevices.h"

#include <atomic>
#include <condition_variable>
#include <latch>
#include <thread>

namespace sarnic_test {
namespace {

using sarnic::IOCTL_QUILLON_READ_PIPE;

// A device whose IN answers wait at a gate, so a test can act while the bus is
// inside the device.
class GatedDevice final : public ForwardingDevice {
public:
    using ForwardingDevice::ForwardingDevice;
    kernel_test::Gate gate;

    kernel::usb::Answer bulkIn(int endpoint, std::size_t maxLength) override
    {
        gate.pass();
        return ForwardingDevice::bulkIn(endpoint, maxLength);
    }
};

class RaceTest : public SarnicTest {
protected:
    struct Gated {
        std::shared_ptr<sim::ScriptedSource> source = std::make_shared<sim::ScriptedSource>();
        std::shared_ptr<GatedDevice> device;
    };
    Gated plugGated()
    {
        Gated g;
        g.device = std::make_shared<GatedDevice>(std::make_shared<sim::SimulatedR41>(g.source));
        plugModel(1, g.device);
        return g;
    }
};

TEST_F(RaceTest, ExclusiveAndSharedOpensNeverBothSucceed)
{
    plug(1);
    for (int round = 0; round < 100; ++round) {
        std::latch start(2);
        kernel::OpenResult exclusive;
        kernel::OpenResult shared;
        std::thread a([&] {
            start.arrive_and_wait();
            exclusive = io().open(linkName(0), kernel::kGenericRead, kernel::kShareNone);
        });
        std::thread b([&] {
            start.arrive_and_wait();
            shared = io().open(linkName(0), kernel::kGenericRead, kernel::kShareRead | kernel::kShareWrite);
        });
        a.join();
        b.join();
        EXPECT_NE(NT_SUCCESS(exclusive.status), NT_SUCCESS(shared.status)) << "round " << round;
        for (const auto& r : {exclusive, shared})
            if (NT_SUCCESS(r.status))
                io().close(r.handle);
    }
}

// The cancel arrives while the bus is inside the device; the device's answer
// then decides: data completes the read, nothing ends it as cancelled.
TEST_F(RaceTest, CancelWhileTheDeviceAnswersCompletesOnce)
{
    for (bool dataArrives : {true, false}) {
        Gated g = plugGated();
        auto h = open(0);
        if (dataArrives)
            g.source->send(1, "won");
        g.device->gate.close();
        PendingIo pending = begin(h, IOCTL_QUILLON_READ_PIPE(1), {}, 4096);
        ASSERT_TRUE(g.device->gate.waitUntilHeld());
        EXPECT_EQ(io().cancel(h), STATUS_SUCCESS);
        EXPECT_FALSE(pending.done(10));
        g.device->gate.open();
        auto result = pending.get();
        if (dataArrives) {
            EXPECT_EQ(result.status, STATUS_SUCCESS);
            EXPECT_EQ(textOf(result.output), "won");
        } else {
            EXPECT_EQ(result.status, STATUS_UNSUCCESSFUL);
        }
        io().close(h);
        machine().unplug(1);
        machine().drain();
    }
}

TEST_F(RaceTest, CancelAgainstCompletionFromAnotherThread)
{
    auto source = std::make_shared<sim::ScriptedSource>();
    plug(1, source);
    auto h = open(0);
    for (int round = 0; round < 100; ++round) {
        PendingIo pending = begin(h, IOCTL_QUILLON_READ_PIPE(1), {}, 4096);
        std::latch start(2);
        std::thread sender([&] {
            start.arrive_and_wait();
            source->send(1, "x");
        });
        std::thread canceller([&] {
            start.arrive_and_wait();
            io().cancel(h);
        });
        sender.join();
        canceller.join();
        auto result = pending.get();
        if (result.status == STATUS_SUCCESS) {
            EXPECT_EQ(textOf(result.output), "x");
        } else {
            EXPECT_EQ(result.status, STATUS_UNSUCCESSFUL);
            EXPECT_EQ(textOf(read(h, 1).output), "x");  // nothing was lost
        }
    }
    io().close(h);
}

// The close of a handle ends its read at the bus just as the instrument's data
// comes: the read has it, or the read ends without it and the next reader does.
TEST_F(RaceTest, CloseAgainstAPendingRead)
{
    auto source = std::make_shared<sim::ScriptedSource>();
    plug(1, source);
    for (int round = 0; round < 50; ++round) {
        auto h = open(0);
        PendingIo pending = begin(h, IOCTL_QUILLON_READ_PIPE(1), {}, 4096);
        std::latch start(2);
        std::thread closer([&] {
            start.arrive_and_wait();
            io().close(h);
        });
        std::thread sender([&] {
            start.arrive_and_wait();
            source->send(1, "late");
        });
        closer.join();
        sender.join();
        const kernel::UserIo::Result ended = pending.get();
        machine().drain();
        EXPECT_EQ(io().openHandles(), 0u) << "round " << round << ": the close ran once the read ended";
        if (ended.status == STATUS_SUCCESS) {
            EXPECT_EQ(textOf(ended.output), "late") << "round " << round;
            continue;
        }
        EXPECT_EQ(ended.status, STATUS_UNSUCCESSFUL) << "round " << round << ": given up at the bus";
        auto next = open(0);
        EXPECT_EQ(textOf(read(next, 1).output), "late") << "round " << round << ": nothing was lost";
        io().close(next);
    }
}

// The cleanup of a handle sweeps its waiting reads out of the queue while another
// thread cancels them one by one: each ends exactly once, as cancelled (a request
// completed by the cancel while the sweep still held it would be touched after it
// was freed, which AddressSanitizer reports).
TEST_F(RaceTest, CleanupAndCancelOfTheSameWaitingReadsCompleteEachOnce)
{
    auto source = std::make_shared<sim::ScriptedSource>();
    plug(1, source);
    constexpr int kWaiting = 8;
    constexpr kernel::RequestTag kRunning = 100;
    for (int round = 0; round < 40; ++round) {
        auto h = open(0);
        PendingIo running = beginRead(h, 64, kRunning);
        std::vector<PendingIo> waiting;
        for (int i = 1; i <= kWaiting; ++i)
            waiting.push_back(beginRead(h, 64, static_cast<kernel::RequestTag>(i)));
        std::latch start(2);
        std::thread canceller([&] {
            start.arrive_and_wait();
            for (int i = kWaiting; i >= 1; --i)
                io().cancel(h, static_cast<kernel::RequestTag>(i));
        });
        std::thread closer([&] {
            start.arrive_and_wait();
            io().close(h);
        });
        canceller.join();
        closer.join();
        for (const PendingIo& w : waiting)
            EXPECT_EQ(w.get().status, STATUS_CANCELLED) << "round " << round;
        EXPECT_EQ(running.get().status, STATUS_UNSUCCESSFUL) << "round " << round << ": the close ends it at the bus";
        machine().drain();
    }
}


// Opens tried over and over while the instrument is plugged in again and again:
// some reach it while it is being started and configured. They and the start
// must not trip over each other (the thread sanitizer's run sees any access to
// the configuration they share unguarded), and the started instrument answers.
TEST_F(RaceTest, OpensDuringTheStartLeaveItsConfigurationToIt)
{
    for (int round = 0; round < 20; ++round) {
        std::atomic<bool> started{false};
        std::thread opener([&] {
            while (!started) {
                auto r = io().open(linkName(0), kernel::kGenericRead | kernel::kGenericWrite,
                                   kernel::kShareRead | kernel::kShareWrite);
                if (NT_SUCCESS(r.status))
                    io().close(r.handle);
            }
        });
        plug(1);
        started = true;
        opener.join();
        auto h = open(0);
        EXPECT_EQ(write(h, 0, "after the start").status, STATUS_SUCCESS) << "round " << round;
        EXPECT_EQ(textOf(read(h, 1).output), "after the start") << "round " << round;
        io().close(h);
        machine().unplug(1);
        machine().drain();
    }
}

}  // namespace
}  // namespace sarnic_test
