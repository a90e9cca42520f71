// A program's session in process, on the kernel with the driver and an instrument
// whose answers a test can hold at the device: what the session answers a program
// that closes a handle while one of its requests is still at the device.

#include "devhost/ClientSession.h"
#include "devhost/ControlCommands.h"
#include "devhost/DeviceRack.h"
#include "devhost/InstrumentFactory.h"
#include "devhost/RoomUnderWay.h"
#include "devhost/UnservedDevices.h"
#include "kernel/Machine.h"
#include "sarnic/IoControl.h"
#include "TestDevices.h"
#include "usermode/DeviceHostProtocol.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

namespace {

using namespace std::chrono_literals;
using devhost::Message;
using devhost::MessageType;

constexpr uint32_t kReadWrite = 0xC0000000u;
constexpr uint32_t kSuccess = 0;

// The instrument's IN answers wait at a gate, so that a read taken up by the
// device stays there, with its cancel, until the test lets it go.
class GatedInstrument final : public sarnic_test::ForwardingDevice {
public:
    GatedInstrument() : ForwardingDevice(std::make_shared<sim::SimulatedR41>(std::make_shared<sim::LoopbackFunction>())) {}
    kernel_test::Gate gate;

    kernel::usb::Answer bulkIn(int endpoint, std::size_t maxLength) override
    {
        gate.pass();
        return ForwardingDevice::bulkIn(endpoint, maxLength);
    }
};

// How the program closes the handle of the read held at the device.
enum class Closing {
    CleanupThenClose,  // as the device-file facade closes a handle
    CloseAlone,        // a Close without its Cleanup: the session does both, as the kernel does
};

struct ClosingCase {
    const char* name;
    Closing closing;
};

void PrintTo(const ClosingCase& c, std::ostream* os) { *os << c.name; }

std::string closingName(const ::testing::TestParamInfo<ClosingCase>& info) { return info.param.name; }

class HeldReadSessionTest : public ::testing::TestWithParam<ClosingCase> {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(NT_SUCCESS(machine_.loadDriver(SARNIC_LIBRARY)));
        ASSERT_EQ(machine_.plug(1, instrument_), STATUS_SUCCESS);
        int fds[2];
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
        program_ = fds[1];
        session_ = std::make_shared<devhost::ClientSession>(
            fds[0], machine_.userIo(), commands_,
            std::make_shared<devhost::RoomUnderWay>(devhost::RoomUnderWay::kHostLimits), ::getpid());
        session_->start();
        answers_ = std::make_unique<devhost::MessageReader>(program_);
    }

    void TearDown() override
    {
        instrument_->gate.open();
        ::shutdown(program_, SHUT_WR);
        session_->finish();
        session_.reset();
        ::close(program_);
        machine_.shutdown();
    }

    void send(const Message& message) { ASSERT_TRUE(devhost::writeAll(program_, devhost::encodeMessage(message))); }

    std::optional<Message> answer(std::chrono::milliseconds within)
    {
        return answers_->next(std::chrono::steady_clock::now() + within);
    }

    kernel::Machine machine_;
    std::shared_ptr<GatedInstrument> instrument_ = std::make_shared<GatedInstrument>();
    devhost::InstrumentFactory factory_;
    devhost::DeviceRack rack_{machine_, factory_};
    devhost::UnservedDevices unserved_;
    devhost::ControlCommands commands_{rack_, unserved_};
    std::shared_ptr<devhost::ClientSession> session_;
    int program_ = -1;
    std::unique_ptr<devhost::MessageReader> answers_;
};

// The program's read is at the device, which holds its answer, when the program
// closes the handle: the Close is answered only once the read has ended and the
// kernel has closed the handle, so that the instrument can then be had alone at
// once. (A Close answered at once would let the program go on, and the next
// program be refused, while its handle was still open.)
TEST_P(HeldReadSessionTest, TheCloseIsAnsweredOnceTheReadHasEndedAndTheHandleIsClosed)
{
    constexpr uint64_t kRead = 7;
    send(Message{MessageType::Open, 1, 0, 0, kReadWrite, 3, "Quillon0"});
    const std::optional<Message> opened = answer(10s);
    ASSERT_TRUE(opened);
    ASSERT_EQ(opened->code, kSuccess);
    const uint64_t handle = opened->tag;

    instrument_->gate.close();
    send(Message{MessageType::Control, handle, kRead, sarnic::IOCTL_QUILLON_READ_PIPE(1), 64, 0, {}});
    ASSERT_TRUE(instrument_->gate.waitUntilHeld()) << "the read did not reach the device";
    if (GetParam().closing == Closing::CleanupThenClose)
        send(Message{MessageType::Cleanup, handle, 0, 0, 0, 0, {}});
    send(Message{MessageType::Close, handle, 0, 0, 0, 0, {}});

    const std::optional<Message> early = answer(300ms);
    EXPECT_FALSE(early) << "answered (type " << static_cast<int>(early->type) << ") while the read was still at the device";
    EXPECT_EQ(machine_.userIo().openHandles(), 1u);

    instrument_->gate.open();
    const std::optional<Message> ended = early ? early : answer(10s);
    ASSERT_TRUE(ended);
    EXPECT_EQ(ended->type, MessageType::Completed);
    EXPECT_EQ(ended->tag, kRead);
    EXPECT_NE(ended->code, kSuccess) << "the read was ended, not answered";
    const std::optional<Message> closed = answer(10s);
    ASSERT_TRUE(closed);
    EXPECT_EQ(closed->type, MessageType::Closed);
    EXPECT_EQ(closed->id, handle);
    const kernel::OpenResult alone = machine_.userIo().open(u"\\DosDevices\\Quillon0", kReadWrite, 0);
    EXPECT_EQ(alone.status, STATUS_SUCCESS) << "the handle was still open when its Close was answered";
    if (NT_SUCCESS(alone.status))
        machine_.userIo().close(alone.handle);
}

INSTANTIATE_TEST_SUITE_P(Session, HeldReadSessionTest,
                         ::testing::Values(ClosingCase{"CleanupThenClose", Closing::CleanupThenClose},
                                           ClosingCase{"CloseAlone", Closing::CloseAlone}),
                         closingName);

}  // namespace
