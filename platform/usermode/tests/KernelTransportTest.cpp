// The device-file facade on the kernel stand-in in this process, with the driver
// loaded and a simulated R41 plugged in: the facade's Win32 view of the driver's
// answers, and the kernel left clean afterwards.

#include "usermode/KernelTransport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "kernel/Machine.h"
#include "kernel/Verifier.h"
#include "sarnic/IoControl.h"
#include "sim/ScriptedSource.h"
#include "sim/SimulatedR41.h"
#include "ThreadCancelCheck.h"
#include "testing/TestEnvironment.h"
#include "usermode/DeviceFile.h"

using namespace std::chrono_literals;
using namespace usermode;

namespace {

// Access mask asking for both reading and writing, used by every open in the fixture.
constexpr uint32_t kReadWrite = kGenericRead | kGenericWrite;

class KernelTransportTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Cleared first so that TearDown's empty-list check counts only this test's violations.
        kernel::Verifier::clearViolations();
        const auto driver = testing_support::TestEnvironment::buildDir() / "lib" / "libsarnic.so";
        ASSERT_EQ(machine.loadDriver(driver.string()), STATUS_SUCCESS) << driver;
        sim::R41UsbOptions options;
        options.serialNumber = "R41-KT-1";
        device = std::make_shared<sim::SimulatedR41>(source, options);
        // Plugs the simulated device into port 1; it is fed by the scripted source, so tests push
        // data to pipes with source->send. The ASSERTs stop the test when loading or plugging
        // fails.
        ASSERT_EQ(machine.plug(1, device), STATUS_SUCCESS);
    }

    void TearDown() override
    {
        // The machine is shut down before the checks, so the violation list and pool count
        // describe the driver after its teardown.
        machine.shutdown();
        EXPECT_THAT(kernel::Verifier::violations(), ::testing::IsEmpty());
        EXPECT_EQ(kernel::Verifier::poolBlocksInUse(), 0);
    }

    // When the open fails, `error` receives a Win32 error code.
    DeviceFile open(uint32_t share, uint32_t* error = nullptr)
    {
        return DeviceFile::open(transport, "\\\\.\\Quillon0", kReadWrite, share, error);
    }

    // Declared before transport, so it is constructed first; transport's initializer uses
    // machine.userIo().
    kernel::Machine machine;
    KernelTransport transport{machine.userIo()};
    std::shared_ptr<sim::ScriptedSource> source = std::make_shared<sim::ScriptedSource>();
    std::shared_ptr<sim::SimulatedR41> device;
};

}  // namespace

TEST_F(KernelTransportTest, DescriptorsAndErrorsInTheWin32View)
{
    DeviceFile file = open(kShareNone);
    ASSERT_TRUE(file.isValid());

    // 18 bytes is the length of a USB device descriptor.
    uint8_t descriptor[18] = {};
    IoResult r = file.control(sarnic::IOCTL_QUILLON_GET_DEVICE_DESCRIPTOR, nullptr, 0, descriptor, 18);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.bytes, 18u);
    // Bytes 8 and 9 hold the vendor id, low byte first.
    EXPECT_EQ(descriptor[8] | descriptor[9] << 8, sim::SimulatedR41::kVendorId);

    // Byte 4 carries descriptor[16], the device descriptor's serial-number string index, so the
    // reply below is the serial.
    const uint8_t request[8] = {0x09, 0x04, 0, 0, descriptor[16], 0, 0, 0};
    char text[256] = {};
    r = file.control(sarnic::IOCTL_QUILLON_GET_STRING_DESCRIPTOR, request, 8, text, sizeof text);
    ASSERT_TRUE(r.ok);
    // The reply is UTF-16 without a terminator: r.bytes / 2 characters.
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(text), r.bytes / 2), u"R41-KT-1");

    struct Case {
        uint32_t code;
        uint32_t inputLength;
        uint32_t error;
    };
    // An input one byte short of the 8-byte request gives InvalidParameter, pipe 29 gives
    // GenFailure, and a code one past READ_PIPE(0) gives InvalidFunction.
    const Case cases[] = {
        {sarnic::IOCTL_QUILLON_GET_STRING_DESCRIPTOR, 7, error::InvalidParameter},
        {sarnic::IOCTL_QUILLON_READ_PIPE(29), 0, error::GenFailure},
        {sarnic::IOCTL_QUILLON_READ_PIPE(0) + 1, 0, error::InvalidFunction},
    };
    for (const Case& c : cases) {
        r = file.control(c.code, request, c.inputLength, text, sizeof text);
        EXPECT_FALSE(r.ok) << std::hex << c.code;
        EXPECT_EQ(r.error, c.error) << std::hex << c.code;
    }

    uint32_t error = 0;
    // The first handle holds the device with kShareNone, so any second open fails, even one
    // offering to share.
    EXPECT_FALSE(open(kShareRead | kShareWrite, &error).isValid());
    EXPECT_EQ(error, error::SharingViolation);
}

TEST_F(KernelTransportTest, PendingReadCompletesWithDataOrEndsByCancelAndClose)
{
    DeviceFile file = open(kShareNone);
    Overlapped read{Event(Event::Reset::Manual)};
    char buffer[4096];
    // No data has been sent yet, so the read is left pending.
    ASSERT_EQ(file.control(sarnic::IOCTL_QUILLON_READ_PIPE(1), nullptr, 0, buffer, sizeof buffer, read).error,
              error::IoPending);
    // Without waiting, a pending request reports IoIncomplete.
    EXPECT_EQ(file.result(read, false).error, error::IoIncomplete);
    // Data on pipe 1 completes the pending read; the second result call waits for it.
    source->send(1, "record\r\n");
    IoResult r = file.result(read, true);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(std::string(buffer, r.bytes), "record\r\n");

    // Without an Overlapped the write completes synchronously and reports its byte count; the
    // source confirms that 8 bytes arrived on pipe 0 within 5000 ms.
    const IoResult written = file.control(sarnic::IOCTL_QUILLON_WRITE_PIPE(0), "enquire\r", 8, nullptr, 0);
    EXPECT_TRUE(written.ok);
    EXPECT_EQ(written.bytes, 8u);
    EXPECT_TRUE(source->waitForReceived(0, 8, 5000));

    // Reuses the same Overlapped for a read that is then cancelled.
    ASSERT_EQ(file.control(sarnic::IOCTL_QUILLON_READ_PIPE(1), nullptr, 0, buffer, sizeof buffer, read).error,
              error::IoPending);
    EXPECT_TRUE(file.cancel());
    EXPECT_FALSE(file.result(read, true).ok);
    file.close();
    // An exclusive open succeeds only after the earlier handle's close has run.
    EXPECT_TRUE(open(kShareNone).isValid()) << "the close has run: the device opens exclusively again";
}

// A handle closed with a read pending: the driver's cleanup ends the read, the
// close runs after it, and the instrument can then be had alone.
TEST_F(KernelTransportTest, CloseWithAReadPendingEndsTheReadThenCloses)
{
    DeviceFile file = open(kShareNone);
    Overlapped read{Event(Event::Reset::Manual)};
    char buffer[64] = {};
    ASSERT_EQ(file.control(sarnic::IOCTL_QUILLON_READ_PIPE(1), nullptr, 0, buffer, sizeof buffer, read).error,
              error::IoPending);
    file.close();
    // The event is signalled once the driver's cleanup has ended the read.
    ASSERT_TRUE(read.event.wait(5s)) << "the read is still pending";
    EXPECT_FALSE(file.result(read, false).ok);
    // Lets the queued close finish before the handle count is read.
    machine.drain();
    EXPECT_EQ(machine.userIo().openHandles(), 0u) << "the close ran after the read";
    uint32_t error = 0;
    EXPECT_TRUE(open(kShareNone, &error).isValid()) << error;
}

// The reader's cancel ends the reader's read only: the writer's write on the same
// handle, held back by the instrument, still goes through.
TEST_F(KernelTransportTest, CancelEndsOnlyTheCallingThreadsRequests)
{
    DeviceFile file = open(kShareNone);
    ASSERT_TRUE(file.isValid());
    // Holds writes back so the shared helper's write is still under way when the reader cancels;
    // pipe 0 is written and pipe 1 read.
    device->setDelays(0, test::kWriteHeldBackMs);
    test::expectReaderCancelSparesTheWrite(file, 0, 1);
    // The whole text arrived despite the cancel.
    EXPECT_EQ(source->receivedOn(0), test::kWrittenWhileTheReaderCancels);
}

// ReadFile and WriteFile: the driver works on the caller's buffer, and an
// overlapped read under way can be cancelled by its thread.
TEST_F(KernelTransportTest, PlainReadsAndWritesOnTheSelectedPipes)
{
    DeviceFile file = open(kShareNone);
    ASSERT_TRUE(file.isValid());
    IoResult w = file.write("sweep\r", 6);
    ASSERT_TRUE(w.ok) << w.error;
    EXPECT_EQ(w.bytes, 6u);
    EXPECT_EQ(source->receivedOn(0), "sweep\r");

    source->send(1, "record");
    char buffer[64];
    // Filled with 'x' so any write past the returned bytes would show.
    std::fill(std::begin(buffer), std::end(buffer), 'x');
    IoResult r = file.read(buffer, sizeof buffer);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(std::string(buffer, r.bytes), "record");
    EXPECT_EQ(buffer[6], 'x') << "the rest of the caller's buffer is as it was";

    Overlapped pending{Event(Event::Reset::Manual)};
    EXPECT_EQ(file.read(buffer, sizeof buffer, pending).error, error::IoPending);
    EXPECT_TRUE(file.cancel());
    // A cancelled overlapped read ends with GenFailure.
    EXPECT_EQ(file.result(pending, true).error, error::GenFailure) << "a cancelled transfer ends as failed";
    // A zero-length read is refused outright.
    EXPECT_EQ(file.read(buffer, 0).error, error::InvalidParameter);
}
