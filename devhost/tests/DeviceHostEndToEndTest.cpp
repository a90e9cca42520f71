// The device host as the programs meet it: r41-devhost runs as a process of its
// own on a private socket, with the driver loaded and simulated instruments
// plugged in, and the test talks to it through the device-file facade.

#include <algorithm>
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

#include "HostProcess.h"
#include "InstrumentProbe.h"
#include "ProcessMemory.h"
#include "ThreadCancelCheck.h"
#include "devhost/ControlClient.h"
#include "usermode/LocalSocket.h"
#include "usermode/DeviceHostProtocol.h"
#include "sarnic/IoControl.h"
#include "testing/ShellWord.h"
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

// A program that leaves a hundred plain reads of the largest size waiting (3,300
// bytes sent) takes the host's memory up by no more than 100 MB: the reads past
// what one program's requests may hold are refused at once, the others wait for
// the instrument. Meanwhile another program is served by the same instrument; when
// the program goes, its reads end at once, so that the instrument can be had alone
// within the answer limit, and the host gives back what they held.
TEST_F(DeviceHostEndToEnd, WaitingReadsHoldBoundedMemoryAndTheInstrumentStaysServed)
{
    constexpr uint64_t kReads = 100;
    constexpr uint64_t kMarker = kReads + 1;
    constexpr uint64_t kMegabyte = 1000 * 1000;
    constexpr uint64_t kMostTaken = 100 * kMegabyte;
    // What the host may still hold once the program has gone: less than one read's
    // buffer, so that a buffer kept would show.
    constexpr uint64_t kMostKept = 12 * kMegabyte;
    {
        // ASan keeps what a process frees resident in a quarantine of 256 MB, to
        // catch uses after the free: this host gets one smaller than a read's
        // buffer, so that what it gives back is seen (without ASan nothing changes).
        const char* inherited = std::getenv("ASAN_OPTIONS");
        const std::string options = inherited ? inherited : "";
        ::setenv("ASAN_OPTIONS", (options + ":quarantine_size_mb=4").c_str(), 1);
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

    const int fd = connectRaw();
    const Message opened = exchange(fd, Message{MessageType::Open, 1, 0, 0, kReadWrite, 3, "Quillon0"});
    ASSERT_EQ(opened.code, status::Success);
    std::string requests;
    for (uint64_t tag = 1; tag <= kReads; ++tag)
        requests += devhost::encodeMessage(Message{MessageType::Read, opened.tag, tag, 0, devhost::kMaxData, 0, {}});
    // Answered only after every read before it was taken in.
    requests += devhost::encodeMessage(
        Message{MessageType::Control, opened.tag, kMarker, sarnic::IOCTL_QUILLON_GET_DEVICE_DESCRIPTOR, 18, 0, {}});
    ASSERT_TRUE(devhost::writeAll(fd, requests));

    devhost::MessageReader answers(fd);
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    uint64_t refused = 0;
    bool markerAnswered = false;
    while (!markerAnswered) {
        const std::optional<Message> answer = answers.next(deadline);
        if (!answer)
            break;
        markerAnswered = answer->tag == kMarker;
        if (!markerAnswered) {
            EXPECT_EQ(answer->code, status::InsufficientResources) << "read " << answer->tag;
            refused += answer->code == status::InsufficientResources;
        }
    }
    const std::optional<uint64_t> peak = devhost_test::peakResidentBytes(pid);
    ASSERT_TRUE(peak);
    EXPECT_LE(*peak, *before + kMostTaken) << "the host took " << (*peak - *before) / kMegabyte << " MB";
    ASSERT_TRUE(markerAnswered) << "the host took in the reads for 10 s";
    EXPECT_GT(refused, 0u) << "the reads past the bound are refused";
    EXPECT_LT(refused, kReads) << "the reads within the bound wait for the instrument";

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

    ::close(fd);  // the program goes, its reads still waiting
    DeviceFile alone;
    uint32_t refusal = 0;
    for (const auto until = std::chrono::steady_clock::now() + 10s;
         !alone.isValid() && std::chrono::steady_clock::now() < until;) {
        alone = open(0, kShareNone, &refusal);
        if (!alone.isValid())
            std::this_thread::sleep_for(10ms);
    }
    ASSERT_TRUE(alone.isValid()) << "the program's reads were still under way after 10 s (the last open failed with "
                                 << refusal << ")\n"
                                 << host->log();
    ASSERT_TRUE(alone.control(sarnic::IOCTL_QUILLON_WRITE_PIPE(0), "alone", 5, nullptr, 0).ok);
    const IoResult read = alone.control(sarnic::IOCTL_QUILLON_READ_PIPE(1), nullptr, 0, echoed, sizeof echoed);
    ASSERT_TRUE(read.ok) << read.error;
    EXPECT_EQ(std::string_view(echoed, read.bytes), "alone");

    std::optional<uint64_t> after = devhost_test::residentBytes(pid);
    for (const auto until = std::chrono::steady_clock::now() + 10s;
         after && *after > *before + kMostKept && std::chrono::steady_clock::now() < until;) {
        std::this_thread::sleep_for(10ms);
        after = devhost_test::residentBytes(pid);
    }
    ASSERT_TRUE(after);
    EXPECT_LE(*after, *before + kMostKept) << "the host kept " << (*after - *before) / kMegabyte << " MB";
}

namespace {

// What ends the instrument's requests for a program that has many queued.
enum class Departure { Unplug, Stop };

struct QueuedDepartureCase {
    const char* name;
    Departure departure;
};

std::string queuedDepartureName(const ::testing::TestParamInfo<QueuedDepartureCase>& info) { return info.param.name; }

class QueuedRequestsAtADeparture : public DeviceHostEndToEnd,
                                   public ::testing::WithParamInterface<QueuedDepartureCase> {
protected:
    struct Tally {
        uint64_t answered = 0;
        uint64_t twice = 0;
        uint64_t succeeded = 0;
    };

    // Reads the answers of the requests tagged 0 to last, until each has come or
    // the connection ends.
    static Tally answersOf(int fd, uint64_t last)
    {
        Tally tally;
        std::vector<bool> seen(last + 1);
        while (tally.answered + tally.twice <= last) {
            std::optional<Message> answer = devhost::readMessage(fd);
            if (!answer)
                break;
            if (answer->type != MessageType::Completed || answer->tag > last)
                continue;
            if (seen[answer->tag]) {
                ++tally.twice;
                continue;
            }
            seen[answer->tag] = true;
            ++tally.answered;
            if (answer->code == status::Success)
                ++tally.succeeded;
        }
        return tally;
    }
};

// A program leaves a plain read waiting for the instrument's data and a hundred
// thousand plain writes queued behind it (the driver's one queue for both); then
// the instrument is unplugged, or the host stopped. Each request is answered once,
// with a failure; the host goes on serving the other instrument after the unplug
// and ends cleanly at its stop. (A driver that started each next request from
// inside the completion of the one before overflowed the host's stack.)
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
    ASSERT_TRUE(devhost::writeAll(fd, requests));
    const std::optional<Message> markerAnswer = devhost::readMessage(fd);
    ASSERT_TRUE(markerAnswer) << host->log();
    ASSERT_EQ(markerAnswer->tag, marker) << "a request ended before the instrument left";

    std::future<Tally> tally = std::async(std::launch::async, [fd] { return answersOf(fd, kWrites); });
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
    const Tally answers = tally.get();
    EXPECT_EQ(answers.answered, kWrites + 1) << host->log();
    EXPECT_EQ(answers.twice, 0u);
    EXPECT_EQ(answers.succeeded, 0u);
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
