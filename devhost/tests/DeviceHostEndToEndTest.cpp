// The device host as the programs meet it: r41-devhost runs as a process of its
// own on a private socket, with the driver loaded and simulated instruments
// plugged in, and the test talks to it through the device-file facade.

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <future>
#include <iterator>
#include <latch>
#include <thread>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "BytesWaiting.h"
#include "DevCtlRun.h"
#include "HostProcess.h"
#include "InstrumentProbe.h"
#include "PipedProgram.h"
#include "ProcessMemory.h"
#include "ThreadCancelCheck.h"
#include "devhost/ControlClient.h"
#include "usermode/AnswerLimit.h"
#include "usermode/LocalSocket.h"
#include "usermode/DeviceHostProtocol.h"
#include "sarnic/IoControl.h"
#include "testing/ShellWord.h"
#include "testing/SkippedRow.h"
#include "testing/TestEnvironment.h"
#include "usermode/DeviceFile.h"
#include "usermode/DeviceHostTransport.h"

using namespace std::chrono_literals;
using namespace usermode;
using devhost::Message;
using devhost::MessageType;
using testing_support::ShellWord;
using testing_support::TestEnvironment;

namespace {

constexpr uint32_t kReadWrite = kGenericRead | kGenericWrite;
// What a request's answer without data takes on the socket: its length and header.
constexpr std::size_t kBareAnswer = 4 + 29;
// The longest the host's stop takes (README.md): 5 s for the programs' last
// answers, and 5 s more for a USB device that does not give back its transfers.
constexpr auto kStopBound = 10s;

class DeviceHostEndToEnd : public ::testing::Test {
protected:
    void start(std::vector<std::string> args)
    {
        // A private socket under this test process's runtime folder.
        const auto socket = TestEnvironment::runtimeDir() / ("r41-" + std::to_string(++counter_)) / "devhost.sock";
        host = std::make_unique<HostProcess>(TestEnvironment::buildDir() / "bin" / "r41-devhost", socket,
                                             std::move(args));
        ASSERT_TRUE(host->started()) << host->log();
        setDeviceTransport(std::make_shared<DeviceHostTransport>(socket));
    }

    void TearDown() override
    {
        setDeviceTransport(nullptr);
        if (host && host->pid() > 0) {
            EXPECT_EQ(host->terminate(SIGTERM), 0) << host->log();
        }
    }

    DeviceFile open(int instance, uint32_t share, uint32_t* error = nullptr)
    {
        return DeviceFile::open("\\\\.\\Quillon" + std::to_string(instance), kReadWrite, share, error);
    }

    std::string command(const std::string& line)
    {
        std::string reply, error;
        EXPECT_TRUE(devhost::runHostCommand(host->socketPath(), line, reply, error)) << line << ": " << reply << error;
        return reply;
    }

    // A raw connection, as a program that speaks the protocol itself.
    int connectRaw()
    {
        std::string error;
        const int fd = devhost::connectTo(host->socketPath(), error);
        EXPECT_GE(fd, 0) << error;
        return fd;
    }

    static Message exchange(int fd, const Message& request)
    {
        EXPECT_TRUE(devhost::writeAll(fd, devhost::encodeMessage(request)));
        std::optional<Message> answer = devhost::readMessage(fd);
        EXPECT_TRUE(answer);
        return answer.value_or(Message{});
    }

    // Instance 0 for this program alone, tried again until the answer limit has
    // passed; the error of the last try in `refusal`.
    DeviceFile openAlone(uint32_t* refusal)
    {
        DeviceFile alone;
        for (const auto until = std::chrono::steady_clock::now() + devhost::answerLimit();
             !alone.isValid() && std::chrono::steady_clock::now() < until;) {
            alone = open(0, kShareNone, refusal);
            if (!alone.isValid())
                std::this_thread::sleep_for(10ms);
        }
        return alone;
    }

    // SIGTERM: the host ends cleanly within its bound.
    void expectStopWithinItsBound()
    {
        const auto stopping = std::chrono::steady_clock::now();
        EXPECT_EQ(host->terminate(SIGTERM, 3 * kStopBound), 0) << host->log();
        const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - stopping);
        EXPECT_LE(took, kStopBound);
        std::printf("the stop took %lld ms\n", static_cast<long long>(took.count()));
    }

    std::unique_ptr<HostProcess> host;

private:
    static inline int counter_ = 0;
};

}  // namespace

TEST_F(DeviceHostEndToEnd, ListsBothInstrumentsAndEchoesThroughEach)
{
    start({"--simulate", "2", "--serials", "R41-E2E-1,R41-E2E-2", "--loopback"});

    const std::vector<devhost::InstrumentInfo> found = devhost::listInstruments(9);
    ASSERT_EQ(found.size(), 2u) << host->log();
    EXPECT_EQ(found[0].instance, 0);
    EXPECT_EQ(found[0].serial, "R41-E2E-1");
    EXPECT_EQ(found[1].instance, 1);
    EXPECT_EQ(found[1].serial, "R41-E2E-2");
    EXPECT_NE(found[0].vendorId, 0);

    for (int instance : {0, 1}) {
        const std::string text = "echo through instance " + std::to_string(instance) + "\r";
        std::string received, error;
        EXPECT_TRUE(devhost::echoThrough(instance, 0, 1, text, received, error)) << error;
        EXPECT_EQ(received, text);
    }

    DeviceFile file = open(1, kShareRead | kShareWrite);
    const IoResult written = file.control(sarnic::IOCTL_QUILLON_WRITE_PIPE(2), "0123456789", 10, nullptr, 0);
    EXPECT_TRUE(written.ok);
    EXPECT_EQ(written.bytes, 10u) << "a write reports the bytes sent";
    char back[64];
    const IoResult read = file.control(sarnic::IOCTL_QUILLON_READ_PIPE(3), nullptr, 0, back, sizeof back);
    EXPECT_EQ(std::string(back, read.bytes), "0123456789") << "the console pair echoes too";
}

// As a program meets it by default: the instruments run the simulated firmware (when
// the device host is built with it), numbered from the first serial number.
TEST_F(DeviceHostEndToEnd, DefaultInstrumentsAreListedWithNumberedSerials)
{
    start({"--simulate", "2"});
    const std::vector<devhost::InstrumentInfo> found = devhost::listInstruments(9);
    ASSERT_EQ(found.size(), 2u) << host->log();
    EXPECT_EQ(found[0].serial, "R41-00001");
    EXPECT_EQ(found[1].serial, "R41-00002");
}

TEST_F(DeviceHostEndToEnd, InstancesAndSerialVariantsFromTheCommandLine)
{
    start({"--simulate", "2", "--instances", "0,3", "--no-serial", "--loopback"});
    const std::vector<devhost::InstrumentInfo> found = devhost::listInstruments(9);
    ASSERT_EQ(found.size(), 2u) << host->log();
    EXPECT_EQ(found[0].instance, 0);
    EXPECT_EQ(found[1].instance, 3) << "instances 1 and 2 stay free";
    EXPECT_FALSE(found[0].serial) << "no serial-number string";
    EXPECT_FALSE(found[1].serial);
    const std::string plugged = command("plug serial=LATE");
    EXPECT_TRUE(plugged.starts_with("instance=1 ")) << plugged << " (the first free instance)";
}

// Faults injected through the control channel reach the program as the driver
// reports them.
TEST_F(DeviceHostEndToEnd, InjectedStallFailsTheReadUntilThePipeIsReset)
{
    start({"--simulate", "1", "--loopback"});
    DeviceFile file = open(0, kShareNone);
    ASSERT_TRUE(file.isValid());
    command("stall 0 1");
    char buffer[64];
    IoResult r = file.control(sarnic::IOCTL_QUILLON_READ_PIPE(1), nullptr, 0, buffer, sizeof buffer);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, error::IoDevice);

    const uint8_t pipe[2] = {1, 0};
    EXPECT_TRUE(file.control(sarnic::IOCTL_QUILLON_RESET_PIPE, pipe, 2, nullptr, 0).ok);
    ASSERT_TRUE(file.control(sarnic::IOCTL_QUILLON_WRITE_PIPE(0), "ok", 2, nullptr, 0).ok);
    r = file.control(sarnic::IOCTL_QUILLON_READ_PIPE(1), nullptr, 0, buffer, sizeof buffer);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(std::string(buffer, r.bytes), "ok");
}

TEST_F(DeviceHostEndToEnd, ExclusiveOpenHoldsAcrossPrograms)
{
    start({"--simulate", "1", "--loopback"});
    DeviceFile mine = open(0, kShareNone);
    ASSERT_TRUE(mine.isValid());

    // Another program: a connection of its own.
    DeviceHostTransport other(host->socketPath());
    uint32_t error = 0;
    EXPECT_FALSE(DeviceFile::open(other, "\\\\.\\Quillon0", kReadWrite, kShareRead | kShareWrite, &error).isValid());
    EXPECT_EQ(error, error::SharingViolation);

    mine.close();
    EXPECT_TRUE(DeviceFile::open(other, "\\\\.\\Quillon0", kReadWrite, kShareNone, &error).isValid()) << error;
}

// With no instrument to serve, a program that asks is told what the host looks for
// on USB and what to check, in the very words of the host's list and of the host
// at its start; a host that serves its instruments, or looks for none, gives no
// reason. On the emulated nodes' own empty /dev/bus/usb the host finds no USB
// device node at all (on a real kernel, with its root hubs, it finds no device of
// the identity: sim/guest/cases).
TEST_F(DeviceHostEndToEnd, WithNoInstrumentTheHostSaysWhatItLooksForAndWhatToCheck)
{
    const std::string noNodes =
        ": this computer has no USB device nodes (/dev/bus/usb is empty or missing); check that the instrument is "
        "plugged in and, in a container or virtual machine, that USB devices are passed through to it";
    struct Case {
        std::vector<std::string> args;
        std::vector<std::string> reasons;
    };
    const Case cases[] = {
        {{"--usb", "2e41:0041", "--via-usbfs", "--simulate", "0"},
         {"The device host found no USB device 2e41:0041" + noNodes}},
        {{"--usb", "1234:abcd", "--via-usbfs", "--simulate", "0"},
         {"The device host found no USB device 1234:abcd or 2e41:0041" + noNodes}},
        {{"--simulate", "1", "--loopback"}, {}},
    };
    for (const Case& c : cases) {
        start(c.args);
        EXPECT_EQ(deviceTransport()->unservedReasons(), c.reasons) << c.args[1];
        std::string listed;
        for (const std::string& reason : c.reasons)
            listed += reason + "\n";
        EXPECT_THAT(command("list"), ::testing::EndsWith(listed)) << c.args[1];
        for (const std::string& reason : c.reasons)
            EXPECT_THAT(host->log(), ::testing::HasSubstr("r41-devhost: " + reason + "\n"));
        EXPECT_EQ(host->terminate(SIGTERM), 0) << host->log();
    }
}

// A program can use only the handles it opened itself, and only plain device names.
TEST_F(DeviceHostEndToEnd, HostRefusesForeignHandlesAndOddNames)
{
    start({"--simulate", "1", "--loopback"});
    const int victim = connectRaw();
    const Message opened = exchange(victim, Message{MessageType::Open, 1, 0, 0, kReadWrite, 3, "Quillon0"});
    ASSERT_EQ(opened.type, MessageType::Opened);
    ASSERT_EQ(opened.code, status::Success);

    const int intruder = connectRaw();
    const Message stolen = exchange(intruder, Message{MessageType::Control, opened.tag, 7,
                                                      sarnic::IOCTL_QUILLON_GET_DEVICE_DESCRIPTOR, 18, 0, {}});
    EXPECT_EQ(stolen.type, MessageType::Completed);
    EXPECT_EQ(stolen.code, status::InvalidHandle);

    for (const char* name : {"..\\Device\\Quillon0", "Quillon0\\x", "", "Quillon0/../Quillon1"}) {
        const Message refused = exchange(intruder, Message{MessageType::Open, 2, 0, 0, kReadWrite, 3, name});
        EXPECT_EQ(refused.type, MessageType::Opened);
        EXPECT_NE(refused.code, status::Success) << name;
    }
    ::close(victim);
    ::close(intruder);
}

// Plain reads and writes on a raw connection: a read's buffer comes back whole with
// the byte count; a read that sends more than its length, or a request on a handle
// of another program, is refused by the host.
TEST_F(DeviceHostEndToEnd, PlainReadsAndWritesTravelTheSocket)
{
    start({"--simulate", "1", "--loopback"});
    const int fd = connectRaw();
    const Message opened = exchange(fd, Message{MessageType::Open, 1, 0, 0, kReadWrite, 3, "Quillon0"});
    ASSERT_EQ(opened.code, status::Success);
    const uint64_t handle = opened.tag;

    const Message written = exchange(fd, Message{MessageType::Write, handle, 1, 0, 0, 0, "ping"});
    EXPECT_EQ(written.code, status::Success);
    EXPECT_EQ(written.value, 4u);
    const Message read = exchange(fd, Message{MessageType::Read, handle, 2, 0, 8, 0, "ab"});
    EXPECT_EQ(read.code, status::Success);
    EXPECT_EQ(read.value, 4u);
    EXPECT_EQ(read.data, std::string("ping\0\0\0\0", 8)) << "the whole buffer, as the driver left it";

    const Message tooLong = exchange(fd, Message{MessageType::Read, handle, 3, 0, 2, 0, "abc"});
    EXPECT_EQ(tooLong.code, status::InvalidParameter);
    const Message foreign = exchange(fd, Message{MessageType::Write, handle + 100, 4, 0, 0, 0, "x"});
    EXPECT_EQ(foreign.code, status::InvalidHandle);
    ::close(fd);
}

TEST_F(DeviceHostEndToEnd, ControlChannelPlugsAndUnplugs)
{
    start({"--simulate", "1", "--loopback"});
    EXPECT_EQ(command("plug serial=EXTRA-7"), "instance=1 port=2\n");
    std::optional<devhost::InstrumentInfo> extra = devhost::probeInstrument(1);
    ASSERT_TRUE(extra);
    EXPECT_EQ(extra->serial, "EXTRA-7");

    DeviceFile file = open(1, kShareRead | kShareWrite);
    Overlapped read{Event(Event::Reset::Manual)};
    std::vector<char> buffer(64);
    ASSERT_EQ(file.control(sarnic::IOCTL_QUILLON_READ_PIPE(1), nullptr, 0, buffer.data(), 64, read).error,
              error::IoPending);
    command("unplug 1");
    EXPECT_FALSE(file.result(read, true).ok) << "the read ends when the instrument leaves";
    EXPECT_FALSE(devhost::probeInstrument(1));

    for (const char* bad : {"unplug 9", "unplug 1", "bogus", "", "stall x 1", "stall 0 4", "fail 0 1",
                            "plug instance=200", "plug colour=red", "split 0 8,x", "delay 0 -1 0"}) {
        std::string reply, error;
        EXPECT_FALSE(devhost::runHostCommand(host->socketPath(), bad, reply, error)) << bad;
        EXPECT_FALSE(reply.empty()) << bad << ": a refusal says why";
    }
    EXPECT_THAT(command("list"), ::testing::MatchesRegex("instance=0 port=1 serial=R41-00001 device=[^\n]*\n"))
        << "nothing changed";
}

// The link control's reader cancels its read while the writer's write is held back
// by the instrument: through the socket only the reader's request is cancelled.
TEST_F(DeviceHostEndToEnd, CancelEndsOnlyTheCallingThreadsRequests)
{
    start({"--simulate", "1", "--loopback"});
    command("delay 0 0 " + std::to_string(usermode::test::kWriteHeldBackMs));
    DeviceFile file = open(0, kShareNone);
    ASSERT_TRUE(file.isValid());
    usermode::test::expectReaderCancelSparesTheWrite(file, 0, 1);

    const std::string_view sent = usermode::test::kWrittenWhileTheReaderCancels;
    char echoed[256];
    const IoResult read = file.control(sarnic::IOCTL_QUILLON_READ_PIPE(1), nullptr, 0, echoed, sizeof echoed);
    ASSERT_TRUE(read.ok) << read.error;
    EXPECT_EQ(std::string_view(echoed, read.bytes), sent) << "the instrument got the write";
}

// SIGTERM: the host fails the programs' pending requests, ends cleanly and removes
// its socket.
TEST_F(DeviceHostEndToEnd, TerminationFailsPendingRequestsAndEndsCleanly)
{
    start({"--simulate", "2", "--loopback"});
    DeviceFile file = open(0, kShareNone);
    ASSERT_TRUE(file.isValid());
    Overlapped read{Event(Event::Reset::Manual)};
    std::vector<char> buffer(4096);
    ASSERT_EQ(file.control(sarnic::IOCTL_QUILLON_READ_PIPE(1), nullptr, 0, buffer.data(), 4096, read).error,
              error::IoPending);

    EXPECT_EQ(host->terminate(SIGTERM), 0) << host->log();
    ASSERT_TRUE(read.event.wait(10s));
    EXPECT_FALSE(file.result(read, false).ok);
    EXPECT_FALSE(std::filesystem::exists(host->socketPath()));
    EXPECT_EQ(file.control(sarnic::IOCTL_QUILLON_READ_PIPE(1), nullptr, 0, buffer.data(), 4096).error,
              error::DeviceNotConnected);
}

// A program that vanishes with a read pending and an exclusive handle: the host
// cancels the read and closes the handle, so the instrument can be opened again.
TEST_F(DeviceHostEndToEnd, VanishedProgramHasItsHandlesClosed)
{
    start({"--simulate", "1", "--loopback"});
    const int doomed = connectRaw();
    const Message opened = exchange(doomed, Message{MessageType::Open, 1, 0, 0, kReadWrite, 0, "Quillon0"});
    ASSERT_EQ(opened.code, status::Success);
    ASSERT_TRUE(devhost::writeAll(doomed, devhost::encodeMessage(Message{MessageType::Control, opened.tag, 1,
                                                                         sarnic::IOCTL_QUILLON_READ_PIPE(1), 4096, 0, {}})));
    uint32_t error = 0;
    EXPECT_FALSE(open(0, kShareNone, &error).isValid());
    EXPECT_EQ(error, error::SharingViolation);

    ::close(doomed);  // gone without a word

    bool reopened = false;
    for (int attempt = 0; attempt < 500 && !reopened; ++attempt) {
        reopened = open(0, kShareNone).isValid();
        if (!reopened)
            std::this_thread::sleep_for(10ms);
    }
    EXPECT_TRUE(reopened) << host->log();
}

namespace {

// The read a program leaves waiting for the instrument's data.
enum class LeftRead { Plain, Pipe };

// How the program leaves it.
enum class Leaving {
    CleanupCloseEnd,      // the protocol's Cleanup and Close, the Close answered; then its connection ends
    DeviceFileCloseExit,  // DeviceFile::close, then it exits: a program of its own
    ConnectionEnd,        // its connection ends without a word (a program that is killed)
};

struct LeftReadCase {
    const char* name;
    LeftRead read;
    Leaving leaving;
    bool anotherReadsBeside;  // another program has a console read waiting on the instrument meanwhile
};

void PrintTo(const LeftReadCase& c, std::ostream* os) { *os << c.name; }

std::string leftReadName(const ::testing::TestParamInfo<LeftReadCase>& info) { return info.param.name; }

class LeftReadTest : public DeviceHostEndToEnd, public ::testing::WithParamInterface<LeftReadCase> {
protected:
    static constexpr uint64_t kReadTag = 1;
    static constexpr uint64_t kMarkerTag = 2;

    // Opens the instrument on a raw connection and leaves the read waiting; the
    // connection, once the host has taken the read in.
    int openAndLeaveRead(LeftRead read, uint64_t& handle)
    {
        const int fd = connectRaw();
        const Message opened = exchange(fd, Message{MessageType::Open, 1, 0, 0, kReadWrite, 3, "Quillon0"});
        EXPECT_EQ(opened.code, status::Success);
        handle = opened.tag;
        const Message request = read == LeftRead::Plain
                                    ? Message{MessageType::Read, handle, kReadTag, 0, 4096, 0, {}}
                                    : Message{MessageType::Control, handle, kReadTag, sarnic::IOCTL_QUILLON_READ_PIPE(1), 4096, 0, {}};
        EXPECT_TRUE(devhost::writeAll(fd, devhost::encodeMessage(request)));
        const Message marker = exchange(
            fd, Message{MessageType::Control, handle, kMarkerTag, sarnic::IOCTL_QUILLON_GET_DEVICE_DESCRIPTOR, 18, 0, {}});
        EXPECT_EQ(marker.tag, kMarkerTag) << "the read ended before the program left it";
        return fd;
    }

    // Cleanup and Close: the read's answer comes first, a failure, then the Close's;
    // the close has run by then, so the instrument can be had alone at once.
    void cleanUpAndClose(int fd, uint64_t handle)
    {
        ASSERT_TRUE(devhost::writeAll(fd, devhost::encodeMessage(Message{MessageType::Cleanup, handle, 0, 0, 0, 0, {}}) +
                                              devhost::encodeMessage(Message{MessageType::Close, handle, 0, 0, 0, 0, {}})));
        devhost::MessageReader answers(fd);
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        const std::optional<Message> first = answers.next(deadline);
        ASSERT_TRUE(first) << "no answer within the limit\n" << host->log();
        EXPECT_EQ(first->type, MessageType::Completed) << "the Close was answered before the read ended";
        EXPECT_EQ(first->tag, kReadTag);
        EXPECT_NE(first->code, status::Success);
        const std::optional<Message> second = first->type == MessageType::Closed ? first : answers.next(deadline);
        ASSERT_TRUE(second) << "the Close was not answered within the limit\n" << host->log();
        EXPECT_EQ(second->type, MessageType::Closed);
        uint32_t error = 0;
        EXPECT_TRUE(open(0, kShareNone, &error).isValid()) << "the handle was not closed when its Close was answered: "
                                                           << error;
    }

    // DeviceFile::close, then exit, in a program of its own.
    void closeAndExit(LeftRead read, const char* leave)
    {
        const std::string program = (TestEnvironment::buildDir() / "bin" / "devhost_leaving_program").string();
        const std::string command = ShellWord(program) + " " + ShellWord(host->socketPath().string()) + " " +
                                    (read == LeftRead::Plain ? "plain " : "pipe ") + leave;
        const int status = std::system(command.c_str());
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << command << "\n" << host->log();
    }

    // What the host's `power` command says of the instrument, within the limit, once
    // it is powered down; the last answer otherwise.
    std::string powerWithinTheLimit()
    {
        std::string said;
        for (const auto until = std::chrono::steady_clock::now() + 10s; std::chrono::steady_clock::now() < until;) {
            said = command("power 0");
            if (said == "instance=0 power=D3\n")
                break;
            std::this_thread::sleep_for(10ms);
        }
        return said;
    }
};

// A program leaves a read waiting for the instrument's data (it has none to send)
// and closes its handle, or goes: the read ends, the handle is closed, and within
// one limit the instrument is powered down and can be had alone; another
// program's write reaches it and what comes back goes whole to the next reader,
// none of it to the read left. Another program's read on the same instrument
// meanwhile goes on and gets its data.
TEST_P(LeftReadTest, TheInstrumentIsFreeForTheNextProgram)
{
    const LeftReadCase& c = GetParam();
    start({"--simulate", "1", "--loopback"});
    DeviceFile beside;
    char besideBuffer[64] = {};
    Overlapped besideRead{Event(Event::Reset::Manual)};
    besideRead.waitsForData = true;
    if (c.anotherReadsBeside) {
        beside = open(0, kShareRead | kShareWrite);
        ASSERT_TRUE(beside.isValid()) << host->log();
        ASSERT_EQ(beside.control(sarnic::IOCTL_QUILLON_READ_PIPE(3), nullptr, 0, besideBuffer, sizeof besideBuffer,
                                 besideRead)
                      .error,
                  error::IoPending);
    }

    if (c.leaving == Leaving::DeviceFileCloseExit) {
        closeAndExit(c.read, "close");
    } else {
        uint64_t handle = 0;
        const int fd = openAndLeaveRead(c.read, handle);
        if (c.leaving == Leaving::CleanupCloseEnd && !c.anotherReadsBeside) {
            cleanUpAndClose(fd, handle);
        } else if (c.leaving == Leaving::CleanupCloseEnd) {
            const std::string closing = devhost::encodeMessage(Message{MessageType::Cleanup, handle, 0, 0, 0, 0, {}}) +
                                        devhost::encodeMessage(Message{MessageType::Close, handle, 0, 0, 0, 0, {}});
            EXPECT_TRUE(devhost::writeAll(fd, closing));
        }
        ::close(fd);
    }
    if (HasFatalFailure())
        return;

    if (c.anotherReadsBeside) {
        EXPECT_EQ(beside.result(besideRead, false).error, error::IoIncomplete) << "another program's read ended";
        ASSERT_TRUE(beside.control(sarnic::IOCTL_QUILLON_WRITE_PIPE(2), "beside", 6, nullptr, 0).ok);
        ASSERT_TRUE(besideRead.event.wait(10s));
        const IoResult got = beside.result(besideRead, false);
        ASSERT_TRUE(got.ok) << got.error;
        EXPECT_EQ(std::string_view(besideBuffer, got.bytes), "beside");
        beside.close();
    }
    EXPECT_EQ(powerWithinTheLimit(), "instance=0 power=D3\n") << "the left read's handle is still open\n" << host->log();
    uint32_t error = 0;
    DeviceFile next = open(0, kShareNone, &error);
    ASSERT_TRUE(next.isValid()) << "the instrument cannot be had alone: " << error << "\n" << host->log();
    const IoResult written = next.write("ping", 4);
    ASSERT_TRUE(written.ok) << "the next program's write: " << written.error;
    char echoed[64] = {};
    const IoResult read = next.read(echoed, sizeof echoed);
    ASSERT_TRUE(read.ok) << read.error;
    EXPECT_EQ(std::string_view(echoed, read.bytes), "ping");
}

INSTANTIATE_TEST_SUITE_P(
    DeviceHost, LeftReadTest,
    ::testing::Values(LeftReadCase{"PlainReadCleanupCloseEnd", LeftRead::Plain, Leaving::CleanupCloseEnd, false},
                      LeftReadCase{"PipeReadCleanupCloseEnd", LeftRead::Pipe, Leaving::CleanupCloseEnd, false},
                      LeftReadCase{"PlainReadDeviceFileCloseExit", LeftRead::Plain, Leaving::DeviceFileCloseExit, false},
                      LeftReadCase{"PipeReadDeviceFileCloseExit", LeftRead::Pipe, Leaving::DeviceFileCloseExit, false},
                      LeftReadCase{"PlainReadConnectionEnd", LeftRead::Plain, Leaving::ConnectionEnd, false},
                      LeftReadCase{"PipeReadConnectionEnd", LeftRead::Pipe, Leaving::ConnectionEnd, false},
                      LeftReadCase{"PipeReadCleanupCloseEndBesideAnotherProgram", LeftRead::Pipe,
                                   Leaving::CleanupCloseEnd, true},
                      LeftReadCase{"PlainReadDeviceFileCloseExitBesideAnotherProgram", LeftRead::Plain,
                                   Leaving::DeviceFileCloseExit, true}),
    leftReadName);

}  // namespace

namespace {

// How programs that hold the host's memory go about it (devhost_request_flood).
struct HoardCase {
    const char* name;
    const char* kind;   // the flooding program's kind
    int programs;       // each a process of its own
    int connections;    // each program's
    uint64_t requests;  // on each connection
    uint32_t size;      // the bytes each read asks for
    // ThreadSanitizer gives nothing back of what was freed in small pieces (its
    // allocator and its shadow keep it, about 8 KB for each request that was under
    // way) nor of the threads that ran (about 350 KB each): with many small requests
    // under way, or many connections, what the host gave back cannot be seen there.
    bool givenBackUnseenUnderThreadSanitizer;
};

#if defined(__SANITIZE_THREAD__)
constexpr bool kThreadSanitizer = true;
#elif defined(__has_feature)
constexpr bool kThreadSanitizer = __has_feature(thread_sanitizer);
#else
constexpr bool kThreadSanitizer = false;
#endif

void PrintTo(const HoardCase& c, std::ostream* os) { *os << c.name; }

std::string hoardName(const ::testing::TestParamInfo<HoardCase>& info) { return info.param.name; }

class HostMemory : public DeviceHostEndToEnd, public ::testing::WithParamInterface<HoardCase> {};

}  // namespace

// Other programs leave many requests under way (a hundred reads of the largest
// size, on one connection, over twenty, or over twenty programs; a million reads of
// one byte, or two programs' thousands, enough to fill all the room the host
// has), or never take their answers (those of reads that carry 4 MiB each, or of
// reads they cancelled): the host's memory rises by no more than 100 MB. The
// requests past what the host lets a program, or all programs, hold are refused at
// once, the others wait for the instrument; a program that takes nothing of its
// answers is cut off, and a cancelled read's answer carries no data. Meanwhile this
// program, which holds little, is served by the same instrument from the room kept
// for such programs. When the programs go, their requests end
// at once, so that the instrument can be had alone within the answer limit; the host
// gives back what they held and stops within its bound.
TEST_P(HostMemory, RequestsUnderWayHoldBoundedMemoryAndTheInstrumentStaysServed)
{
    const HoardCase& c = GetParam();
    constexpr uint64_t kMegabyte = 1000 * 1000;
    constexpr uint64_t kMostTaken = 100 * kMegabyte;
    // What the host may still hold once the programs have gone: less than one
    // large read's buffer, so that a buffer kept would show.
    constexpr uint64_t kMostKept = 12 * kMegabyte;
    {
        // ASan keeps what a process frees resident in a quarantine of 256 MB, and
        // up to 1 MB more for each thread, to catch uses after the free: this host
        // gets ones smaller than a large read's buffer and than what a million
        // small requests churn through, so that what it gives back is seen (without
        // ASan nothing changes).
        const char* inherited = std::getenv("ASAN_OPTIONS");
        const std::string options = inherited ? inherited : "";
        ::setenv("ASAN_OPTIONS", (options + ":quarantine_size_mb=1:thread_local_quarantine_size_kb=64").c_str(), 1);
        start({"--simulate", "1", "--loopback"});
        if (inherited)
            ::setenv("ASAN_OPTIONS", options.c_str(), 1);
        else
            ::unsetenv("ASAN_OPTIONS");
    }
    ASSERT_TRUE(host && host->started());
    const pid_t pid = host->pid();
    DeviceFile other = open(0, kShareRead | kShareWrite);
    ASSERT_TRUE(other.isValid()) << host->log();
    ASSERT_TRUE(devhost_test::resetPeakResident(pid));
    const std::optional<uint64_t> before = devhost_test::residentBytes(pid);
    ASSERT_TRUE(before);

    std::vector<std::unique_ptr<PipedProgram>> programs;
    for (int i = 0; i < c.programs; ++i) {
        programs.push_back(std::make_unique<PipedProgram>(std::vector<std::string>{
            (TestEnvironment::buildDir() / "bin" / "devhost_request_flood").string(), host->socketPath().string(),
            c.kind, std::to_string(c.connections), std::to_string(c.requests), std::to_string(c.size)}));
        ASSERT_TRUE(programs.back()->started());
    }
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    for (auto& program : programs)
        ASSERT_EQ(program->line(deadline), "sent") << host->log();

    // What the programs saw of their answers: once the host has taken their
    // requests in, or answered them, or (a program that reads nothing) cut them off.
    uint64_t refused = 0;
    auto sawTheirAnswers = [&] {
        for (auto& program : programs) {
            const std::optional<std::string> seen = program->line(deadline);
            ASSERT_TRUE(seen) << "the host neither took in nor answered the program's requests\n" << host->log();
            if (std::string_view(c.kind) == "reads") {
                ASSERT_THAT(*seen, ::testing::StartsWith("taken refused="));
                refused += std::stoull(seen->substr(seen->find('=') + 1));
            } else if (std::string_view(c.kind) == "unread-echoes") {
                EXPECT_EQ(*seen, "cut off");
            } else {
                EXPECT_EQ(*seen, "waiting " + std::to_string(c.connections * c.requests * kBareAnswer))
                    << "a cancelled read's answer carries no data";
            }
        }
    };
    // This program is served while their requests are under way: once the host has
    // them all, or, for the answers never read, before their program is cut off.
    const bool cutOff = std::string_view(c.kind) == "unread-echoes";
    if (!cutOff)
        sawTheirAnswers();
    unsigned char descriptor[18] = {};
    const IoResult described =
        other.control(sarnic::IOCTL_QUILLON_GET_DEVICE_DESCRIPTOR, nullptr, 0, descriptor, sizeof descriptor);
    EXPECT_TRUE(described.ok) << described.error;
    EXPECT_EQ(described.bytes, 18u);
    ASSERT_TRUE(other.control(sarnic::IOCTL_QUILLON_WRITE_PIPE(2), "served", 6, nullptr, 0).ok);
    char echoed[16] = {};
    const IoResult console = other.control(sarnic::IOCTL_QUILLON_READ_PIPE(3), nullptr, 0, echoed, sizeof echoed);
    ASSERT_TRUE(console.ok) << console.error;
    EXPECT_EQ(std::string_view(echoed, console.bytes), "served");
    other.close();
    if (cutOff)
        sawTheirAnswers();
    if (HasFatalFailure())
        return;
    if (std::string_view(c.kind) == "reads") {
        EXPECT_GT(refused, 0u) << "the reads past the bound are refused";
        EXPECT_LT(refused, c.programs * c.connections * c.requests) << "the reads within the bound wait";
    }
    const std::optional<uint64_t> peak = devhost_test::peakResidentBytes(pid);
    ASSERT_TRUE(peak);
    EXPECT_LE(*peak, *before + kMostTaken) << "the host took " << (*peak - *before) / kMegabyte << " MB";

    for (auto& program : programs)
        EXPECT_EQ(program->leave(), 0);  // its requests still waiting
    uint32_t refusal = 0;
    DeviceFile alone = openAlone(&refusal);
    ASSERT_TRUE(alone.isValid()) << "the programs' requests were still under way after 10 s (the last open failed "
                                 << "with " << refusal << ")\n"
                                 << host->log();
    ASSERT_TRUE(alone.control(sarnic::IOCTL_QUILLON_WRITE_PIPE(2), "alone", 5, nullptr, 0).ok);
    const IoResult read = alone.control(sarnic::IOCTL_QUILLON_READ_PIPE(3), nullptr, 0, echoed, sizeof echoed);
    ASSERT_TRUE(read.ok) << read.error;
    EXPECT_EQ(std::string_view(echoed, read.bytes), "alone");
    alone.close();

    const bool givenBackSeen = !(kThreadSanitizer && c.givenBackUnseenUnderThreadSanitizer);
    std::optional<uint64_t> after = devhost_test::residentBytes(pid);
    for (const auto until = std::chrono::steady_clock::now() + 10s; givenBackSeen && after &&
                                                                     *after > *before + kMostKept &&
                                                                     std::chrono::steady_clock::now() < until;) {
        std::this_thread::sleep_for(10ms);
        after = devhost_test::residentBytes(pid);
    }
    ASSERT_TRUE(after);
    if (givenBackSeen)
        EXPECT_LE(*after, *before + kMostKept) << "the host kept " << (*after - *before) / kMegabyte << " MB";
    else
        testing_support::SkipRow(std::string(c.name) + " (memory given back)",
                                 "ThreadSanitizer keeps what was freed in small pieces and the threads that ran");
    std::printf("host memory: %.1f MB at the start, %+.1f MB at the peak, %+.1f MB after the programs left\n",
                *before / 1e6, (double(*peak) - double(*before)) / 1e6, (double(*after) - double(*before)) / 1e6);

    expectStopWithinItsBound();
}

INSTANTIATE_TEST_SUITE_P(
    DeviceHost, HostMemory,
    ::testing::Values(HoardCase{"LargestReadsOnOneConnection", "reads", 1, 1, 100, devhost::kMaxData, false},
                      HoardCase{"OneByteReadsOnOneConnection", "reads", 1, 1, 1'000'000, 1, true},
                      HoardCase{"OneByteReadsOfTwoPrograms", "reads", 2, 1, 2000, 1, true},
                      HoardCase{"LargestReadsOverTwentyConnections", "reads", 1, 20, 5, devhost::kMaxData, true},
                      HoardCase{"LargestReadsOfTwentyPrograms", "reads", 20, 1, 5, devhost::kMaxData, true},
                      HoardCase{"AnswersNeverRead", "unread-echoes", 1, 1, 48, 4u << 20, false},
                      HoardCase{"CancelledReadsWithTheirAnswersUnread", "unread-cancels", 1, 1, 48, 4u << 20, false}),
    hoardName);

namespace {

// What a program does with its answers.
enum class Reading { Slowly, Never };

struct UnreadAnswersCase {
    const char* name;
    int programs;       // each on a connection of its own (of this process: they share its room)
    uint32_t answers;   // the bytes of answers each has: a read's, whose answer carries its whole buffer
    bool shutsWriting;  // shuts its end for writing once its answers come: its session ends
    bool shutsReading;  // shuts its end for reading before its answers come
    Reading reading;    // slowly: 64 KiB every 4 s
};

void PrintTo(const UnreadAnswersCase& c, std::ostream* os) { *os << c.name; }

std::string unreadAnswersName(const ::testing::TestParamInfo<UnreadAnswersCase>& info) { return info.param.name; }

class UnreadAnswers : public DeviceHostEndToEnd, public ::testing::WithParamInterface<UnreadAnswersCase> {};

}  // namespace

// Programs that do not take their answers (4 or 8 MiB each, read slowly or not at
// all, after they shut one end or with their connection whole) hold up no other program
// and not the host's stop: a new program's list is answered within the answer limit
// and the stop ends within its bound. One that holds the instrument alone lets go of
// it within the limit: at its end, or when the host cuts it off for not taking its
// answers (at once when it shut its end for reading), its handles closed as at its
// exit.
TEST_P(UnreadAnswers, HoldNeitherANewProgramNorTheStop)
{
    const UnreadAnswersCase& c = GetParam();
    start({"--simulate", "1", "--loopback"});
    deviceTransport()->unservedReasons();  // this program connects before the others
    std::vector<int> programs;
    for (int i = 0; i < c.programs; ++i) {
        const int fd = connectRaw();
        const uint32_t share = c.programs == 1 ? kShareNone : kShareRead | kShareWrite;
        const Message opened = exchange(fd, Message{MessageType::Open, 1, 0, 0, kReadWrite, share, "Quillon0"});
        ASSERT_EQ(opened.code, status::Success);
        if (c.shutsReading)
            ::shutdown(fd, SHUT_RD);
        // A read's answer carries its whole buffer, however little the instrument sent.
        const std::string requests =
            devhost::encodeMessage(Message{MessageType::Write, opened.tag, 1, 0, 0, 0, "x"}) +
            devhost::encodeMessage(Message{MessageType::Read, opened.tag, 2, 0, c.answers, 0, {}});
        ASSERT_TRUE(devhost::writeAll(fd, requests));
        programs.push_back(fd);
        if (c.shutsReading)
            continue;
        // The read has ended and its answer is on its way (the program's end would
        // cancel it), filling what the connection holds.
        ASSERT_GE(devhost_test::awaitBytesWaiting(fd, 64 << 10, std::chrono::steady_clock::now() + 10s), 64u << 10)
            << host->log();
        if (c.shutsWriting)
            ::shutdown(fd, SHUT_WR);
    }
    std::atomic<bool> done{false};
    std::vector<std::thread> readers;
    if (c.reading == Reading::Slowly) {
        for (int fd : programs) {
            readers.emplace_back([fd, &done] {
                std::vector<char> buffer(64 << 10);
                while (!done) {
                    for (int tenth = 0; tenth < 40 && !done; ++tenth)
                        std::this_thread::sleep_for(100ms);
                    if (::read(fd, buffer.data(), buffer.size()) <= 0)
                        return;
                }
            });
        }
    }

    if (c.programs == 1) {
        uint32_t refusal = 0;
        DeviceFile alone = openAlone(&refusal);
        EXPECT_TRUE(alone.isValid()) << "the program's handle was still open after 10 s (the last open failed with "
                                     << refusal << ")\n"
                                     << host->log();
    }
    const devhost_test::DevCtlOutcome listed =
        devhost_test::RunDevCtl("", "--socket " + ShellWord(host->socketPath().string()) + " list");
    EXPECT_EQ(listed.status, 0) << listed.errors;
    EXPECT_LE(listed.took, devhost::answerLimit());
    expectStopWithinItsBound();

    done = true;
    for (std::thread& reader : readers)
        reader.join();
    for (int fd : programs)
        ::close(fd);
}

INSTANTIATE_TEST_SUITE_P(
    DeviceHost, UnreadAnswers,
    ::testing::Values(UnreadAnswersCase{"DrainsSlowlyAfterItsEnd", 1, 8u << 20, true, false, Reading::Slowly},
                      UnreadAnswersCase{"ThreeReadSlowly", 3, 4u << 20, false, false, Reading::Slowly},
                      UnreadAnswersCase{"NeverReads", 1, 8u << 20, false, false, Reading::Never},
                      UnreadAnswersCase{"ShutsItsReadingEnd", 1, 8u << 20, false, true, Reading::Never}),
    unreadAnswersName);

namespace {

// What ends the instrument's requests for a program that has many queued.
enum class Departure { Unplug, Stop };

struct QueuedDepartureCase {
    const char* name;
    Departure departure;
};

void PrintTo(const QueuedDepartureCase& c, std::ostream* os) { *os << c.name; }

std::string queuedDepartureName(const ::testing::TestParamInfo<QueuedDepartureCase>& info) { return info.param.name; }

class QueuedRequestsAtADeparture : public DeviceHostEndToEnd,
                                   public ::testing::WithParamInterface<QueuedDepartureCase> {
protected:
    // The answers of the requests tagged 0 to last.
    struct Tally {
        explicit Tally(uint64_t last) : seen(last + 1) {}
        std::vector<bool> seen;
        uint64_t answered = 0;
        uint64_t twice = 0;
        uint64_t succeeded = 0;
        uint64_t refused = 0;  // at once, for want of room

        bool complete() const { return answered + twice >= seen.size(); }
        void take(const Message& answer)
        {
            if (answer.type != MessageType::Completed || answer.tag >= seen.size())
                return;
            if (seen[answer.tag]) {
                ++twice;
                return;
            }
            seen[answer.tag] = true;
            ++answered;
            succeeded += answer.code == status::Success;
            refused += answer.code == status::InsufficientResources;
        }
    };
};

// A program leaves a plain read waiting for the instrument's data and a hundred
// thousand plain writes queued behind it (the driver's one queue for both); then
// the instrument is unplugged, or the host stopped. Each request is answered once,
// with a failure: those past the room the host lets a program hold at once, for
// want of resources, the others at the departure; the host goes on serving the
// other instrument after the unplug and ends cleanly at its stop. (A driver that
// started each next request from inside the completion of the one before
// overflowed the host's stack.)
TEST_P(QueuedRequestsAtADeparture, EachRequestFailsAndTheHostGoesOn)
{
    constexpr uint64_t kWrites = 100'000;
    start({"--simulate", "2", "--loopback"});
    const int fd = connectRaw();
    const Message opened = exchange(fd, Message{MessageType::Open, 1, 0, 0, kReadWrite, 3, "Quillon0"});
    ASSERT_EQ(opened.code, status::Success);
    const uint64_t handle = opened.tag;

    std::string requests = devhost::encodeMessage(Message{MessageType::Read, handle, 0, 0, 64, 0, {}});
    for (uint64_t tag = 1; tag <= kWrites; ++tag)
        requests += devhost::encodeMessage(Message{MessageType::Write, handle, tag, 0, 0, 0, "x"});
    // Answered at once, and only after every request before it was issued.
    const uint64_t marker = kWrites + 1;
    requests += devhost::encodeMessage(
        Message{MessageType::Control, handle, marker, sarnic::IOCTL_QUILLON_GET_DEVICE_DESCRIPTOR, 18, 0, {}});
    // The answers are read while the requests are sent, as a program reads them:
    // the host reads no more requests while a program leaves many unread.
    std::thread program([&] { EXPECT_TRUE(devhost::writeAll(fd, requests)); });
    auto answers = std::make_shared<Tally>(kWrites);
    auto reader = std::make_shared<devhost::MessageReader>(fd);
    bool markerAnswered = false;
    while (!markerAnswered) {
        const std::optional<Message> answer = reader->next();
        if (!answer)
            break;
        markerAnswered = answer->tag == marker;
        if (!markerAnswered) {
            EXPECT_EQ(answer->code, status::InsufficientResources) << "request " << answer->tag << " ended before "
                                                                   << "the instrument left";
            answers->take(*answer);
        }
    }
    program.join();
    ASSERT_TRUE(markerAnswered) << host->log();
    const uint64_t refused = answers->refused;
    EXPECT_GT(refused, 0u) << "the requests past the program's room are refused";
    EXPECT_LT(refused, kWrites) << "the requests within it wait";

    std::future<void> rest = std::async(std::launch::async, [answers, reader] {
        while (!answers->complete()) {
            const std::optional<Message> answer = reader->next();
            if (!answer)
                break;
            answers->take(*answer);
        }
    });
    if (GetParam().departure == Departure::Unplug) {
        // The unplug fails every request before the host answers it: a release
        // build takes a few tenths of a second for a hundred thousand, a sanitizer
        // build on a loaded machine longer than a command's answer limit, so the
        // answer is waited for here as the requests' answers are.
        const int control = connectRaw();
        const Message unplugged = exchange(control, Message{MessageType::Command, 1, 0, 0, 0, 0, "unplug 0"});
        EXPECT_EQ(unplugged.type, MessageType::Reply);
        EXPECT_EQ(unplugged.code, 0u) << unplugged.data;
        ::close(control);
    } else {
        EXPECT_EQ(host->terminate(SIGTERM), 0) << host->log();
    }
    rest.get();
    EXPECT_EQ(answers->answered, kWrites + 1) << host->log();
    EXPECT_EQ(answers->twice, 0u);
    EXPECT_EQ(answers->succeeded, 0u);
    EXPECT_EQ(answers->refused, refused) << "the requests under way fail at the departure";
    ::close(fd);

    if (GetParam().departure == Departure::Unplug) {
        DeviceFile other = open(1, kShareNone);
        ASSERT_TRUE(other.isValid()) << host->log();
        ASSERT_TRUE(other.write("ping", 4).ok);
        char echoed[8] = {};
        const IoResult read = other.read(echoed, sizeof echoed);
        ASSERT_TRUE(read.ok) << read.error;
        EXPECT_EQ(std::string_view(echoed, read.bytes), "ping");
    }
}

// A program with a plain read waiting and plain writes queued behind it goes away
// (its connection closed: the host cancels and closes its handle) just as the
// instrument is unplugged or the host stopped, again and again. The host
// completes each request once (a cancel that completed the request the driver's
// queue had just handed to its start routine had it used after it was freed),
// survives the unplug and ends cleanly at its stop, with nothing reported.
TEST_P(QueuedRequestsAtADeparture, AProgramThatGoesMeanwhileLeavesTheHostWhole)
{
    constexpr int kCycles = 5;
    constexpr uint64_t kWrites = 50;
    for (int cycle = 0; cycle < kCycles; ++cycle) {
        start({"--simulate", "1", "--loopback"});
        const int fd = connectRaw();
        const Message opened = exchange(fd, Message{MessageType::Open, 1, 0, 0, kReadWrite, 3, "Quillon0"});
        ASSERT_EQ(opened.code, status::Success);
        std::string requests = devhost::encodeMessage(Message{MessageType::Read, opened.tag, 0, 0, 64, 0, {}});
        for (uint64_t tag = 1; tag <= kWrites; ++tag)
            requests += devhost::encodeMessage(Message{MessageType::Write, opened.tag, tag, 0, 0, 0, "x"});
        ASSERT_TRUE(devhost::writeAll(fd, requests));

        std::latch together(2);
        std::thread program([&] {
            together.arrive_and_wait();
            ::close(fd);
        });
        together.arrive_and_wait();
        if (GetParam().departure == Departure::Unplug)
            command("unplug 0");
        EXPECT_EQ(host->terminate(SIGTERM), 0) << "cycle " << cycle << "\n" << host->log();
        program.join();
        EXPECT_THAT(host->log(), ::testing::Not(::testing::HasSubstr("Sanitizer"))) << "cycle " << cycle;
        if (HasFailure())
            return;
    }
}

INSTANTIATE_TEST_SUITE_P(DeviceHost, QueuedRequestsAtADeparture,
                         ::testing::Values(QueuedDepartureCase{"Unplug", Departure::Unplug},
                                           QueuedDepartureCase{"Stop", Departure::Stop}),
                         queuedDepartureName);

}  // namespace

namespace {

// r41-devctl reports a device host it cannot reach, with the reason and, as
// the programs do, the command that starts one, instead of a host without
// instruments.
TEST(DevCtl, AnUnreachableDeviceHostIsReportedWithTheReason)
{
    const auto folder = TestEnvironment::makeTempDir("devctl");
    std::filesystem::permissions(folder, std::filesystem::perms::owner_all, std::filesystem::perm_options::replace);
    const auto notASocket = folder / "plain-file";
    { std::ofstream(notASocket) << "x"; }
    struct Case {
        std::filesystem::path socket;
        const char* reason;
    };
    const Case cases[] = {{folder / "absent.sock", "No such file or directory"},
                          {notASocket, "Connection refused"}};
    for (const Case& c : cases) {
        for (const char* verb : {"list", "echo hello", "host-list"}) {
            const auto errors = folder / "stderr.txt";
            const std::string command = ShellWord((TestEnvironment::buildDir() / "bin" / "r41-devctl").string()) +
                                        " --socket " + ShellWord(c.socket.string()) + " " + verb + " 2>" +
                                        ShellWord(errors.string());
            const int status = std::system(command.c_str());
            ASSERT_TRUE(WIFEXITED(status)) << command;
            EXPECT_EQ(WEXITSTATUS(status), 1) << command;
            std::ifstream in(errors);
            const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            EXPECT_NE(text.find("could not connect to the device host"), std::string::npos) << text;
            EXPECT_NE(text.find(c.reason), std::string::npos) << text;
            const std::string host = (TestEnvironment::buildDir() / "bin" / "r41-devhost").string();
            EXPECT_NE(text.find(". Start one with " + host + " --simulate 1 (a simulated R41) or " + host +
                                " --usb VID:PID (the instruments of that USB identity)\n"),
                      std::string::npos)
                << text;
            EXPECT_EQ(text.find("no instruments"), std::string::npos) << text;
        }
    }
}

}  // namespace

namespace {

// r41-devctl --help prints the usage and succeeds; a command it does not know is
// refused with the usage on standard error, without asking any host.
TEST(DevCtl, HelpAndUnknownCommandsShowTheUsage)
{
    struct Case {
        const char* arguments;
        int status;
        bool usageOnStandardOutput;
    };
    const Case cases[] = {
        {"--help", 0, true},
        {"-h", 0, true},
        {"bogus", 2, false},
        {"--socket /nowhere/devhost.sock lsit", 2, false},
        {"", 2, false},
    };
    const auto folder = TestEnvironment::makeTempDir("devctl-usage");
    for (const Case& c : cases) {
        const auto out = folder / "stdout.txt", errors = folder / "stderr.txt";
        const std::string command = ShellWord((TestEnvironment::buildDir() / "bin" / "r41-devctl").string()) + " " +
                                    c.arguments + " >" + ShellWord(out.string()) + " 2>" + ShellWord(errors.string());
        const int status = std::system(command.c_str());
        ASSERT_TRUE(WIFEXITED(status)) << command;
        EXPECT_EQ(WEXITSTATUS(status), c.status) << command;
        auto text = [](const std::filesystem::path& path) {
            std::ifstream in(path);
            return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        };
        const std::string usage = text(c.usageOnStandardOutput ? out : errors);
        const std::string other = text(c.usageOnStandardOutput ? errors : out);
        EXPECT_EQ(usage.rfind("usage: r41-devctl", 0), 0u) << command << ": " << usage;
        EXPECT_NE(usage.find("host-list"), std::string::npos) << command;
        EXPECT_EQ(other, "") << command;
    }
}

// r41-devhost --help lists the simulated instrument's options, one line each.
TEST(DevHostHelp, ListsTheInstrumentsOptions)
{
    const auto out = TestEnvironment::makeTempDir("devhost-help") / "stdout.txt";
    const std::string command =
        ShellWord((TestEnvironment::buildDir() / "bin" / "r41-devhost").string()) + " --help >" + ShellWord(out.string());
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    std::ifstream in(out);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    for (const char* option : {"--socket PATH", "--simulate N", "--serial TEXT", "--firmware MAJOR.MINOR[.BUILD]",
                               "--hardware N", "--debug-firmware", "--dut SPEC", "--dut-pin N=SPEC", "--point-ms N",
                               "--fast", "--garbage-every N", "--unplug-after-points N", "--unplug-ms N"}) {
        const auto count = std::count_if(lines.begin(), lines.end(), [&](const std::string& line) {
            return line.rfind(std::string("  ") + option + " ", 0) == 0;
        });
        EXPECT_EQ(count, 1) << option;
    }
}

}  // namespace
