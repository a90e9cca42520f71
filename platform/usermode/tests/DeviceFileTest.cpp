/*
 * Drives DeviceFile against the in-process FakeDeviceTransport. It covers path and share-mode
 * checks on open, synchronous and overlapped control requests, and how statuses become Win32
 * errors. It also covers held writes completed by hand, cancel, close and unplug, and races of
 * cancel or close against a completion. Each test gets a fresh Quillon0 device whose read code
 * streams with nothing queued and whose write code is a sink. The fixture has already opened and
 * closed one handle, so cleanup and close counts start at one.
 */
#include "usermode/DeviceFile.h"

#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>

#include "usermode/FakeDevice.h"

using namespace std::chrono_literals;
using namespace usermode;

namespace {

// Control codes as a driver might number them; the fake knows only what the test
// scripts for them.
constexpr uint32_t kGetDescriptor = 0x80002000;
constexpr uint32_t kReadPipe = 0x8000201C;
constexpr uint32_t kWritePipe = 0x80002090;
constexpr uint32_t kUnscripted = 0x80002004;
// Every open in this file asks for both read and write access.
constexpr uint32_t kReadWrite = kGenericRead | kGenericWrite;

class DeviceFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        device = transport.addDevice("Quillon0");
        // An empty entry makes kReadPipe a streaming code. The warm-up read then consumes that
        // entry, so each test starts with no queued data.
        device->feed(kReadPipe, "");  // make the read code a streaming one ...
        DeviceFile warmUp = openDevice();
        char byte;
        // One byte of output room is enough because the entry drained is empty. An ASSERT failing
        // in SetUp stops the test before its body runs.
        ASSERT_TRUE(warmUp.control(kReadPipe, nullptr, 0, &byte, 1).ok);  // ... and drain it
        warmUp.close();
        // Makes kWritePipe record what is written, which written() later returns.
        device->sink(kWritePipe);
    }

    // By default the open shares read and write. The error pointer is optional.
    DeviceFile openDevice(uint32_t share = kShareRead | kShareWrite, uint32_t* error = nullptr)
    {
        return DeviceFile::open(transport, "\\\\.\\Quillon0", kReadWrite, share, error);
    }

    // The bytes value must not exceed the buffer's size, since it is used as the string length.
    static std::string text(const std::vector<char>& buffer, uint32_t bytes)
    {
        return std::string(buffer.data(), bytes);
    }

    FakeDeviceTransport transport;
    std::shared_ptr<FakeDevice> device;
};

}  // namespace

TEST_F(DeviceFileTest, OpenReportsWin32Errors)
{
    struct Case {
        const char* path;
        uint32_t expected;
    };
    const Case cases[] = {
        {"\\\\.\\Quillon0", error::Success},
        {"Quillon0", error::FileNotFound},
        {"\\\\.\\", error::FileNotFound},
        {"\\\\.\\Quillon1", error::FileNotFound},
        {"/dev/Quillon0", error::FileNotFound},
    };
    for (const Case& c : cases) {
        // The sentinel 12345 shows that open writes the error on success too, where Success is
        // expected.
        uint32_t error = 12345;
        DeviceFile file = DeviceFile::open(transport, c.path, kReadWrite, kShareNone, &error);
        EXPECT_EQ(error, c.expected) << c.path;
        EXPECT_EQ(file.isValid(), c.expected == error::Success) << c.path;
    }

    uint32_t error = 0;
    // The device refuses every open with AccessDenied, and the error keeps the same meaning.
    device->failOpens(status::AccessDenied);
    EXPECT_FALSE(openDevice(kShareNone, &error).isValid());
    EXPECT_EQ(error, error::AccessDenied);
}

TEST_F(DeviceFileTest, ShareModeMatrix)
{
    struct Case {
        uint32_t first;
        uint32_t second;
        bool secondOpens;
    };
    // The second open succeeds only when both sides share read and write. kShareNone on either
    // side gives SharingViolation.
    const Case cases[] = {
        {kShareNone, kShareNone, false},
        {kShareNone, kShareRead | kShareWrite, false},
        {kShareRead | kShareWrite, kShareNone, false},
        {kShareRead | kShareWrite, kShareRead | kShareWrite, true},
    };
    for (const Case& c : cases) {
        DeviceFile first = openDevice(c.first);
        ASSERT_TRUE(first.isValid());
        uint32_t error = 0;
        DeviceFile second = openDevice(c.second, &error);
        EXPECT_EQ(second.isValid(), c.secondOpens) << c.first << "/" << c.second;
        EXPECT_EQ(error, c.secondOpens ? error::Success : error::SharingViolation);
        first.close();
        second.close();
        // An exclusive open succeeding here proves both handles released their share hold.
        EXPECT_TRUE(openDevice(kShareNone).isValid()) << "closing ends the exclusivity";
    }
}

TEST_F(DeviceFileTest, SynchronousControlCopiesAtMostTheOutputRoom)
{
    device->answer(kGetDescriptor, status::Success, "0123456789ABCDEFGH");
    DeviceFile file = openDevice();

    std::vector<char> big(64, '.');
    IoResult all = file.control(kGetDescriptor, nullptr, 0, big.data(), 64);
    EXPECT_TRUE(all.ok);
    EXPECT_EQ(text(big, all.bytes), "0123456789ABCDEFGH");

    std::vector<char> small(8, '.');
    // The room is 4 of the 8 bytes. The 18-byte answer is cut to "0123", and the other four bytes
    // keep their '.'.
    IoResult cut = file.control(kGetDescriptor, nullptr, 0, small.data(), 4);
    EXPECT_TRUE(cut.ok);
    EXPECT_EQ(cut.bytes, 4u);
    EXPECT_EQ(text(small, 8), "0123....") << "nothing beyond the output room is written";

    // An unscripted code fails with InvalidFunction rather than returning data.
    IoResult unknown = file.control(kUnscripted, nullptr, 0, big.data(), 64);
    EXPECT_FALSE(unknown.ok);
    EXPECT_EQ(unknown.error, error::InvalidFunction);
}

TEST_F(DeviceFileTest, FailureStatusesBecomeWin32Errors)
{
    struct Case {
        uint32_t status;
        uint32_t error;
    };
    const Case cases[] = {
        {status::Unsuccessful, error::GenFailure},     {status::IoDeviceError, error::IoDevice},
        {status::InvalidParameter, error::InvalidParameter}, {status::DeletePending, error::AccessDenied},
        {status::Cancelled, error::OperationAborted},  {status::DeviceBusy, error::Busy},
        {status::SharingViolation, error::SharingViolation},
    };
    DeviceFile file = openDevice();
    for (const Case& c : cases) {
        device->answer(kGetDescriptor, c.status, "ignored");
        std::vector<char> out(16, '.');
        IoResult r = file.control(kGetDescriptor, nullptr, 0, out.data(), 16);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.error, c.error) << std::hex << c.status;
        // A status whose top two bits are 3 has error severity, and for those the output buffer
        // must keep its first '.'.
        if ((c.status >> 30) == 3) {
            EXPECT_EQ(out[0], '.') << "an error carries no data back (a warning does)";
        }
    }
}

TEST_F(DeviceFileTest, OverlappedReadPendsThenCompletesThroughTheEvent)
{
    DeviceFile file = openDevice();
    // The event is created signalled, so the false wait below proves that issuing the request
    // reset it.
    Event done(Event::Reset::Manual, true);  // issuing resets it
    Overlapped overlapped(done);
    std::vector<char> buffer(4096);

    IoResult issued = file.control(kReadPipe, nullptr, 0, buffer.data(), 4096, overlapped);
    EXPECT_FALSE(issued.ok);
    EXPECT_EQ(issued.error, error::IoPending);
    EXPECT_FALSE(done.wait(0ms));
    // Passing false asks without waiting, and a request still pending reports IoIncomplete.
    EXPECT_EQ(file.result(overlapped, false).error, error::IoIncomplete);

    // Feeding data completes the pending read in the fake, and that signals the event.
    device->feed(kReadPipe, "record");
    ASSERT_TRUE(done.wait(5s));
    IoResult r = file.result(overlapped, false);
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(text(buffer, r.bytes), "record");
}

TEST_F(DeviceFileTest, OverlappedReadCompletesAtOnceWithQueuedData)
{
    DeviceFile file = openDevice();
    // An auto-reset event: the wait below also consumes the signal.
    Overlapped overlapped{Event(Event::Reset::Auto)};
    std::vector<char> buffer(4096);
    device->feed(kReadPipe, "ready");

    IoResult r = file.control(kReadPipe, nullptr, 0, buffer.data(), 4096, overlapped);
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(text(buffer, r.bytes), "ready");
    EXPECT_TRUE(overlapped.event.wait(0ms)) << "the event is signalled for an at-once completion too";
}

TEST_F(DeviceFileTest, ReadSizesZeroBytesAndTransfersLongerThanTheBuffer)
{
    DeviceFile file = openDevice();
    const std::string big(6000, 'x');
    // Three scripted outcomes are consumed in order: an empty entry, 6000 bytes, then a failure.
    device->feed(kReadPipe, "");
    device->feed(kReadPipe, big);
    device->fail(kReadPipe, status::IoDeviceError);

    std::vector<char> buffer(4096);
    IoResult empty = file.control(kReadPipe, nullptr, 0, buffer.data(), 4096);
    EXPECT_TRUE(empty.ok);
    EXPECT_EQ(empty.bytes, 0u);
    // The 6000-byte entry does not fit 4096 bytes of room. The first read gets 4096, and the rest
    // (1904) stays queued for the next read.
    EXPECT_EQ(file.control(kReadPipe, nullptr, 0, buffer.data(), 4096).bytes, 4096u);
    EXPECT_EQ(file.control(kReadPipe, nullptr, 0, buffer.data(), 4096).bytes, 6000u - 4096u);
    IoResult failed = file.control(kReadPipe, nullptr, 0, buffer.data(), 4096);
    EXPECT_FALSE(failed.ok);
    EXPECT_EQ(failed.error, error::IoDevice);
}

TEST_F(DeviceFileTest, WritesAreObservedAndHeldWritesCompleteByHand)
{
    DeviceFile file = openDevice();
    EXPECT_EQ(file.control(kWritePipe, "hello", 5, nullptr, 0).bytes, 5u);
    EXPECT_EQ(device->written(kWritePipe), "hello");

    // Held requests stay pending until the test completes them through waitForRequest.
    device->hold(kWritePipe);
    Overlapped overlapped{Event(Event::Reset::Manual)};
    EXPECT_EQ(file.control(kWritePipe, " world", 6, nullptr, 0, overlapped).error, error::IoPending);
    auto request = device->waitForRequest(kWritePipe);
    ASSERT_TRUE(request);
    EXPECT_EQ(request->input(), " world");
    // complete returns true only the first time. A second completion of the same request is
    // refused.
    EXPECT_TRUE(request->complete(status::Success, 6u));
    EXPECT_FALSE(request->complete(status::Success, 6u)) << "a request completes once";
    EXPECT_EQ(file.result(overlapped, true).bytes, 6u);
    EXPECT_EQ(device->written(kWritePipe), "hello world");
}

// A transport of its own (the in-process kernel, the fake) fails a completion
// whose count is past the request's room as a device error, its buffer untouched;
// a count within the room is cut to the bytes the caller got.
TEST_F(DeviceFileTest, ACountPastTheRoomIsADeviceError)
{
    struct Case {
        uint32_t code;
        uint32_t claimed;  // with no bytes sent back
        IoResult expected;
    };
    // The write sends 3 bytes and the descriptor read has 4 bytes of room. Claiming 3 or 2
    // succeeds; the descriptor's 2 becomes 0 because no bytes came back. Claiming 4 or 5 fails
    // with IoDevice.
    const Case cases[] = {
        {kWritePipe, 3, {true, 3, error::Success}},
        {kWritePipe, 4, {false, 0, error::IoDevice}},
        {kGetDescriptor, 2, {true, 0, error::Success}},
        {kGetDescriptor, 5, {false, 0, error::IoDevice}},
    };
    DeviceFile file = openDevice();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.code) + " claiming " + std::to_string(c.claimed));
        device->hold(c.code);
        std::vector<char> buffer(8, '.');
        Overlapped overlapped{Event(Event::Reset::Manual)};
        const IoResult issued = c.code == kWritePipe ? file.control(c.code, "abc", 3, nullptr, 0, overlapped)
                                                     : file.control(c.code, nullptr, 0, buffer.data(), 4, overlapped);
        ASSERT_EQ(issued.error, error::IoPending);
        ASSERT_TRUE(device->waitForRequest(c.code)->complete(status::Success, c.claimed));
        const IoResult r = file.result(overlapped, true);
        EXPECT_EQ(r.ok, c.expected.ok);
        EXPECT_EQ(r.bytes, c.expected.bytes);
        EXPECT_EQ(r.error, c.expected.error);
        // In every case all 8 bytes stay '.': the write has no output, and the failing reads write
        // nothing.
        EXPECT_EQ(text(buffer, 8), "........");
    }
}

// CancelIo cancels only what the calling thread issued: a reader cancelling its
// read must not take a writer's request with it.
TEST_F(DeviceFileTest, CancelTakesOnlyTheCallingThreadsRequests)
{
    DeviceFile file = openDevice();
    device->hold(kWritePipe);
    Overlapped write{Event(Event::Reset::Manual)};
    // The writer thread issues the held write and exits, so the request belongs to another thread
    // when the main thread cancels.
    std::thread writer([&] { file.control(kWritePipe, "abc", 3, nullptr, 0, write); });
    writer.join();

    Overlapped read{Event(Event::Reset::Manual)};
    std::vector<char> buffer(16);
    ASSERT_EQ(file.control(kReadPipe, nullptr, 0, buffer.data(), 16, read).error, error::IoPending);
    EXPECT_TRUE(file.cancel());

    IoResult r = file.result(read, true);
    EXPECT_EQ(r.error, error::OperationAborted);
    EXPECT_EQ(file.result(write, false).error, error::IoIncomplete) << "the writer's request is untouched";
    // The write is still pending in the device after the cancel.
    EXPECT_EQ(device->pendingCount(kWritePipe), 1);
}

// Cleanup runs at the close itself; the driver's close waits for the last request,
// and the late completion no longer writes into the caller's buffer.
TEST_F(DeviceFileTest, CloseCleansUpAtOnceAndClosesAfterTheLastRequest)
{
    DeviceFile file = openDevice();
    Overlapped read{Event(Event::Reset::Manual)};
    std::vector<char> buffer(16, '.');
    ASSERT_EQ(file.control(kReadPipe, nullptr, 0, buffer.data(), 16, read).error, error::IoPending);

    // Close returns at once even though the read is still pending.
    file.close();
    EXPECT_EQ(device->cleanups(), 2);  // + the fixture's warm-up handle
    EXPECT_EQ(device->closes(), 1) << "only the warm-up handle: a request is still under way";
    EXPECT_EQ(device->openHandles(), 1);
    EXPECT_FALSE(file.isValid());
    // After close, the object refuses requests with InvalidHandle and cancel returns false.
    EXPECT_EQ(file.control(kReadPipe, nullptr, 0, buffer.data(), 16).error, error::InvalidHandle);
    EXPECT_FALSE(file.cancel());

    // Only when the late read completes does the driver close run. The count reaches 2, yet the
    // buffer keeps its '.'.
    device->feed(kReadPipe, "late");
    ASSERT_TRUE(read.event.wait(5s));
    EXPECT_EQ(device->closes(), 2);
    EXPECT_EQ(device->openHandles(), 0);
    EXPECT_EQ(text(buffer, 4), "....");
}

// The gate holds every completion the fake produces, so a test can act while a
// request is known to be finished in the device but not yet seen by the caller.
TEST_F(DeviceFileTest, GateHoldsCompletionsInOrderUntilOpened)
{
    DeviceFile file = openDevice();
    Overlapped read{Event(Event::Reset::Manual)};
    Overlapped write{Event(Event::Reset::Manual)};
    std::vector<char> buffer(16);
    ASSERT_EQ(file.control(kReadPipe, nullptr, 0, buffer.data(), 16, read).error, error::IoPending);

    device->closeGate();
    device->feed(kReadPipe, "held");
    // The sink would otherwise complete the write at once. With the gate closed it returns
    // IoPending.
    EXPECT_EQ(file.control(kWritePipe, "w", 1, nullptr, 0, write).error, error::IoPending)
        << "even a sink's at-once completion waits at the gate";
    // A short 20 ms wait is enough to show the read's completion is held.
    EXPECT_FALSE(read.event.wait(20ms));
    EXPECT_EQ(device->written(kWritePipe), "");

    // Opening the gate releases both completions in order, so both events are already signalled.
    device->openGate();
    EXPECT_TRUE(read.event.wait(0ms));
    EXPECT_TRUE(write.event.wait(0ms));
    EXPECT_EQ(text(buffer, file.result(read, false).bytes), "held");
    EXPECT_EQ(device->written(kWritePipe), "w");
}

TEST_F(DeviceFileTest, UnplugFailsPendingAndNewRequestsButCloseStillRuns)
{
    DeviceFile file = openDevice();
    Overlapped read{Event(Event::Reset::Manual)};
    std::vector<char> buffer(16);
    ASSERT_EQ(file.control(kReadPipe, nullptr, 0, buffer.data(), 16, read).error, error::IoPending);

    // Removing the device has three effects: the pending read fails with GenFailure, new requests
    // on the open handle get AccessDenied, and new opens get FileNotFound.
    transport.removeDevice("Quillon0");
    EXPECT_EQ(file.result(read, true).error, error::GenFailure);
    EXPECT_EQ(file.control(kWritePipe, "x", 1, nullptr, 0).error, error::AccessDenied);
    uint32_t error = 0;
    EXPECT_FALSE(openDevice(kShareRead | kShareWrite, &error).isValid());
    EXPECT_EQ(error, error::FileNotFound);

    file.close();
    EXPECT_EQ(device->cleanups(), 2);  // + the fixture's warm-up handle
    // The close still reaches the removed device, so closes becomes 2 with the warm-up handle.
    EXPECT_EQ(device->closes(), 2);
}

// Cancel racing a completion: exactly one outcome reaches the caller, and bytes
// of a lost completion stay with the device for the next read.
TEST_F(DeviceFileTest, CancelAgainstCompletionLosesNoBytes)
{
    DeviceFile file = openDevice();
    std::string received;
    std::string sent;
    // 200 rounds give the race between cancel and feed many chances to land either way.
    for (int round = 0; round < 200; ++round) {
        const std::string chunk = std::to_string(round) + ";";
        sent += chunk;
        Overlapped read{Event(Event::Reset::Manual)};
        std::vector<char> buffer(64);
        ASSERT_EQ(file.control(kReadPipe, nullptr, 0, buffer.data(), 64, read).error, error::IoPending);

        // Either the pending read takes the chunk, or it is aborted and the chunk stays queued in
        // the device.
        std::thread feeder([&] { device->feed(kReadPipe, chunk); });
        file.cancel();
        feeder.join();

        IoResult r = file.result(read, true);
        if (r.ok) {
            received += text(buffer, r.bytes);
        } else {
            ASSERT_EQ(r.error, error::OperationAborted);
            // The feeder has joined, so the aborted round's chunk is already queued and this
            // synchronous read returns it.
            IoResult again = file.control(kReadPipe, nullptr, 0, buffer.data(), 64);
            ASSERT_TRUE(again.ok);
            received += text(buffer, again.bytes);
        }
    }
    // Equal strings show no chunk was lost or delivered twice.
    EXPECT_EQ(received, sent);
}

// Cancel and close racing a completion: close runs once, after the request has
// ended, whichever side wins.
TEST_F(DeviceFileTest, CloseAgainstCompletionClosesOnceAfterTheRequest)
{
    for (int round = 0; round < 200; ++round) {
        DeviceFile file = openDevice();
        Overlapped read{Event(Event::Reset::Manual)};
        std::vector<char> buffer(64);
        ASSERT_EQ(file.control(kReadPipe, nullptr, 0, buffer.data(), 64, read).error, error::IoPending);

        const int closesBefore = device->closes();
        std::thread feeder([&] { device->feed(kReadPipe, "x"); });
        file.cancel();
        file.close();
        feeder.join();
        ASSERT_TRUE(read.event.wait(5s));
        // Exactly one close per round, whichever of the cancel, the close or the completion came
        // first.
        ASSERT_EQ(device->closes(), closesBefore + 1);
        ASSERT_EQ(device->openHandles(), 0);
        // A byte that lost against the cancellation is still there: take it back.
        if (!file.result(read, false).ok) {
            DeviceFile drain = openDevice();
            ASSERT_TRUE(drain.control(kReadPipe, nullptr, 0, buffer.data(), 64).ok);
        }
    }
}
