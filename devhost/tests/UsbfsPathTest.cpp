// The device host's instruments behind emulated usbfs nodes (--via-usbfs): every
// transaction goes from the driver through the USB bus, the usbfs device model and
// the real libusb to the node, whose device side is the simulated R41. One table of
// what a user meets, on one fixture.
#include <gmock/gmock.h>

#include <cmath>
#include <cstdlib>
#include <optional>
#include <regex>

#include "SimDeviceHostFixture.h"

namespace {

using namespace std::chrono_literals;
using namespace usermode;
using devhost_test::SimDeviceHost;
using testing_support::TestEnvironment;
using ::testing::HasSubstr;
using ::testing::MatchesRegex;
using ::testing::Not;
using ::testing::StartsWith;

struct UsbfsCase;

// Environment variables set for the device host of one case, put back after it.
using Environment = std::vector<std::pair<std::string, std::string>>;

class UsbfsPath : public SimDeviceHost, public ::testing::WithParamInterface<UsbfsCase> {
public:
    std::vector<std::string> hostArguments() const override;
    void SetUp() override;
    void TearDown() override;

    // The environments.
    static Environment LongTemporaryFolder();
    static Environment DecoyPreloadOnTheLibraryPath();

    // The cases.
    static void ImpedanceSweep(UsbfsPath& t);
    static void UnplugMidSweep(UsbfsPath& t);
    static void StallAndItsClear(UsbfsPath& t);
    static void BootModeAndBack(UsbfsPath& t);
    static void UnplugInBootMode(UsbfsPath& t);
    static void WithoutASerialNumber(UsbfsPath& t);
    static void TwoInstruments(UsbfsPath& t);
    static void ANodeTheUserMayNotOpen(UsbfsPath& t);
    static void ArrivalAndDeparture(UsbfsPath& t);
    static void TheSameIdentityTwice(UsbfsPath& t);
    static void EchoesAsEver(UsbfsPath& t);

    std::string command(const std::string& line, bool expectOk = true)
    {
        std::string reply, error;
        EXPECT_EQ(devhost::runHostCommand(host_->socketPath(), line, reply, error), expectOk)
            << line << ": " << reply << error;
        return reply;
    }

    // Asks for boot mode, as a firmware upgrade does, and opens the instrument
    // again once it is back on the bus in it.
    bool enterBootMode()
    {
        write("boot\r", 2);
        return readText(3, "Entering boot mode\r\n") && reopenAfterLeaving();
    }

    // Writes on pipe 0 and reads it back from pipe 1 (a loopback instrument).
    std::string echo(DeviceFile& file, const std::string& text)
    {
        EXPECT_TRUE(file.control(sarnic::IOCTL_QUILLON_WRITE_PIPE(0), text.data(), uint32_t(text.size()), nullptr, 0).ok);
        std::string back;
        std::array<char, 256> buffer{};
        while (back.size() < text.size()) {
            const IoResult r = file.control(sarnic::IOCTL_QUILLON_READ_PIPE(1), nullptr, 0, buffer.data(), 256);
            if (!r.ok)
                break;
            back.append(buffer.data(), r.bytes);
        }
        return back;
    }

    // The host's list once the condition holds (or after 10 s).
    std::string listWhen(const std::function<bool(const std::string&)>& holds)
    {
        std::string listed = command("list");
        for (int wait = 0; wait < 500 && !holds(listed); ++wait) {
            std::this_thread::sleep_for(20ms);
            listed = command("list");
        }
        return listed;
    }

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> before_;
};

struct UsbfsCase {
    const char* name;
    std::vector<std::string> arguments;
    void (*run)(UsbfsPath&);
    Environment (*environment)() = nullptr;
};

std::vector<std::string> UsbfsPath::hostArguments() const
{
    std::vector<std::string> args = GetParam().arguments;
    args.push_back("--via-usbfs");
    return args;
}

void UsbfsPath::SetUp()
{
    if (GetParam().environment != nullptr) {
        for (const auto& [name, value] : GetParam().environment()) {
            const char* was = std::getenv(name.c_str());
            before_.emplace_back(name, was ? std::optional<std::string>(was) : std::nullopt);
            ::setenv(name.c_str(), value.c_str(), 1);
        }
    }
    SimDeviceHost::SetUp();
}

void UsbfsPath::TearDown()
{
    SimDeviceHost::TearDown();
    for (const auto& [name, value] : before_) {
        if (value)
            ::setenv(name.c_str(), value->c_str(), 1);
        else
            ::unsetenv(name.c_str());
    }
}

// A temporary folder of 100 characters, longer than the emulated nodes' sockets
// have room for beneath it.
Environment UsbfsPath::LongTemporaryFolder()
{
    std::string folder = TestEnvironment::makeTempDir("tmp").string() + "/";
    folder += std::string(std::max<std::ptrdiff_t>(1, 100 - std::ssize(folder)), 'x');
    std::filesystem::create_directories(folder);
    return {{"TMPDIR", folder}};
}

// A library of the preload's name first on the library path: the host must load
// the preload the build found, not whatever the library path leads to.
Environment UsbfsPath::DecoyPreloadOnTheLibraryPath()
{
    const auto folder = TestEnvironment::makeTempDir("decoy");
    std::filesystem::copy_file(TestEnvironment::buildDir() / "lib" / "libr41kernel.so",
                               folder / "libumockdev-preload.so.0");
    return {{"LD_LIBRARY_PATH", folder.string()}};
}

TEST_P(UsbfsPath, Case)
{
    GetParam().run(*this);
}

// A whole impedance sweep of the piezo, with its resonance where the model has it.
void UsbfsPath::ImpedanceSweep(UsbfsPath& t)
{
    EXPECT_THAT(t.command("list"), MatchesRegex("instance=0 port=1 serial=R41-00001 device=usb bus=1 address=[0-9]+ "
                                                "emulated\n"));
    t.write("startfreq  90000\rendfreq  110000\rpoints  100\rlinear  1\rsweepmode  0\ry\rimptest\r");
    ASSERT_TRUE(t.readRecords('E'));
    double lowest = 1e30, at = 0;
    std::size_t points = 0;
    for (const std::string& r : t.records()) {
        if (r[0] != 'F')
            continue;
        ++points;
        const double impedance = sim::test::field(r, 19);
        if (impedance < lowest) {
            lowest = impedance;
            at = sim::test::field(r, 5);
        }
    }
    EXPECT_EQ(points, 100u);
    EXPECT_NEAR(at, 100000, 250);
    EXPECT_NEAR(lowest, 100, 5);
}

// The instrument pulled out in the middle of a sweep: the pending read fails, and
// the instrument plugged in again is found and bound again.
void UsbfsPath::UnplugMidSweep(UsbfsPath& t)
{
    t.write("points  100\rimptest\r");
    ASSERT_TRUE(t.readRecords('F', 3));
    t.command("unplug 0");
    EXPECT_NE(t.readUntilGone(1), 0u);
    EXPECT_THAT(t.command("list"), StartsWith("The device host found no USB device 2e41:0041"));
    t.file_.close();  // the program lets the instrument that left go
    EXPECT_THAT(t.command("plug"), HasSubstr("instance=0"));
    ASSERT_TRUE(t.reopen());
    t.write("enquire\r");
    EXPECT_TRUE(t.readRecords('X'));
}

// A STALL on the IN pipe fails the read until the pipe is reset (the halt is
// cleared through usbfs, on an empty pipe, so that host and device stay in step
// on the data toggle); then every record flows again, none cut.
void UsbfsPath::StallAndItsClear(UsbfsPath& t)
{
    t.command("stall 0 1");
    std::array<char, 4096> buffer{};
    const IoResult stalled = t.file_.control(sarnic::IOCTL_QUILLON_READ_PIPE(1), nullptr, 0, buffer.data(), 4096);
    EXPECT_FALSE(stalled.ok);
    const uint8_t pipe[2] = {1, 0};
    ASSERT_TRUE(t.file_.control(sarnic::IOCTL_QUILLON_RESET_PIPE, pipe, 2, nullptr, 0).ok);
    t.write("enquire\r");
    ASSERT_TRUE(t.readRecords('X'));
    const std::vector<std::string> all = t.records();
    ASSERT_FALSE(all.empty());
    EXPECT_EQ(all.front()[0], 'O');
    for (const std::string& record : all)
        EXPECT_EQ(record.size(), 67u) << record;
    EXPECT_THAT(t.host_->log(), Not(HasSubstr("refuse reset")));
}

// The switch to boot mode and back, as a firmware upgrade makes it: the device
// leaves the bus and comes back each time, and answers in boot mode meanwhile.
void UsbfsPath::BootModeAndBack(UsbfsPath& t)
{
    ASSERT_TRUE(t.enterBootMode()) << t.host_->log();
    t.write("ver\r", 2);
    ASSERT_TRUE(t.readText(3, "BOOT V1.00\r\n"));
    t.write("reset\r", 2);
    ASSERT_TRUE(t.readText(3, "RESTART\r\n"));
    ASSERT_TRUE(t.reopenAfterLeaving()) << t.host_->log();
    t.write("enquire\r");
    EXPECT_TRUE(t.readRecords('X'));
}

// Pulled out in boot mode, half-way through a firmware upgrade: the pending read
// fails, the instrument is gone from the list, and the next plug is served.
void UsbfsPath::UnplugInBootMode(UsbfsPath& t)
{
    ASSERT_TRUE(t.enterBootMode()) << t.host_->log();
    t.write("erase\r", 2);
    ASSERT_TRUE(t.readText(3, "OK\r\n"));
    t.command("unplug 0");
    EXPECT_NE(t.readUntilGone(3), 0u);
    EXPECT_THAT(t.command("list"), StartsWith("The device host found no USB device 2e41:0041"));
    t.file_.close();
    EXPECT_THAT(t.command("plug"), HasSubstr("instance=0"));
    ASSERT_TRUE(t.reopen());
    t.write("enquire\r");
    EXPECT_TRUE(t.readRecords('X'));
}

void UsbfsPath::WithoutASerialNumber(UsbfsPath& t)
{
    EXPECT_THAT(t.command("list"), HasSubstr("instance=0 port=1 serial=- device=usb"));
    const uint8_t serialRequest[8] = {0x09, 0x04, 0, 0, 3, 0, 0, 0};
    char text[128];
    EXPECT_FALSE(t.file_.control(sarnic::IOCTL_QUILLON_GET_STRING_DESCRIPTOR, serialRequest, 8, text, 128).ok);
    EXPECT_EQ(t.echo(t.file_, "still talks\r"), "still talks\r");
}

void UsbfsPath::TwoInstruments(UsbfsPath& t)
{
    EXPECT_THAT(t.command("list"), MatchesRegex("instance=0 port=1 serial=R41-00001 device=usb[^\n]*\n"
                                                "instance=1 port=2 serial=R41-00002 device=usb[^\n]*\n"));
    DeviceFile second = DeviceFile::open("\\\\.\\Quillon1", kGenericRead | kGenericWrite, kShareNone);
    ASSERT_TRUE(second.isValid());
    EXPECT_EQ(t.echo(t.file_, "first\r"), "first\r");
    EXPECT_EQ(t.echo(second, "second\r"), "second\r");
}

// A node the device host may not open is reported with its path and the remedy,
// and the host goes on with the others. The device stays on the bus, not served:
// the host's list and the programs are told why until it leaves.
void UsbfsPath::ANodeTheUserMayNotOpen(UsbfsPath& t)
{
    const std::string refused = t.command("plug noaccess", false);
    EXPECT_THAT(refused, MatchesRegex(".*cannot open /dev/bus/usb/001/[0-9]{3}: permission denied.*"));
    EXPECT_THAT(refused, HasSubstr("scripts/install-udev-rule.sh 2e41:0041"));
    EXPECT_THAT(t.host_->log(), HasSubstr("permission denied"));

    const std::string listed = t.command("list");
    std::smatch found;
    ASSERT_TRUE(std::regex_search(listed, found, std::regex("unserved bus=1 address=([0-9]+) id=2e41:0041 node=(\\S+): ")))
        << listed;
    const std::string address = found[1], node = found[2];
    const std::string why = "cannot open " + node +
                            ": permission denied; give your user access with scripts/install-udev-rule.sh 2e41:0041, "
                            "then plug it in again";
    EXPECT_THAT(listed, MatchesRegex("instance=0 [^\n]*\nunserved [^\n]*\n"));
    EXPECT_THAT(listed, HasSubstr("unserved bus=1 address=" + address + " id=2e41:0041 node=" + node + ": " + why + "\n"));
    EXPECT_EQ(deviceTransport()->unservedReasons(),
              std::vector<std::string>{"USB device 2e41:0041 at bus 1 address " + address + " is not served: " + why});

    EXPECT_EQ(t.echo(t.file_, "goes on\r"), "goes on\r");
    EXPECT_THAT(t.command("plug"), HasSubstr("instance=1"));

    t.command("unplug node=" + node);
    EXPECT_THAT(t.listWhen([](const std::string& text) { return text.find("unserved") == std::string::npos; }),
                MatchesRegex("instance=0 [^\n]*\ninstance=1 [^\n]*\n"))
        << "a device that left is no longer listed";
    EXPECT_EQ(deviceTransport()->unservedReasons(), std::vector<std::string>{});
}

// The same identity given twice is watched once: the instrument is opened once.
void UsbfsPath::TheSameIdentityTwice(UsbfsPath& t)
{
    EXPECT_THAT(t.command("list"), MatchesRegex("instance=0 port=1 serial=R41-00001 device=usb[^\n]*\n"));
    EXPECT_EQ(t.echo(t.file_, "once\r"), "once\r");
    EXPECT_THAT(t.host_->log(), Not(HasSubstr("not served")));
}

// The instrument behind its node answers as ever (for cases that change the
// host's surroundings).
void UsbfsPath::EchoesAsEver(UsbfsPath& t)
{
    EXPECT_THAT(t.command("list"), MatchesRegex("instance=0 port=1 serial=R41-00001 device=usb[^\n]*\n"));
    EXPECT_EQ(t.echo(t.file_, "as ever\r"), "as ever\r");
}

// Hot-plug: an instrument that arrives later is bound to the next free port, one
// that leaves frees it, and one that comes back gets a new address.
void UsbfsPath::ArrivalAndDeparture(UsbfsPath& t)
{
    EXPECT_EQ(t.command("plug serial=LATE"), "instance=1 port=2\n");
    const std::string listed = t.command("list");
    EXPECT_THAT(listed, HasSubstr("instance=1 port=2 serial=LATE device=usb bus=1"));
    DeviceFile late = DeviceFile::open("\\\\.\\Quillon1", kGenericRead | kGenericWrite, kShareNone);
    ASSERT_TRUE(late.isValid());
    EXPECT_EQ(t.echo(late, "late\r"), "late\r");
    late.close();
    t.command("unplug 1");
    EXPECT_THAT(t.command("list"), MatchesRegex("instance=0 [^\n]*\n"));
    EXPECT_EQ(t.command("plug serial=LATE"), "instance=1 port=2\n");
    EXPECT_NE(t.command("list"), listed) << "a new address";
}

INSTANTIATE_TEST_SUITE_P(
    EmulatedNodes, UsbfsPath,
    ::testing::Values(
        UsbfsCase{"ImpedanceSweep", {"--simulate", "1", "--dut", "piezo", "--point-ms", "0"}, UsbfsPath::ImpedanceSweep},
        UsbfsCase{"UnplugMidSweep", {"--simulate", "1", "--point-ms", "5"}, UsbfsPath::UnplugMidSweep},
        UsbfsCase{"StallAndItsClear", {"--simulate", "1"}, UsbfsPath::StallAndItsClear},
        UsbfsCase{"BootModeAndBack", {"--simulate", "1", "--reset-ms", "100"}, UsbfsPath::BootModeAndBack},
        UsbfsCase{"UnplugInBootMode", {"--simulate", "1", "--reset-ms", "100"}, UsbfsPath::UnplugInBootMode},
        UsbfsCase{"WithoutASerialNumber", {"--simulate", "1", "--no-serial", "--loopback"},
                  UsbfsPath::WithoutASerialNumber},
        UsbfsCase{"TwoInstruments", {"--simulate", "2", "--loopback"}, UsbfsPath::TwoInstruments},
        UsbfsCase{"ANodeTheUserMayNotOpen", {"--simulate", "1", "--loopback"}, UsbfsPath::ANodeTheUserMayNotOpen},
        UsbfsCase{"ArrivalAndDeparture", {"--simulate", "1", "--loopback"}, UsbfsPath::ArrivalAndDeparture},
        UsbfsCase{"TheSameIdentityTwice", {"--simulate", "1", "--loopback", "--usb", "2e41:0041", "--usb", "2E41:41"},
                  UsbfsPath::TheSameIdentityTwice},
        UsbfsCase{"LongTemporaryFolder", {"--simulate", "1", "--loopback"}, UsbfsPath::EchoesAsEver,
                  UsbfsPath::LongTemporaryFolder},
        UsbfsCase{"PreloadByItsPath", {"--simulate", "1", "--loopback"}, UsbfsPath::EchoesAsEver,
                  UsbfsPath::DecoyPreloadOnTheLibraryPath}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
