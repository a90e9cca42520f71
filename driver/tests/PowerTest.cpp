// Power policy through the kernel stand-in: D3 while no handle is open, D0 for
// the handles, system sleep vetoed by an open handle, forced sleep and wake, and
// power-ups that are delayed, refused or completed above passive level.

#include "SarnicFixture.h"
#include "TestDevices.h"

#include <thread>

namespace sarnic_test {
namespace {

using namespace std::chrono_literals;

class PowerTest : public SarnicTest {
protected:
    DEVICE_POWER_STATE power(int port = 1) { return machine().devicePower(port); }
    void expectEcho(kernel::HandleId handle, std::string_view text)
    {
        EXPECT_EQ(write(handle, 0, text).status, STATUS_SUCCESS);
        EXPECT_EQ(textOf(read(handle, 1).output), text);
    }
};

TEST_F(PowerTest, AnIdleDeviceSleepsAndTheFirstOpenPowersItUpBeforeItCompletes)
{
    plug(1);
    EXPECT_EQ(power(), PowerDeviceD3) << "started with no handle: powered down at once";
    auto h = open(0);
    EXPECT_EQ(power(), PowerDeviceD0);
    expectEcho(h, "awake");  // a transfer to a sleeping device would be a verifier finding
    io().close(h);
    EXPECT_EQ(power(), PowerDeviceD3);
}

TEST_F(PowerTest, TwoHandlesPowerDownOnlyAfterTheSecondClose)
{
    plug(1);
    auto first = open(0);
    auto second = open(0);
    io().close(first);
    EXPECT_EQ(power(), PowerDeviceD0);
    expectEcho(second, "still up");
    io().close(second);
    EXPECT_EQ(power(), PowerDeviceD3);
}

TEST_F(PowerTest, SleepIsVetoedWhileAHandleIsOpenAndEveryDeviceStaysAwake)
{
    plug(1);  // idle
    plug(2);  // with a handle open
    auto h = open(1);
    int refusedBy = 0;
    EXPECT_EQ(machine().sleep(true, &refusedBy), STATUS_UNSUCCESSFUL);
    EXPECT_EQ(refusedBy, 2);
    EXPECT_EQ(machine().systemPower(), PowerSystemWorking);
    EXPECT_EQ(power(1), PowerDeviceD3);
    EXPECT_EQ(power(2), PowerDeviceD0);
    expectEcho(h, "not asleep");
    io().close(h);
    EXPECT_EQ(machine().sleep(), STATUS_SUCCESS) << "with the handle closed the system may sleep";
    machine().wake();
}

TEST_F(PowerTest, SleepWithNoHandleKeepsTheDeviceDownAfterWakeUntilTheNextOpen)
{
    plug(1);
    ASSERT_EQ(machine().sleep(), STATUS_SUCCESS);
    EXPECT_EQ(machine().systemPower(), PowerSystemSleeping3);
    EXPECT_EQ(power(), PowerDeviceD3);
    machine().wake();
    EXPECT_EQ(machine().systemPower(), PowerSystemWorking);
    EXPECT_EQ(power(), PowerDeviceD3) << "the wake keeps the idle device's state";
    auto h = open(0);
    EXPECT_EQ(power(), PowerDeviceD0);
    expectEcho(h, "next open");
    io().close(h);
}

TEST_F(PowerTest, AForcedSleepHoldsRequestsAndTheWakePowersUpBeforeAnyIo)
{
    auto source = std::make_shared<sim::ScriptedSource>();
    plug(1, source);
    auto h = open(0);
    PendingIo waiting = begin(h, sarnic::IOCTL_QUILLON_READ_PIPE(1), {}, 4096);
    ASSERT_EQ(machine().sleep(false), STATUS_SUCCESS);
    EXPECT_EQ(power(), PowerDeviceD3);
    PendingIo held = begin(h, sarnic::IOCTL_QUILLON_WRITE_PIPE(0), bytesOf("while asleep"));
    HeldOpen heldOpen = beginOpen();
    source->send(1, "queued while asleep");
    EXPECT_FALSE(held.done(30)) << "nothing reaches a sleeping device";
    EXPECT_FALSE(waiting.done(0));
    EXPECT_FALSE(heldOpen.done(0));
    EXPECT_TRUE(source->receivedOn(0).empty());

    machine().wake();
    EXPECT_EQ(held.get().status, STATUS_SUCCESS);
    ASSERT_TRUE(heldOpen.done(5000));
    ASSERT_EQ(heldOpen.future.get().status, STATUS_SUCCESS) << "the open held while asleep is replayed";
    io().close(heldOpen.future.get().handle);
    EXPECT_EQ(power(), PowerDeviceD0);
    EXPECT_EQ(source->receivedOn(0), "while asleep");
    EXPECT_EQ(textOf(waiting.get().output), "queued while asleep");
    io().close(h);
}

// The close's power-down is held at the bus; an open arriving meanwhile waits for
// it and then powers the device up again.
TEST_F(PowerTest, AnOpenDuringADelayedPowerDownWaitsAndPowersUpAgain)
{
    plug(1);
    auto h = open(0);
    machine().setPowerFaults(1, kernel::PowerFaults{false, false, true});
    std::thread closer([&] { io().close(h); });
    ASSERT_TRUE(machine().waitForDelayedPowerDown(1, 5s));
    HeldOpen opening;
    std::thread opener([&] { beginOpen(opening); });  // the open waits on this thread
    EXPECT_FALSE(opening.done(30)) << "the open waits for the power-down";
    machine().setPowerFaults(1, kernel::PowerFaults{});
    machine().releaseDelayedPowerDown(1);
    closer.join();
    opener.join();
    if (!opening.done(5000)) {
        io().cancelOpen(opening.ticket);  // so that the test ends
        FAIL() << "the open hangs";
    }
    const kernel::OpenResult result = opening.future.get();
    ASSERT_EQ(result.status, STATUS_SUCCESS);
    EXPECT_EQ(power(), PowerDeviceD0);
    expectEcho(result.handle, "up again");
    io().close(result.handle);
    EXPECT_EQ(power(), PowerDeviceD3);
}

TEST_F(PowerTest, ARefusedPowerUpFailsTheOpenUntilThePowerUpSucceeds)
{
    plug(1);
    machine().setPowerFaults(1, kernel::PowerFaults{true, false, false});
    for (int attempt = 0; attempt < 2; ++attempt) {
        auto refused = io().open(linkName(0), kernel::kGenericRead, kernel::kShareRead);
        EXPECT_EQ(refused.status, STATUS_UNSUCCESSFUL) << attempt;
        EXPECT_EQ(power(), PowerDeviceD3);
    }
    machine().setPowerFaults(1, kernel::PowerFaults{});
    auto h = open(0);
    EXPECT_EQ(power(), PowerDeviceD0);
    expectEcho(h, "powered at last");
    io().close(h);
}

// A forced sleep holds a write; the wake's power-up is refused: the held write and
// every later request fail at once instead of waiting for ever.
TEST_F(PowerTest, ARefusedWakeFailsTheHeldRequestsAndTheOnesAfter)
{
    plug(1);
    auto h = open(0);
    ASSERT_EQ(machine().sleep(false), STATUS_SUCCESS);
    PendingIo held = begin(h, sarnic::IOCTL_QUILLON_WRITE_PIPE(0), bytesOf("held"));
    EXPECT_FALSE(held.done(20));
    machine().setPowerFaults(1, kernel::PowerFaults{true, false, false});
    machine().wake();
    EXPECT_EQ(held.get().status, STATUS_UNSUCCESSFUL);
    EXPECT_EQ(write(h, 0, "later").status, STATUS_UNSUCCESSFUL);
    EXPECT_EQ(power(), PowerDeviceD3);
    io().close(h);

    machine().setPowerFaults(1, kernel::PowerFaults{});
    auto again = open(0);
    expectEcho(again, "usable again");
    io().close(again);
}

struct AbovePassiveCase {
    const char* name;
    ULONG failingTag;  // 0: nothing fails
    NTSTATUS open;
};

void PrintTo(const AbovePassiveCase& c, std::ostream* os) { *os << c.name; }

class AbovePassiveTest : public PowerTest, public ::testing::WithParamInterface<AbovePassiveCase> {};

// The bus completes the power-up at DISPATCH_LEVEL: D0 is recorded by a work item.
// Without memory for it (its context, or the work item) the power-up counts as
// failed and the open fails rather than waiting for ever.
TEST_P(AbovePassiveTest, APowerUpCompletedAtDispatchLevelIsFinishedByAWorkItem)
{
    const AbovePassiveCase& c = GetParam();
    plug(1);
    machine().setPowerFaults(1, kernel::PowerFaults{false, true, false});
    if (c.failingTag != 0)
        kernel::Verifier::failAllocations(c.failingTag, 1);
    auto result = io().open(linkName(0), kernel::kGenericRead, kernel::kShareRead);
    kernel::Verifier::clearFailureInjection();
    EXPECT_EQ(result.status, c.open);
    if (NT_SUCCESS(result.status)) {
        expectEcho(result.handle, "finished by the work item");
        io().close(result.handle);
        EXPECT_EQ(power(), PowerDeviceD3);
        return;
    }
    machine().setPowerFaults(1, kernel::PowerFaults{});
    auto h = open(0);
    expectEcho(h, "after the failure");
    io().close(h);
}

INSTANTIATE_TEST_SUITE_P(
    WorkItem, AbovePassiveTest,
    ::testing::Values(AbovePassiveCase{"Allocated", 0, STATUS_SUCCESS},
                      AbovePassiveCase{"ContextFails", MakePoolTag('S', 'r', 'n', 'c'), STATUS_UNSUCCESSFUL},
                      AbovePassiveCase{"WorkItemFails", kernel::kWorkItemTag, STATUS_UNSUCCESSFUL}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PowerTest, SurpriseRemovalWhilePoweredDownLeavesNothingBehind)
{
    plug(1);
    ASSERT_EQ(power(), PowerDeviceD3);
    machine().unplug(1);
    machine().drain();
    EXPECT_FALSE(machine().nameExists(deviceName(0)));
    EXPECT_EQ(io().open(linkName(0), kernel::kGenericRead, kernel::kShareRead).status, STATUS_OBJECT_NAME_NOT_FOUND);
    EXPECT_EQ(kernel::Verifier::poolBlocksInUse(), 0);
    plug(2);
    auto h = open(0);
    expectEcho(h, "the number is free again");
    io().close(h);
}

// Opens and closes from several threads at once: each open finds the device
// powered, and the last close powers it down.
TEST_F(PowerTest, OpensAndClosesRacingOnSeveralThreadsNeverFindTheDeviceAsleep)
{
    plug(1);
    const Bytes serialString = {0x09, 0x04, 0, 0, sim::SimulatedR41::kSerialIndex, 0, 0, 0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 3; ++t)
        threads.emplace_back([&] {
            for (int round = 0; round < 15; ++round) {
                auto h = open(0);
                // A control transfer that reaches the device.
                EXPECT_EQ(ioctl(h, sarnic::IOCTL_QUILLON_GET_STRING_DESCRIPTOR, serialString, 256).status,
                          STATUS_SUCCESS);
                io().close(h);
            }
        });
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(power(), PowerDeviceD3);
}

// A handle opened and closed while the device is being started (the driver takes
// opens of a device not started yet) does not power it down in the middle of its
// configuration: the start finishes on a powered device and then powers it down.
TEST_F(PowerTest, ACloseDuringTheStartLeavesTheDevicePoweredUntilTheStartIsDone)
{
    auto device = std::make_shared<SlowStartDevice>();
    NTSTATUS started = STATUS_PENDING;
    std::thread plugger([&] { started = machine().plug(1, device); });
    ASSERT_TRUE(device->gate.waitUntilHeld());
    auto early = io().open(linkName(0), kernel::kGenericRead, kernel::kShareRead);
    ASSERT_EQ(early.status, STATUS_SUCCESS);
    io().close(early.handle);
    device->gate.open();
    plugger.join();
    EXPECT_EQ(started, STATUS_SUCCESS);
    EXPECT_EQ(power(), PowerDeviceD3);
    auto h = open(0);
    expectEcho(h, "configured while powered");
    io().close(h);
}

}  // namespace
}  // namespace sarnic_test
