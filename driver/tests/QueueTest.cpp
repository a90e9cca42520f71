// The queue of plain reads and writes: who completes a request the queue has
// handed to the start routine, and how deep the stack grows when many end at once.

#include "HeldDriverRoutines.h"
#include "SarnicFixture.h"

#include <thread>

namespace sarnic_test {
namespace {

// What ends a request while the queue has handed it over and its start waits at
// the door.
enum class Ender { CancelOfTheRequest, CloseOfItsHandle, Unplug };

// How a request ends: with a status, or it runs at the device (pending) until the
// test cancels it there.
constexpr NTSTATUS kRunsAtTheDevice = STATUS_PENDING;

struct HandOverCase {
    const char* name;
    Ender ender;
    NTSTATUS handedOver;    // what becomes of the request handed over
    NTSTATUS queuedBehind;  // and of the request waiting behind it
};

std::string caseName(const ::testing::TestParamInfo<HandOverCase>& info) { return info.param.name; }

class HandedOverRequestTest : public SarnicTest, public ::testing::WithParamInterface<HandOverCase> {
protected:
    NTSTATUS loadDriver(kernel::Machine& machine) override
    {
        return HeldDriverRoutines::load(machine, SARNIC_LIBRARY);
    }

    void end(Ender ender, kernel::HandleId handle, kernel::RequestTag tag)
    {
        switch (ender) {
        case Ender::CancelOfTheRequest: io().cancel(handle, tag); break;
        case Ender::CloseOfItsHandle: io().close(handle); break;
        case Ender::Unplug: machine().unplug(1); break;
        }
    }

    // A request that runs at the device is cancelled there, and ends as a transfer
    // the bus gave up.
    void expectEnd(const PendingIo& request, NTSTATUS expected, kernel::HandleId handle, kernel::RequestTag tag)
    {
        if (expected != kRunsAtTheDevice) {
            EXPECT_EQ(request.get().status, expected);
            return;
        }
        EXPECT_FALSE(request.done(50)) << "it runs at the device";
        io().cancel(handle, tag);
        EXPECT_EQ(request.get().status, STATUS_UNSUCCESSFUL);
    }
};

// A read runs at the device; two more wait behind it. The running one ends (its
// cancel, on a thread of its own), and the queue hands the next to the start
// routine on that thread, where it is held while the request is cancelled, its
// handle closed or the instrument unplugged. Once let in, the start routine ends
// it, exactly once, as cancelled; a cancel that completed it meanwhile would have
// it started after it was freed (AddressSanitizer).
TEST_P(HandedOverRequestTest, IsCompletedOnceByTheStartPath)
{
    constexpr kernel::RequestTag kRunning = 1, kHandedOver = 2, kBehind = 3;
    plug(1, std::make_shared<sim::ScriptedSource>());
    auto h = open(0);
    PendingIo running = beginRead(h, 64, kRunning);
    PendingIo handedOver = beginRead(h, 64, kHandedOver);
    PendingIo behind = beginRead(h, 64, kBehind);

    HeldDriverRoutines::holdNext(HeldDriverRoutines::Routine::StartIo);
    std::thread ending([&] { io().cancel(h, kRunning); });
    ASSERT_TRUE(HeldDriverRoutines::waitUntilHeld()) << "the next request was not handed to the start routine";
    end(GetParam().ender, h, kHandedOver);
    EXPECT_FALSE(handedOver.done(50)) << "completed while the start routine was still to run";
    HeldDriverRoutines::release();
    ending.join();

    EXPECT_EQ(running.get().status, STATUS_UNSUCCESSFUL);
    expectEnd(handedOver, GetParam().handedOver, h, kHandedOver);
    expectEnd(behind, GetParam().queuedBehind, h, kBehind);
    io().close(h);
}

INSTANTIATE_TEST_SUITE_P(Queue, HandedOverRequestTest,
                         ::testing::Values(
                             HandOverCase{"Cancel", Ender::CancelOfTheRequest, STATUS_CANCELLED, kRunsAtTheDevice},
                             HandOverCase{"Close", Ender::CloseOfItsHandle, STATUS_CANCELLED, STATUS_CANCELLED},
                             HandOverCase{"Unplug", Ender::Unplug, STATUS_CANCELLED, STATUS_CANCELLED}),
                         caseName);

// What makes every queued request fail at once.
enum class Departure { Unplug, Shutdown };

struct DepartureCase {
    const char* name;
    Departure departure;
};

std::string departureName(const ::testing::TestParamInfo<DepartureCase>& info) { return info.param.name; }

class ManyQueuedRequestsTest : public SarnicTest, public ::testing::WithParamInterface<DepartureCase> {};

// A read waits at the device with a hundred thousand writes queued behind it; the
// instrument leaves or the machine shuts down. Each write is started and fails at
// once at the bus (its device is gone), or is cancelled in the queue: either way
// each request ends once, with a failure, and the stack does not grow a frame for
// each (a start from inside the completion of the one before overflows it). After
// an unplug the machine goes on serving another instrument.
TEST_P(ManyQueuedRequestsTest, EachFailsAndTheMachineGoesOn)
{
    constexpr int kWrites = 100'000;
    plug(1, std::make_shared<sim::ScriptedSource>());
    plug(2);
    auto h = open(0);
    std::vector<PendingIo> requests;
    requests.reserve(kWrites + 1);
    requests.push_back(beginRead(h, 64));
    const Bytes command = bytesOf("enquire\r");
    for (int i = 0; i < kWrites; ++i)
        requests.push_back(beginWrite(h, command));

    if (GetParam().departure == Departure::Unplug)
        machine().unplug(1);
    else
        machine().shutdown();

    int succeeded = 0;
    for (const PendingIo& request : requests)
        if (NT_SUCCESS(request.get(60'000).status))
            ++succeeded;
    EXPECT_EQ(succeeded, 0);
    if (GetParam().departure == Departure::Unplug) {
        io().close(h);
        auto other = open(1);
        EXPECT_EQ(writeFile(other, "enquire\r").status, STATUS_SUCCESS);
        EXPECT_EQ(received(readFile(other, 64)), "enquire\r");
        io().close(other);
    }
}

INSTANTIATE_TEST_SUITE_P(Queue, ManyQueuedRequestsTest,
                         ::testing::Values(DepartureCase{"Unplug", Departure::Unplug},
                                           DepartureCase{"Shutdown", Departure::Shutdown}),
                         departureName);

}  // namespace
}  // namespace sarnic_test
