// Plug and Play sequences: held opens replayed, failed or cancelled; refused
// queries; orderly and surprise removal; what is answered while a start is held.

#include "SarnicFixture.h"
#include "TestDevices.h"

#include <functional>
#include <future>
#include <thread>

namespace sarnic_test {
namespace {

// RecordingDevice counts requests by this code; the stop and remove tests count configure and
// deconfigure by it.
constexpr std::uint8_t kSetConfiguration = kernel::usb::request::SetConfiguration;

class PnpTest : public SarnicTest {};

// hold puts the device into a state where opens wait, release ends that state one way, and
// expected is the final status of the open held in between.
struct HeldCase {
    const char* name;
    std::function<void(kernel::Machine&)> hold;     // puts the device where opens wait
    // The ticket identifies the held open; only the cancelling case uses it.
    std::function<void(PnpTest&, kernel::Machine&, kernel::OpenTicket)> release;
    NTSTATUS expected;
};

void PrintTo(const HeldCase& c, std::ostream* os) { *os << c.name; }


class HeldRequestTest : public PnpTest, public ::testing::WithParamInterface<HeldCase> {};

// The 50 ms check proves the open is held before release runs; afterwards it has 5 s to end, and a
// successful handle must also echo a write through pipe 0 and a read from pipe 1.
TEST_P(HeldRequestTest, HeldOpenEndsAsTheSequenceSays)
{
    const HeldCase& c = GetParam();
    plug(1);
    c.hold(machine());
    HeldOpen held = beginOpen();
    EXPECT_FALSE(held.done(50)) << "the open should be held";
    c.release(*this, machine(), held.ticket);
    ASSERT_TRUE(held.done(5000));
    const kernel::OpenResult result = held.future.get();
    EXPECT_EQ(result.status, c.expected);
    if (NT_SUCCESS(result.status)) {
        EXPECT_EQ(write(result.handle, 0, "after").status, STATUS_SUCCESS);
        EXPECT_EQ(textOf(read(result.handle, 1).output), "after");
        io().close(result.handle);
    }
}

// On failure ASSERT_EQ in a void helper returns from the helper only; the test itself goes on.
void queryStop(kernel::Machine& m) { ASSERT_EQ(m.queryStop(1), STATUS_SUCCESS); }
void queryRemove(kernel::Machine& m) { ASSERT_EQ(m.queryRemove(1), STATUS_SUCCESS); }

// Ending the held state without removal (cancel stop, stop then start, cancel remove) replays the
// open with success; an orderly or surprise removal fails it with STATUS_DELETE_PENDING.
INSTANTIATE_TEST_SUITE_P(
    Sequences, HeldRequestTest,
    ::testing::Values(
        HeldCase{"ReplayedAfterCancelStop", queryStop,
                 [](PnpTest&, kernel::Machine& m, kernel::OpenTicket) { m.cancelStop(1); }, STATUS_SUCCESS},
        HeldCase{"ReplayedAfterStopAndStart", queryStop,
                 [](PnpTest&, kernel::Machine& m, kernel::OpenTicket) {
                     m.stop(1);
                     EXPECT_EQ(m.start(1), STATUS_SUCCESS);
                 },
                 STATUS_SUCCESS},
        HeldCase{"ReplayedAfterCancelRemove", queryRemove,
                 [](PnpTest&, kernel::Machine& m, kernel::OpenTicket) { m.cancelRemove(1); }, STATUS_SUCCESS},
        HeldCase{"FailedByRemove", queryRemove,
                 [](PnpTest&, kernel::Machine& m, kernel::OpenTicket) { m.remove(1); }, STATUS_DELETE_PENDING},
        HeldCase{"FailedBySurpriseRemovalWhileStopped",
                 [](kernel::Machine& m) {
                     queryStop(m);
                     m.stop(1);
                 },
                 [](PnpTest&, kernel::Machine& m, kernel::OpenTicket) { m.unplug(1); }, STATUS_DELETE_PENDING},
        HeldCase{"CancelledWhileHeld", queryStop,
                 [](PnpTest& t, kernel::Machine& m, kernel::OpenTicket ticket) {
                     (void)t;
                     // The open is cancelled and drained before cancelStop, so the replay that
                     // cancelStop starts finds it already ended and it stays STATUS_CANCELLED.
                     EXPECT_EQ(m.userIo().cancelOpen(ticket), STATUS_SUCCESS);
                     m.drain();
                     m.cancelStop(1);
                 },
                 STATUS_CANCELLED}),
    [](const auto& info) { return std::string(info.param.name); });

// An open handle makes both queries fail, and after the cancelRemove that follows, the handle
// still echoes.
TEST_F(PnpTest, QueriesAreRefusedWhileAHandleIsOpen)
{
    plug(1);
    auto h = open(0);
    EXPECT_EQ(machine().queryStop(1), STATUS_UNSUCCESSFUL);
    EXPECT_EQ(machine().queryRemove(1), STATUS_UNSUCCESSFUL);
    machine().cancelRemove(1);  // as the Plug and Play manager follows a refused query
    EXPECT_EQ(write(h, 0, "still").status, STATUS_SUCCESS);
    EXPECT_EQ(textOf(read(h, 1).output), "still");
    io().close(h);
}

// Cancel-remove returns the device to the state it had before the query, whether
// the query was refused or granted: a stopped device stays stopped.
class CancelRemoveTest : public PnpTest, public ::testing::WithParamInterface<bool> {};

// With true a query remove is granted on the stopped device; with false cancelRemove arrives with
// no query before it; either way opens stay held until start().
TEST_P(CancelRemoveTest, CancelRemoveDoesNotRestartAStoppedDevice)
{
    plug(1);
    ASSERT_EQ(machine().queryStop(1), STATUS_SUCCESS);
    machine().stop(1);
    if (GetParam()) {
        ASSERT_EQ(machine().queryRemove(1), STATUS_SUCCESS);
    }
    machine().cancelRemove(1);  // the device stays stopped: opens are held
    HeldOpen held = beginOpen();
    EXPECT_FALSE(held.done(50));
    // The start is what lets the held open through.
    EXPECT_EQ(machine().start(1), STATUS_SUCCESS);
    ASSERT_TRUE(held.done(5000));
    EXPECT_EQ(held.future.get().status, STATUS_SUCCESS);
    io().close(held.future.get().handle);
}

// The bool parameter names the case, true as Granted and false as Refused.
INSTANTIATE_TEST_SUITE_P(Query, CancelRemoveTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Granted" : "Refused"; });

// The driver takes opens of a device whose start is still under way; until the
// start has finished its requests answer as before any start (no descriptor, no
// pipes), and nothing of the half-made configuration is read meanwhile.
TEST_F(PnpTest, RequestsDuringTheStartAnswerAsBeforeAnyStart)
{
    // plug() runs on its own thread because it returns only once the start is done, and the start
    // waits at the device's gate.
    auto device = std::make_shared<SlowStartDevice>();
    NTSTATUS started = STATUS_PENDING;
    std::thread plugger([&] { started = machine().plug(1, device); });
    ASSERT_TRUE(device->gate.waitUntilHeld());
    auto early = io().open(linkName(0), kernel::kGenericRead | kernel::kGenericWrite, kernel::kShareRead);
    ASSERT_EQ(early.status, STATUS_SUCCESS);
    EXPECT_EQ(ioctl(early.handle, sarnic::IOCTL_QUILLON_GET_DEVICE_DESCRIPTOR, {}, 18).information, 0u);
    EXPECT_EQ(ioctl(early.handle, sarnic::IOCTL_QUILLON_GET_CONFIG_DESCRIPTOR, {}, 512).status, STATUS_UNSUCCESSFUL);
    EXPECT_EQ(write(early.handle, 0, "early").status, STATUS_UNSUCCESSFUL);
    EXPECT_EQ(writeFile(early.handle, "early").status, STATUS_UNSUCCESSFUL);
    // Opening the gate lets the start finish; started is read only after join, once the plugging
    // thread has written it.
    device->gate.open();
    plugger.join();
    EXPECT_EQ(started, STATUS_SUCCESS);
    // The same handle now gets the 18-byte device descriptor that it could not get during the
    // start.
    EXPECT_EQ(ioctl(early.handle, sarnic::IOCTL_QUILLON_GET_DEVICE_DESCRIPTOR, {}, 18).information, 18u);
    EXPECT_EQ(write(early.handle, 0, "started").status, STATUS_SUCCESS);
    EXPECT_EQ(textOf(read(early.handle, 1).output), "started");
    io().close(early.handle);
}

// A device whose start is held (a real one's control requests may take seconds)
// holds back the other Plug and Play operations, not what the machine says is on
// its ports, nor another device's requests.
TEST_F(PnpTest, WhileAStartIsHeldThePortsAreToldAndAnotherDeviceAnswers)
{
    plug(1);
    const kernel::HandleId other = open(0);
    auto device = std::make_shared<SlowStartDevice>();
    NTSTATUS started = STATUS_PENDING;
    std::thread plugger([&] { started = machine().plug(2, device); });
    ASSERT_TRUE(device->gate.waitUntilHeld());
    // The machine is asked on another thread, so a machine blocked by the held start shows up as a
    // 2 s timeout instead of hanging the test.
    auto told = std::async(std::launch::async, [&] {
        return std::pair(machine().pluggedPorts(), machine().functionDeviceName(1));
    });
    const bool answered = told.wait_for(std::chrono::seconds(2)) == std::future_status::ready;
    EXPECT_TRUE(answered) << "the machine waited for the start";
    EXPECT_EQ(write(other, 0, "meanwhile").status, STATUS_SUCCESS);
    EXPECT_EQ(textOf(read(other, 1).output), "meanwhile");
    device->gate.open();
    plugger.join();
    EXPECT_EQ(started, STATUS_SUCCESS);
    // get() is called only if the answer came within the timeout.
    if (answered) {
        const auto [ports, name] = told.get();
        // Both ports are listed, and the first device keeps instance 0.
        EXPECT_EQ(ports, (std::vector<int>{1, 2}));
        EXPECT_EQ(name, deviceName(0));
    }
    io().close(other);
}

TEST_F(PnpTest, OrderlyRemoveDeconfiguresAndSurpriseRemovalSendsNothing)
{
    auto orderly = std::make_shared<RecordingDevice>(
        std::make_shared<sim::SimulatedR41>(std::make_shared<sim::LoopbackFunction>()));
    auto surprised = std::make_shared<RecordingDevice>(
        std::make_shared<sim::SimulatedR41>(std::make_shared<sim::LoopbackFunction>()));
    // The records are cleared after plugging, so the counts below cover only the removals and not
    // the configuration sent by the starts.
    plugModel(1, orderly);
    plugModel(2, surprised);
    orderly->clear();
    surprised->clear();

    ASSERT_EQ(machine().queryRemove(1), STATUS_SUCCESS);
    machine().remove(1);
    // An orderly remove sends exactly one SET_CONFIGURATION, the deconfigure.
    EXPECT_EQ(orderly->count(kSetConfiguration), 1u);
    EXPECT_FALSE(machine().nameExists(deviceName(0)));

    machine().unplug(2);
    machine().drain();
    // A surprise removal sends the device no request of any kind.
    EXPECT_TRUE(surprised->requests().empty());
    EXPECT_FALSE(machine().nameExists(deviceName(1)));
}

TEST_F(PnpTest, StopDeconfiguresAndStartConfiguresAgain)
{
    auto device = std::make_shared<RecordingDevice>(
        std::make_shared<sim::SimulatedR41>(std::make_shared<sim::LoopbackFunction>()));
    plugModel(1, device);
    ASSERT_EQ(machine().queryStop(1), STATUS_SUCCESS);
    machine().stop(1);
    EXPECT_EQ(device->count(kSetConfiguration), 2u);  // configure, deconfigure
    EXPECT_EQ(machine().start(1), STATUS_SUCCESS);
    // Start sends the third: configure again.
    EXPECT_EQ(device->count(kSetConfiguration), 3u);
    auto h = open(0);
    EXPECT_EQ(write(h, 0, "back").status, STATUS_SUCCESS);
    EXPECT_EQ(textOf(read(h, 1).output), "back");
    io().close(h);
}

TEST_F(PnpTest, AFailedStartRemovesTheDeviceAndFreesItsNumber)
{
    // A stalled configuration makes the start fail, so the plug fails, the port is left empty and
    // instance 0 is free for the next device.
    auto broken = std::make_shared<DescriptorDevice>();
    broken->stallConfiguration = true;
    EXPECT_FALSE(NT_SUCCESS(machine().plug(1, broken)));
    EXPECT_TRUE(machine().pluggedPorts().empty());
    EXPECT_FALSE(machine().nameExists(deviceName(0)));
    plug(2);
    EXPECT_EQ(machine().functionDeviceName(2), deviceName(0));
}

TEST_F(PnpTest, SurpriseRemovalFailsRunningReadsAndWaitsForTheLastHandle)
{
    plug(1);
    auto h = open(0);
    // Reads on pipes 1 and 3 stay pending; a second read on pipe 1 while the first runs is refused
    // at once.
    PendingIo commands = begin(h, sarnic::IOCTL_QUILLON_READ_PIPE(1), {}, 4096);
    PendingIo console = begin(h, sarnic::IOCTL_QUILLON_READ_PIPE(3), {}, 4096);
    PendingIo second = begin(h, sarnic::IOCTL_QUILLON_READ_PIPE(1), {}, 4096);
    EXPECT_EQ(second.get().status, STATUS_DEVICE_BUSY);  // one transfer per pipe
    EXPECT_FALSE(commands.done(20));

    // The unplug fails the running reads and removes the link at once, and the still-open handle
    // gets STATUS_DELETE_PENDING.
    machine().unplug(1);
    EXPECT_FALSE(machine().nameExists(linkName(0)));  // the link goes at once
    EXPECT_EQ(commands.get().status, STATUS_UNSUCCESSFUL);
    EXPECT_EQ(console.get().status, STATUS_UNSUCCESSFUL);
    EXPECT_EQ(read(h, 1).status, STATUS_DELETE_PENDING);
    EXPECT_EQ(io().open(linkName(0), kernel::kGenericRead, kernel::kShareRead).status, STATUS_OBJECT_NAME_NOT_FOUND);
    EXPECT_TRUE(machine().nameExists(deviceName(0)));  // removal waits for the handle

    io().close(h);
    machine().drain();
    // Only after the last close and a drain is the device name gone and every pool block freed.
    EXPECT_FALSE(machine().nameExists(deviceName(0)));
    EXPECT_EQ(kernel::Verifier::poolBlocksInUse(), 0);
}

}  // namespace
}  // namespace sarnic_test

namespace sarnic_test {
namespace {

TEST_F(PnpTest, ShutDownFailsPendingRequestsAndClosesEveryHandle)
{
    // Port 1 carries a ScriptedSource that has been told to send nothing, so the read on pipe 1
    // stays pending until the shutdown.
    plug(1, std::make_shared<sim::ScriptedSource>());
    plug(2);
    auto first = open(0);
    auto second = open(1);
    PendingIo pending = begin(first, sarnic::IOCTL_QUILLON_READ_PIPE(1), {}, 4096);
    EXPECT_FALSE(pending.done(20));
    // The shutdown closes the second handle too; the test never closes it itself.
    machine().shutdown();
    EXPECT_EQ(pending.get().status, STATUS_UNSUCCESSFUL);
    EXPECT_EQ(io().openHandles(), 0u);
    EXPECT_FALSE(machine().nameExists(deviceName(0)));
    EXPECT_FALSE(machine().nameExists(deviceName(1)));
    (void)second;
}

}  // namespace
}  // namespace sarnic_test

namespace sarnic_test {
namespace {

// A function model that leaves the bus and comes back when told "reset".
class ResettingFunction final : public sim::FunctionModel {
public:
    // Every attach stores the port and counts up; after one reenumeration the test expects two.
    void attached(Port& port) override
    {
        std::lock_guard lock(mutex_);
        port_ = &port;
        ++attachments;
    }
    // "reset" makes the port reenumerate; any other bytes are echoed on pipe 1; the mutex keeps
    // detached() from clearing the port during either call.
    void received(int, std::string_view bytes) override
    {
        std::lock_guard lock(mutex_);
        if (port_ != nullptr && bytes == "reset")
            port_->reenumerate(30);
        else if (port_ != nullptr)
            port_->send(1, bytes);
    }
    // With the port cleared, bytes received after detaching are dropped.
    void detached() override
    {
        std::lock_guard lock(mutex_);
        port_ = nullptr;
    }
    std::atomic<int> attachments{0};

private:
    std::mutex mutex_;
    Port* port_ = nullptr;
};

TEST_F(PnpTest, ADeviceThatReenumeratesIsRemovedAndPluggedInAgain)
{
    auto function = std::make_shared<ResettingFunction>();
    plug(1, function);
    auto h = open(0);
    EXPECT_EQ(write(h, 0, "reset").status, STATUS_SUCCESS);
    // Polls up to 2000 times 5 ms, about 10 s, for the old device's link to go away.
    for (int i = 0; i < 2000 && machine().nameExists(linkName(0)); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(read(h, 1).status, STATUS_DELETE_PENDING);  // the old device is gone
    io().close(h);

    std::u16string name;
    // Polls the same way until port 1 has a function device name again.
    for (int i = 0; i < 2000 && name.empty(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        name = machine().functionDeviceName(1);
    }
    ASSERT_FALSE(name.empty()) << "the device did not come back";
    EXPECT_EQ(function->attachments.load(), 2);
    // For example "\Device\Quillon3" leaves "3", so the open below uses instance 3.
    const int instance = std::stoi(std::string(name.begin() + 15, name.end()));  // after "\Device\Quillon"
    auto again = open(instance);
    EXPECT_EQ(write(again, 0, "hello").status, STATUS_SUCCESS);
    EXPECT_EQ(textOf(read(again, 1).output), "hello");
    io().close(again);
}

}  // namespace
}  // namespace sarnic_test
