// What a user meets on a real Linux kernel's USB stack: run inside the guest (see
// sim/guest/README.md), where the device host serves the instruments the host's
// test bed plugs into the guest's xHCI controller, through libusb on the kernel's
// usbfs. Each suite is one boot of the guest.
#include <gmock/gmock.h>

#include <algorithm>
#include <numeric>
#include <sys/stat.h>

#include "GuestBus.h"
#include "SimDeviceHostFixture.h"
#include "sim/Instrument.h"

namespace {

using namespace std::chrono_literals;
using namespace usermode;
using devhost_test::SimDeviceHost;
using guest::GuestBus;
using sim::test::field;
using ::testing::HasSubstr;
using ::testing::MatchesRegex;
using ::testing::Not;

GuestBus& bus()
{
    static GuestBus channel;
    return channel;
}

// One device the test bed plugs: its name on the bed, its kind and options
// (sim/guest/include/guest/GuestDevices.h).
struct Plug {
    std::string name;
    std::string kind;
    std::vector<std::string> options;

    std::string request() const
    {
        std::string line = "plug " + name + " " + kind;
        for (const std::string& option : options)
            line += " " + option;
        return line;
    }
};

// Plugs the devices, and takes them out again through the monitor at the end, so
// the next case finds an empty bus.
class PluggedDevices {
public:
    void plug(const std::vector<Plug>& plugs, const std::string& identity = "2e41:0041")
    {
        identity_ = identity;
        for (const Plug& p : plugs) {
            ASSERT_EQ(bus().ask(p.request()), "ok") << p.request();
            names_.push_back(p.name);
        }
        ASSERT_TRUE(GuestBus::waitForDevices(plugs.size(), 60s, identity_)) << "the devices did not arrive";
    }
    void unplugAll()
    {
        for (const std::string& name : names_)
            bus().ask("unplug " + name + " monitor");
        names_.clear();
        EXPECT_TRUE(GuestBus::waitForDevices(0, 60s, identity_)) << "a device stayed on the bus";
    }

private:
    std::vector<std::string> names_;
    std::string identity_;
};

struct InstrumentCase;

// The device host (r41-devhost --usb 2e41:0041) serving instruments on the guest's
// bus, and this test as a program with Quillon0 open.
class GuestInstrument : public SimDeviceHost, public ::testing::WithParamInterface<InstrumentCase> {
public:
    std::vector<std::string> hostArguments() const override { return {"--usb", "2e41:0041"}; }
    void SetUp() override;
    void TearDown() override
    {
        SimDeviceHost::TearDown();
        devices_.unplugAll();
    }

    std::string command(const std::string& line)
    {
        std::string reply, error;
        EXPECT_TRUE(devhost::runHostCommand(host_->socketPath(), line, reply, error)) << line << ": " << error;
        return reply;
    }
    // The host's list once it no longer names an instrument that left.
    bool listEmptied(std::chrono::seconds timeout = 20s)
    {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (command("list").find("instance=") != std::string::npos) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(50ms);
        }
        return true;
    }
    // A console round trip, so a read on its IN pipe is under way: an instrument
    // that leaves the bus gives the host only a moment to take its last words,
    // which a slow guest would otherwise miss.
    void consoleReady()
    {
        write("\r", 2);
        ASSERT_TRUE(readText(3, "> "));
    }
    // Plugs the case's first device again (after it left) and opens it.
    void plugAgain();
    std::string echo(DeviceFile& file, const std::string& text);
    IoResult readOnce(DeviceFile& file, int pipe, std::string& into);

    // The cases.
    static void ImpedanceSweep(GuestInstrument& t);
    static void ScriptDownloadedAndRun(GuestInstrument& t);
    static void FirmwareUpgradeReenumerates(GuestInstrument& t);
    static void StallAndItsClear(GuestInstrument& t);
    static void StallOnTheReadPipeMidSweep(GuestInstrument& t);
    static void StallOnTheWritePipeMidSweep(GuestInstrument& t);
    static void StallOnTheWritePipeWhileIdle(GuestInstrument& t);
    static void StallWhileNoProgramHasItOpen(GuestInstrument& t);
    static void StallMidSweepThenASweepOfItsOwn(GuestInstrument& t);
    static void PipeResetWithAReadOutstanding(GuestInstrument& t);
    static void TwoInstruments(GuestInstrument& t);
    static void TransferBoundaries(GuestInstrument& t);
    static void UnplugMidSweepThroughTheMonitor(GuestInstrument& t);
    static void UnplugMidSweepByClosingTheChannel(GuestInstrument& t);
    static void UnplugMidControlRequest(GuestInstrument& t);
    static void UnplugInBootMode(GuestInstrument& t);

    void unplugMidSweep(const std::string& how);
    // A whole impedance sweep after the instrument stopped what it ran: every
    // point of the new test, from its header to its end.
    void wholeSweep();
    // A sweep of `points` points (the instrument's setting) that holds only its
    // own records: its first read succeeds, nothing of an earlier test comes
    // before its header, and its points follow in order from its header to its end.
    void ownSweep(int points);

private:
    PluggedDevices devices_;
};

struct InstrumentCase {
    const char* name;
    std::vector<Plug> plugs;
    void (*run)(GuestInstrument&);
};

void PrintTo(const InstrumentCase& c, std::ostream* out)
{
    *out << c.name;
}

void GuestInstrument::SetUp()
{
    devices_.plug(GetParam().plugs);
    if (!HasFatalFailure())
        SimDeviceHost::SetUp();
}

void GuestInstrument::plugAgain()
{
    file_.close();
    ASSERT_EQ(bus().ask(GetParam().plugs.front().request()), "ok");
    ASSERT_TRUE(GuestBus::waitForDevices(1));
    ASSERT_TRUE(reopen(60s)) << host_->log();
}

// One read of the pipe, given up after the time-out.
IoResult GuestInstrument::readOnce(DeviceFile& file, int pipe, std::string& into)
{
    std::array<char, 4096> buffer{};
    Overlapped read{Event(Event::Reset::Manual)};
    read.waitsForData = true;
    IoResult r = file.control(sarnic::IOCTL_QUILLON_READ_PIPE(pipe), nullptr, 0, buffer.data(), buffer.size(), read);
    if (!r.ok && r.error == error::IoPending) {
        if (!read.event.wait(20s))
            file.cancel();
        r = file.result(read, true);
    }
    if (r.ok)
        into.assign(buffer.data(), r.bytes);
    return r;
}

// Writes on pipe 0 and reads it back from pipe 1 (a loopback instrument).
std::string GuestInstrument::echo(DeviceFile& file, const std::string& text)
{
    EXPECT_TRUE(file.control(sarnic::IOCTL_QUILLON_WRITE_PIPE(0), text.data(), uint32_t(text.size()), nullptr, 0).ok);
    std::string back, part;
    while (back.size() < text.size() && readOnce(file, 1, part).ok)
        back += part;
    return back;
}

TEST_P(GuestInstrument, Case)
{
    GetParam().run(*this);
}

// A whole impedance sweep of the piezo: every point as the instrument's model has
// the device under test.
void GuestInstrument::ImpedanceSweep(GuestInstrument& t)
{
    const GuestBus::Device device = GuestBus::devices().at(0);
    EXPECT_EQ(t.command("list"), "instance=0 port=1 serial=R41-00001 device=usb bus=" + std::to_string(device.bus) +
                                     " address=" + std::to_string(device.address) + "\n");
    t.write("startfreq  90000\rendfreq  110000\rpoints  100\rlinear  1\rsweepmode  0\ry\rimptest\r");
    ASSERT_TRUE(t.readRecords('E', 1, 120s));
    const sim::DeviceUnderTest piezo;
    std::size_t points = 0;
    for (const std::string& r : t.records()) {
        if (r[0] != 'F')
            continue;
        ++points;
        double ohms = 0, degrees = 0;
        sim::Instrument::impedanceOf(piezo, field(r, 5), ohms, degrees);
        EXPECT_NEAR(field(r, 19), ohms, ohms * 1e-9) << r;
        EXPECT_NEAR(field(r, 33) * field(r, 47), degrees, 1e-6) << r;
    }
    EXPECT_EQ(points, 100u);
}

// An instrument script downloaded in pieces and run: its requests are acknowledged
// as the main program does, and its test sweeps.
void GuestInstrument::ScriptDownloadedAndRun(GuestInstrument& t)
{
    const std::string script = "newimpf Piezo\r\nimptest 95000 105000 20\r\nwait\r\nsavegraph piezo\r\nclose\r\n";
    t.write("loadscript  " + std::to_string(script.size()) + "\r");
    for (std::size_t at = 0; at < script.size(); at += 16)
        t.write(script.substr(at, 16));
    t.write("run\r");
    for (char request : {'U', 'b', 'j'}) {
        ASSERT_TRUE(t.readRecords(request, 1, 60s)) << request;
        t.write(" ");
    }
    ASSERT_TRUE(t.readRecords('k', 2, 60s));
    EXPECT_EQ(countOf(t.received_[1], 'F'), 20u);
}

// A firmware upgrade's way through boot mode: the instrument leaves the bus, comes
// back in boot mode at a new address, and again in normal mode at another.
void GuestInstrument::FirmwareUpgradeReenumerates(GuestInstrument& t)
{
    const int before = GuestBus::devices().at(0).address;
    t.consoleReady();
    t.write("boot\r", 2);
    ASSERT_TRUE(t.readText(3, "Entering boot mode\r\n"));
    ASSERT_TRUE(t.reopenAfterLeaving()) << t.host_->log();
    ASSERT_TRUE(GuestBus::waitForDevices(1));
    const int inBootMode = GuestBus::devices().at(0).address;
    EXPECT_NE(inBootMode, before);
    EXPECT_THAT(t.command("list"), HasSubstr(" address=" + std::to_string(inBootMode) + "\n"));
    t.write("ver\r", 2);
    ASSERT_TRUE(t.readText(3, "BOOT V1.00\r\n"));
    t.write("reset\r", 2);
    ASSERT_TRUE(t.readText(3, "RESTART\r\n"));
    ASSERT_TRUE(t.reopenAfterLeaving()) << t.host_->log();
    ASSERT_TRUE(GuestBus::waitForDevices(1));
    const int after = GuestBus::devices().at(0).address;
    EXPECT_NE(after, inBootMode);
    EXPECT_THAT(t.command("list"), HasSubstr(" address=" + std::to_string(after) + "\n"));
    t.write("enquire\r");
    EXPECT_TRUE(t.readRecords('X'));
}

// A STALL on the IN pipe fails the read until the driver resets the pipe, which
// clears the halt on the device; then records flow again. The command is written
// once the pipe is reset: the reset ends the host's read-ahead, and QEMU's
// usb-redir drops what a transfer the guest cancels was receiving (a real host
// controller hands it back), so nothing may be on its way then.
void GuestInstrument::StallAndItsClear(GuestInstrument& t)
{
    ASSERT_EQ(bus().ask("stall d0 1"), "ok");
    std::string data;
    EXPECT_FALSE(t.readOnce(t.file_, 1, data).ok);
    const uint8_t pipe[2] = {1, 0};
    ASSERT_TRUE(t.file_.control(sarnic::IOCTL_QUILLON_RESET_PIPE, pipe, 2, nullptr, 0).ok);
    t.write("enquire\r");
    EXPECT_TRUE(t.readRecords('X'));
}

// A STALL on the read pipe in the middle of a sweep: the read under way fails, as
// the link control sees it (Disconnect), and the program closes the instrument and
// opens it again, without resetting a pipe. The host's USB layer cleared the halt,
// as a Linux driver does, so the next sweep runs whole without plugging the
// instrument again.
void GuestInstrument::StallOnTheReadPipeMidSweep(GuestInstrument& t)
{
    t.write("points  100\rimptest\r");
    ASSERT_TRUE(t.readRecords('F', 3, 60s));
    ASSERT_EQ(bus().ask("stall d0 1"), "ok");
    EXPECT_NE(t.readUntilGone(1), 0u) << "the stalled transfer's failure";
    ASSERT_TRUE(t.reopen()) << t.host_->log();
    t.wholeSweep();
}

// A STALL on the write pipe while a sweep runs: the next command written fails
// (the link control loses it), and the one after it reaches the instrument, whose
// sweep then runs whole.
void GuestInstrument::StallOnTheWritePipeMidSweep(GuestInstrument& t)
{
    t.write("points  100\rimptest\r");
    ASSERT_TRUE(t.readRecords('F', 3, 60s));
    ASSERT_EQ(bus().ask("stall d0 0"), "ok");
    const std::string lost = "y\r";
    EXPECT_FALSE(t.file_.control(sarnic::IOCTL_QUILLON_WRITE_PIPE(0), lost.data(), uint32_t(lost.size()), nullptr, 0).ok)
        << "the stalled transfer's failure";
    t.wholeSweep();
}

// A STALL on the write pipe while the instrument is idle: the command written
// fails, as the link control sees it (Disconnect); the program closes the
// instrument and opens it again, and its next command reaches the instrument.
void GuestInstrument::StallOnTheWritePipeWhileIdle(GuestInstrument& t)
{
    ASSERT_EQ(bus().ask("stall d0 0"), "ok");
    const std::string lost = "points  30\rimptest\r";
    EXPECT_FALSE(t.file_.control(sarnic::IOCTL_QUILLON_WRITE_PIPE(0), lost.data(), uint32_t(lost.size()), nullptr, 0).ok)
        << "the stalled transfer's failure";
    ASSERT_TRUE(t.reopen()) << t.host_->log();
    t.write("points  30\r");
    ASSERT_TRUE(t.readRecords('P'));
    t.ownSweep(30);
}

// The read pipe STALLs while no program has the instrument open, as the host's
// read-ahead waits there: the program that opens the instrument next meets no
// STALL (the host may have met it or not yet: either way), and two sweeps in a
// row each hold only their own records.
void GuestInstrument::StallWhileNoProgramHasItOpen(GuestInstrument& t)
{
    t.write("points  30\renquire\r");
    ASSERT_TRUE(t.readRecords('X'));  // the host reads ahead from now on
    t.file_.close();
    ASSERT_EQ(bus().ask("stall d0 1"), "ok");
    std::this_thread::sleep_for(300ms);
    ASSERT_TRUE(t.reopen()) << t.host_->log();
    t.ownSweep(30);
    t.ownSweep(30);
}

// A STALL on the read pipe in the middle of a sweep: the read fails and the
// program closes the instrument (as the link control does on Disconnect). The
// instrument goes on with the stalled sweep, whose rest the host takes for no
// program; the program that opens the instrument after it has ended receives its
// own sweep's records only.
void GuestInstrument::StallMidSweepThenASweepOfItsOwn(GuestInstrument& t)
{
    t.write("points  30\rimptest\r");
    ASSERT_TRUE(t.readRecords('F', 3, 60s));
    ASSERT_EQ(bus().ask("stall d0 1"), "ok");
    EXPECT_NE(t.readUntilGone(1), 0u) << "the stalled transfer's failure";
    t.file_.close();
    std::this_thread::sleep_for(2s);  // the rest of the sweep: at most 27 points at 20 ms
    ASSERT_TRUE(t.reopen()) << t.host_->log();
    t.ownSweep(30);
}

void GuestInstrument::ownSweep(int points)
{
    write("y\rimptest\r");
    std::string first;
    const IoResult read = readOnce(file_, 1, first);
    ASSERT_TRUE(read.ok) << "the sweep's first read failed, error " << read.error;
    received_[1] = first;
    ASSERT_TRUE(readRecords('E', 1, 60s)) << "records: " << records().size() << "\n" << host_->log();
    const std::vector<std::string> all = records();
    const auto header = std::find_if(all.begin(), all.end(), [](const std::string& r) { return r[0] == 'D'; });
    for (auto r = all.begin(); r != header; ++r)
        EXPECT_THAT(std::string(1, (*r)[0]), Not(::testing::AnyOf("F", "E", "c"))) << "before the header: " << *r;
    std::vector<int> indices;
    for (auto r = header; r != all.end() && (*r)[0] != 'E'; ++r)
        if ((*r)[0] == 'F')
            indices.push_back(static_cast<int>(sim::test::i5(*r)));
    std::vector<int> every(static_cast<std::size_t>(points));
    std::iota(every.begin(), every.end(), 0);
    EXPECT_EQ(indices, every);
}

void GuestInstrument::wholeSweep()
{
    write("y\rimptest\r");
    const auto newTestEnded = [](const std::string& stream) {
        const std::vector<std::string> all = sim::test::recordsOf(stream);
        const auto header = std::find_if(all.rbegin(), all.rend(), [](const std::string& r) { return r[0] == 'D'; });
        return header != all.rend() && std::any_of(all.rbegin(), header, [](const std::string& r) { return r[0] == 'E'; });
    };
    ASSERT_TRUE(readUntil(1, newTestEnded, 60s)) << "records: " << records().size() << "\n" << host_->log();
    const std::vector<std::string> all = records();
    const auto header = std::find_if(all.rbegin(), all.rend(), [](const std::string& r) { return r[0] == 'D'; });
    std::vector<int> points;
    for (auto r = header.base(); r != all.end() && (*r)[0] != 'E'; ++r)
        if ((*r)[0] == 'F')
            points.push_back(static_cast<int>(sim::test::i5(*r)));
    std::vector<int> every(100);
    std::iota(every.begin(), every.end(), 0);
    EXPECT_EQ(points, every);
}

// The driver's pipe reset while the layer's own read on that pipe is outstanding:
// the kernel's xHCI driver refuses to reset an endpoint with a transfer queued, so
// the transfer must be gone before the halt is cleared.
void GuestInstrument::PipeResetWithAReadOutstanding(GuestInstrument& t)
{
    t.write("enquire\r");
    ASSERT_TRUE(t.readRecords('X'));
    const std::size_t mark = GuestBus::kernelLogMark();
    const uint8_t pipe[2] = {1, 0};
    ASSERT_TRUE(t.file_.control(sarnic::IOCTL_QUILLON_RESET_PIPE, pipe, 2, nullptr, 0).ok);
    t.write("enquire\r");
    EXPECT_TRUE(t.readRecords('X', 2));
    EXPECT_THAT(GuestBus::kernelLogSince(mark), Not(HasSubstr("EP not empty")));
}

void GuestInstrument::TwoInstruments(GuestInstrument& t)
{
    EXPECT_THAT(t.command("list"), MatchesRegex("instance=0 port=1 serial=R41-0000[12] device=usb bus=[0-9]+ address=[0-9]+\n"
                                                "instance=1 port=2 serial=R41-0000[12] device=usb bus=[0-9]+ address=[0-9]+\n"));
    DeviceFile second = DeviceFile::open("\\\\.\\Quillon1", kGenericRead | kGenericWrite, kShareNone);
    ASSERT_TRUE(second.isValid());
    EXPECT_EQ(t.echo(t.file_, "first\r"), "first\r");
    EXPECT_EQ(t.echo(second, "second\r"), "second\r");
}

// "abc", a zero-length packet, then "def": three transfers on the wire, and three
// reads for the program, the empty one in its place.
void GuestInstrument::TransferBoundaries(GuestInstrument& t)
{
    std::vector<std::string> reads;
    for (int i = 0; i < 3; ++i) {
        std::string data;
        ASSERT_TRUE(t.readOnce(t.file_, 1, data).ok) << i;
        reads.push_back(data);
    }
    EXPECT_EQ(reads, (std::vector<std::string>{"abc", "", "def"}));
}

// The instrument pulled out in the middle of a sweep: the pending read fails, the
// host lets it go once, and the instrument plugged in again is served.
void GuestInstrument::unplugMidSweep(const std::string& how)
{
    write("points  100\rimptest\r");
    ASSERT_TRUE(readRecords('F', 3, 60s));
    ASSERT_EQ(bus().ask("unplug d0 " + how), "ok");
    EXPECT_NE(readUntilGone(1), 0u);
    EXPECT_TRUE(listEmptied());
    plugAgain();
    write("enquire\r");
    EXPECT_TRUE(readRecords('X'));
}

void GuestInstrument::UnplugMidSweepThroughTheMonitor(GuestInstrument& t)
{
    t.unplugMidSweep("monitor");
}

void GuestInstrument::UnplugMidSweepByClosingTheChannel(GuestInstrument& t)
{
    t.unplugMidSweep("channel");
}

// The instrument leaves while the host waits for its answer to a control request:
// the request fails, nothing hangs, and the instrument plugged in again is served.
void GuestInstrument::UnplugMidControlRequest(GuestInstrument& t)
{
    ASSERT_EQ(bus().ask("depart-on-control d0"), "ok");
    const uint8_t serialRequest[8] = {0x09, 0x04, 0, 0, 3, 0, 0, 0};
    char text[128];
    EXPECT_FALSE(t.file_.control(sarnic::IOCTL_QUILLON_GET_STRING_DESCRIPTOR, serialRequest, 8, text, 128).ok);
    EXPECT_TRUE(t.listEmptied());
    t.plugAgain();
    EXPECT_EQ(t.echo(t.file_, "back\r"), "back\r");
}

// Pulled out during a firmware upgrade, in boot mode: the departure is the boot
// mode device's, and the instrument plugged in again is served.
void GuestInstrument::UnplugInBootMode(GuestInstrument& t)
{
    t.consoleReady();
    t.write("boot\r", 2);
    ASSERT_TRUE(t.readText(3, "Entering boot mode\r\n"));
    ASSERT_TRUE(t.reopenAfterLeaving()) << t.host_->log();
    t.write("ver\r", 2);
    ASSERT_TRUE(t.readText(3, "BOOT V1.00\r\n"));
    ASSERT_EQ(bus().ask("unplug d0 channel"), "ok");
    EXPECT_NE(t.readUntilGone(3), 0u);
    EXPECT_TRUE(t.listEmptied());
    t.plugAgain();
    t.write("enquire\r");
    EXPECT_TRUE(t.readRecords('X'));
}

const Plug kR41{"d0", "r41", {"--point-ms", "0"}};

INSTANTIATE_TEST_SUITE_P(
    Instrument, GuestInstrument,
    ::testing::Values(
        InstrumentCase{"ImpedanceSweep", {kR41}, GuestInstrument::ImpedanceSweep},
        InstrumentCase{"ScriptDownloadedAndRun", {kR41}, GuestInstrument::ScriptDownloadedAndRun},
        InstrumentCase{"FirmwareUpgradeReenumerates", {{"d0", "r41", {"--reset-ms", "100"}}},
                       GuestInstrument::FirmwareUpgradeReenumerates},
        InstrumentCase{"StallAndItsClear", {kR41}, GuestInstrument::StallAndItsClear},
        InstrumentCase{"StallOnTheReadPipeMidSweep", {{"d0", "r41", {"--point-ms", "20"}}},
                       GuestInstrument::StallOnTheReadPipeMidSweep},
        InstrumentCase{"StallOnTheWritePipeMidSweep", {{"d0", "r41", {"--point-ms", "20"}}},
                       GuestInstrument::StallOnTheWritePipeMidSweep},
        InstrumentCase{"StallOnTheWritePipeWhileIdle", {kR41}, GuestInstrument::StallOnTheWritePipeWhileIdle},
        InstrumentCase{"StallWhileNoProgramHasItOpen", {kR41}, GuestInstrument::StallWhileNoProgramHasItOpen},
        InstrumentCase{"StallMidSweepThenASweepOfItsOwn", {{"d0", "r41", {"--point-ms", "20"}}},
                       GuestInstrument::StallMidSweepThenASweepOfItsOwn},
        InstrumentCase{"PipeResetWithAReadOutstanding", {kR41}, GuestInstrument::PipeResetWithAReadOutstanding},
        InstrumentCase{"TwoInstruments",
                       {{"d0", "loopback", {"--serial", "R41-00001"}}, {"d1", "loopback", {"--serial", "R41-00002"}}},
                       GuestInstrument::TwoInstruments},
        InstrumentCase{"TransferBoundaries", {{"d0", "abc-zlp-def", {}}}, GuestInstrument::TransferBoundaries}),
    [](const auto& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(
    Departures, GuestInstrument,
    ::testing::Values(
        InstrumentCase{"UnplugMidSweepThroughTheMonitor", {{"d0", "r41", {"--point-ms", "20"}}},
                       GuestInstrument::UnplugMidSweepThroughTheMonitor},
        InstrumentCase{"UnplugMidSweepByClosingTheChannel", {{"d0", "r41", {"--point-ms", "20"}}},
                       GuestInstrument::UnplugMidSweepByClosingTheChannel},
        InstrumentCase{"UnplugMidControlRequest", {{"d0", "loopback", {}}}, GuestInstrument::UnplugMidControlRequest},
        InstrumentCase{"UnplugInBootMode", {{"d0", "r41", {"--reset-ms", "100"}}}, GuestInstrument::UnplugInBootMode}),
    [](const auto& info) { return std::string(info.param.name); });

// A device the host does not serve: the host goes on, names the device and says
// why.
struct RefusalCase {
    const char* name;
    const char* kind;
    const char* identity;       // what the host is asked to serve
    bool nodeClosed;            // the node's mode is 0000: this user may not open it
    std::vector<std::string> says;  // in the host's log
    std::vector<std::string> lists;  // in the host's own list (r41-devctl host-list)
};

void PrintTo(const RefusalCase& c, std::ostream* out)
{
    *out << c.name;
}

// A device host of its own for a test, asked to serve one identity.
class GuestHost {
public:
    void start(const std::string& name, const std::string& identity)
    {
        const auto socket = testing_support::TestEnvironment::runtimeDir() / name / "devhost.sock";
        host_ = std::make_unique<HostProcess>(testing_support::TestEnvironment::buildDir() / "bin" / "r41-devhost",
                                              socket, std::vector<std::string>{"--usb", identity});
        ASSERT_TRUE(host_->started()) << host_->log();
    }
    void stop()
    {
        if (host_ && host_->pid() > 0) {
            EXPECT_EQ(host_->terminate(SIGTERM), 0) << host_->log();
        }
    }
    // The host's own list (r41-devctl host-list).
    std::string list()
    {
        std::string reply, error;
        devhost::runHostCommand(host_->socketPath(), "list", reply, error);
        return reply;
    }
    HostProcess& process() { return *host_; }

private:
    std::unique_ptr<HostProcess> host_;
};

class GuestRefusal : public ::testing::TestWithParam<RefusalCase> {
protected:
    void SetUp() override
    {
        devices_.plug({{"d0", GetParam().kind, {}}}, GetParam().identity);
        ASSERT_FALSE(HasFatalFailure());
        device_ = GuestBus::devices(GetParam().identity).at(0);
        if (GetParam().nodeClosed) {
            ASSERT_EQ(::chmod(device_.node.c_str(), 0), 0);
        }
        host_.start(GetParam().name, GetParam().identity);
    }
    void TearDown() override
    {
        host_.stop();
        devices_.unplugAll();
    }

    PluggedDevices devices_;
    GuestBus::Device device_;
    GuestHost host_;
};

TEST_P(GuestRefusal, IsNotServedAndTheHostSaysWhy)
{
    const RefusalCase& c = GetParam();
    const std::string where = "at bus " + std::to_string(device_.bus) + " address " + std::to_string(device_.address);
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (host_.process().log().find(where) == std::string::npos && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(50ms);
    const std::string log = host_.process().log();
    EXPECT_THAT(log, HasSubstr(where));
    for (const std::string& text : c.says)
        EXPECT_THAT(log, HasSubstr(text));
    const std::string listed = host_.list();
    EXPECT_THAT(listed, Not(HasSubstr("instance="))) << "served";
    for (const std::string& text : c.lists)
        EXPECT_THAT(listed, HasSubstr(text));
}

INSTANTIATE_TEST_SUITE_P(
    Refused, GuestRefusal,
    ::testing::Values(
        RefusalCase{"ANodeTheUserMayNotOpen", "loopback", "2e41:0041", true,
                    {"permission denied", "scripts/install-udev-rule.sh 2e41:0041"},
                    {"permission denied", "scripts/install-udev-rule.sh 2e41:0041"}},
        RefusalCase{"ConfigurationValueZero", "config-zero", "2e41:0041", false, {"configuration's value is 0"}, {}},
        RefusalCase{"EndpointInTwoInterfaces", "endpoint-in-two-interfaces", "2e41:0041", false,
                    {"endpoint 0x81 in interface 0 and in interface 1"}, {}},
        RefusalCase{"InterruptEndpointOnly", "interrupt-only", "2e41:0041", false,
                    {"pipe 0, a bulk or interrupt OUT endpoint"}, {}},
        RefusalCase{"QemusKeyboard", "qemu:usb-kbd", "0627:0001", false, {"pipe 0, a bulk or interrupt OUT endpoint"},
                    {}},
        RefusalCase{"EndpointTwiceInAnInterface", "endpoint-twice", "2e41:0041", false, {"twice in interface 0"}, {}},
        RefusalCase{"MaximumPacketSizeZero", "max-packet-zero", "2e41:0041", false, {"maximum packet size of 0"}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// A host asked for the R41 with none on the bus: at its start, in its list and to
// a program it says that it found none, and what to check. The guest's kernel shows
// its root hubs' nodes, so it is the identity that is not there (a computer with no
// node at all is the emulated nodes' case, devhost/tests).
struct AbsenceCase {
    const char* name;
    std::vector<Plug> plugs;
    const char* identity;  // of the devices plugged
};

void PrintTo(const AbsenceCase& c, std::ostream* out)
{
    *out << c.name;
}

class GuestAbsence : public ::testing::TestWithParam<AbsenceCase> {
protected:
    void SetUp() override
    {
        devices_.plug(GetParam().plugs, GetParam().identity);
        ASSERT_FALSE(HasFatalFailure());
        host_.start(GetParam().name, "2e41:0041");
    }
    void TearDown() override
    {
        host_.stop();
        devices_.unplugAll();
    }

    PluggedDevices devices_;
    GuestHost host_;
};

TEST_P(GuestAbsence, TheHostSaysItFoundNoneAndWhatToCheck)
{
    const std::string none = "The device host found no USB device 2e41:0041; check that the instrument is plugged in "
                             "and that lsusb lists it as 2e41:0041";
    EXPECT_THAT(host_.process().log(), HasSubstr("r41-devhost: " + none + "\n"));
    EXPECT_EQ(host_.list(), none + "\n");
    EXPECT_EQ(DeviceHostTransport(host_.process().socketPath()).unservedReasons(), std::vector<std::string>{none});
}

INSTANTIATE_TEST_SUITE_P(Refused, GuestAbsence,
                         ::testing::Values(AbsenceCase{"NothingPlugged", {}, "2e41:0041"},
                                           AbsenceCase{"AnotherDevicePlugged", {{"d0", "qemu:usb-kbd", {}}},
                                                       "0627:0001"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
