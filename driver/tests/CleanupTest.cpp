// What the close of a handle ends: every request the handle has under way, the
// one running at the device included, and those held while the device sleeps or
// on their way back into the driver then, so that its close comes and the
// instrument is free for the next program; another handle's requests go on.

#include "HeldDriverRoutines.h"
#include "SarnicFixture.h"

#include <thread>

namespace sarnic_test {
namespace {

using sarnic::IOCTL_QUILLON_READ_PIPE;

// What the closed handle leaves under way.
enum class Left {
    PerPipeRead,                // a read on the data pipe's control code, waiting for data
    PlainRead,                  // a plain read, started by the queue, waiting for data
    PlainReadWithWritesBehind,  // and plain writes queued behind it
};

// Where the handle's requests are when it is closed.
enum class At {
    TheDriver,     // waiting for data, or waiting behind the read
    TheHeldList,   // held by the driver while the system sleeps
    TheWayBackIn,  // the wake's replay has taken the first out and is handing it in again
};

struct LeftCase {
    const char* name;
    Left left;
    At at;
    bool anotherHandleReads;  // another handle has a read waiting on the console pipe
};

void PrintTo(const LeftCase& c, std::ostream* os) { *os << c.name; }

std::string leftName(const ::testing::TestParamInfo<LeftCase>& info) { return info.param.name; }

class ClosedHandleTest : public SarnicTest, public ::testing::WithParamInterface<LeftCase> {
protected:
    NTSTATUS loadDriver(kernel::Machine& machine) override
    {
        return HeldDriverRoutines::load(machine, SARNIC_LIBRARY);
    }

    // Closes the handle with its requests where the case puts them, and wakes a
    // sleeping system after the close.
    void closeWithRequestsAt(kernel::HandleId handle, At at)
    {
        if (at == At::TheDriver) {
            ASSERT_EQ(io().close(handle), STATUS_SUCCESS);
            return;
        }
        if (at == At::TheHeldList) {
            ASSERT_EQ(io().close(handle), STATUS_SUCCESS);
            machine().wake();
            return;
        }
        HeldDriverRoutines::holdNext(HeldDriverRoutines::Routine::Dispatch);
        std::thread waking([this] { machine().wake(); });
        const bool held = HeldDriverRoutines::waitUntilHeld();
        if (held) {
            EXPECT_EQ(io().close(handle), STATUS_SUCCESS);
        }
        HeldDriverRoutines::release();
        waking.join();
        ASSERT_TRUE(held) << "the wake did not hand the held request in again";
    }

    std::vector<PendingIo> leave(kernel::HandleId handle, Left left)
    {
        std::vector<PendingIo> requests;
        if (left == Left::PerPipeRead) {
            requests.push_back(begin(handle, IOCTL_QUILLON_READ_PIPE(1), {}, 64));
            return requests;
        }
        requests.push_back(beginRead(handle, 64));
        if (left == Left::PlainReadWithWritesBehind)
            for (int i = 0; i < 3; ++i)
                requests.push_back(beginWrite(handle, bytesOf("behind")));
        return requests;
    }
};

// The handle's requests end once it is closed, none of them with data; its close
// runs; an exclusive open then succeeds, unless another handle is open, whose read
// goes on and gets its data; and the data that came after the close goes to the
// next reader whole.
TEST_P(ClosedHandleTest, EndsEveryRequestOfTheHandleAndNoOtherOne)
{
    const LeftCase& c = GetParam();
    auto source = std::make_shared<sim::ScriptedSource>();
    plug(1, source);
    const kernel::HandleId other = c.anotherHandleReads ? open(0) : kernel::kInvalidHandle;
    std::optional<PendingIo> othersRead;
    const kernel::HandleId closed = open(0);
    if (c.at != At::TheDriver) {
        ASSERT_EQ(machine().sleep(false), STATUS_SUCCESS);
    }
    if (c.anotherHandleReads)
        othersRead = begin(other, IOCTL_QUILLON_READ_PIPE(3), {}, 64);
    const std::vector<PendingIo> left = leave(closed, c.left);
    ASSERT_FALSE(left.front().done(50)) << "the read waits for data, or for the wake";

    closeWithRequestsAt(closed, c.at);
    for (const PendingIo& request : left) {
        ASSERT_TRUE(request.done(5000)) << "a request of the closed handle is still under way";
        const kernel::UserIo::Result ended = request.get();
        EXPECT_THAT(ended.status, ::testing::AnyOf(STATUS_UNSUCCESSFUL, STATUS_CANCELLED));
        EXPECT_EQ(ended.information, 0u);
    }
    machine().drain();
    EXPECT_EQ(io().openHandles(), c.anotherHandleReads ? 1u : 0u) << "the close ran";

    if (c.anotherHandleReads) {
        EXPECT_FALSE(othersRead->done(50)) << "another handle's read goes on";
        source->send(3, "console");
        EXPECT_EQ(received(othersRead->get()), "console");
        io().close(other);
    }
    const kernel::OpenResult alone = io().open(linkName(0), kernel::kGenericRead, kernel::kShareNone);
    ASSERT_EQ(alone.status, STATUS_SUCCESS);
    source->send(1, "next");
    EXPECT_EQ(textOf(read(alone.handle, 1, 64).output), "next") << "nothing went to the closed handle's read";
    io().close(alone.handle);
}

INSTANTIATE_TEST_SUITE_P(Cleanup, ClosedHandleTest,
                         ::testing::Values(
                             LeftCase{"PerPipeRead", Left::PerPipeRead, At::TheDriver, false},
                             LeftCase{"PlainRead", Left::PlainRead, At::TheDriver, false},
                             LeftCase{"PlainReadWithWritesBehind", Left::PlainReadWithWritesBehind, At::TheDriver, false},
                             LeftCase{"PerPipeReadBesideAnotherHandle", Left::PerPipeRead, At::TheDriver, true},
                             LeftCase{"PlainReadBesideAnotherHandle", Left::PlainRead, At::TheDriver, true},
                             LeftCase{"PerPipeReadHeldAsleep", Left::PerPipeRead, At::TheHeldList, false},
                             LeftCase{"PlainReadWithWritesBehindHeldAsleep", Left::PlainReadWithWritesBehind,
                                      At::TheHeldList, false},
                             LeftCase{"PlainReadHeldAsleepBesideAnotherHandle", Left::PlainRead, At::TheHeldList, true},
                             LeftCase{"PerPipeReadOnItsWayBackIn", Left::PerPipeRead, At::TheWayBackIn, false},
                             LeftCase{"PlainReadWithWritesBehindOnItsWayBackIn", Left::PlainReadWithWritesBehind,
                                      At::TheWayBackIn, false}),
                         leftName);

}  // namespace
}  // namespace sarnic_test
