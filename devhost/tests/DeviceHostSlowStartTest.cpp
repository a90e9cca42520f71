// A device host whose driver takes seconds to start an instrument (a real device's
// control requests may each take up to 5 s) answers everything else meanwhile: the
// question a program asks a host that has been quiet, host-list, and the other
// instruments' requests. The instrument plugged in here answers SET_CONFIGURATION
// late (plug configure-delay=MS): on the simulated bus, the driver's start waits
// for it; behind an emulated usbfs node (R41_DEVHOST_VIA_USBFS=1), the arrival's
// configuring waits first, then the driver's start of the device the USB binder
// found.

#include <array>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <future>
#include <memory>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "DevCtlRun.h"
#include "HostProcess.h"
#include "sarnic/IoControl.h"
#include "testing/ShellWord.h"
#include "testing/TestEnvironment.h"
#include "usermode/DeviceFile.h"
#include "usermode/DeviceHostTransport.h"

using namespace std::chrono_literals;
using namespace usermode;
using devhost_test::DevCtlOutcome;
using devhost_test::RunDevCtl;
using testing_support::ShellWord;
using testing_support::TestEnvironment;

namespace {

// A device host with two echoing instruments (instances 0 and 1), and this test as
// a program on it that waits for the host at most kLimit: with only a read
// pending, it asks the host after 1 s of quiet and gives up one that leaves that
// question 2 s unanswered.
class DeviceHostSlowStart : public ::testing::Test {
protected:
    static constexpr std::chrono::seconds kLimit{2};
    // Well past a program's question and its limit.
    static constexpr int kConfigureDelayMs = 6000;

    void SetUp() override
    {
        const auto socket = TestEnvironment::runtimeDir() / "slow-start" / "devhost.sock";
        host_ = std::make_unique<HostProcess>(TestEnvironment::buildDir() / "bin" / "r41-devhost", socket,
                                              std::vector<std::string>{"--simulate", "2", "--loopback"});
        ASSERT_TRUE(host_->started()) << host_->log();
        ::setenv("R41_DEVHOST_ANSWER_SECONDS", std::to_string(kLimit.count()).c_str(), 1);
        setDeviceTransport(std::make_shared<DeviceHostTransport>(socket));
    }

    void TearDown() override
    {
        setDeviceTransport(nullptr);
        ::unsetenv("R41_DEVHOST_ANSWER_SECONDS");
        if (host_ && host_->pid() > 0) {
            EXPECT_EQ(host_->terminate(SIGTERM), 0) << host_->log();
        }
    }

    // r41-devctl on this host, waiting for it at most `limit`.
    DevCtlOutcome devctl(const std::string& arguments, std::chrono::seconds limit = kLimit) const
    {
        return RunDevCtl("R41_DEVHOST_ANSWER_SECONDS=" + std::to_string(limit.count()),
                         "--socket " + ShellWord(host_->socketPath().string()) + " " + arguments);
    }

    std::unique_ptr<HostProcess> host_;
};

// While the third instrument starts, the program with a read pending on instance 0
// stays connected (its question is answered), and host-list and an echo through
// instance 1 are answered within the limit, again and again until the start ends;
// then the third instrument is there, and the program's read takes what it writes.
TEST_F(DeviceHostSlowStart, TheHostAnswersEverythingElseWhileAnInstrumentStarts)
{
    uint32_t error = 0;
    DeviceFile program = DeviceFile::open("\\\\.\\Quillon0", kGenericRead | kGenericWrite, kShareNone, &error);
    ASSERT_TRUE(program.isValid()) << "error " << error;
    std::array<char, 64> received{};
    Overlapped read{Event(Event::Reset::Manual)};
    read.waitsForData = true;
    ASSERT_EQ(program.control(sarnic::IOCTL_QUILLON_READ_PIPE(1), nullptr, 0, received.data(), received.size(), read)
                  .error,
              error::IoPending);

    auto plug = std::async(std::launch::async, [&] {
        return devctl("plug configure-delay=" + std::to_string(kConfigureDelayMs), 60s);
    });
    int rounds = 0;
    while (plug.wait_for(0s) != std::future_status::ready) {
        SCOPED_TRACE("round " + std::to_string(++rounds));
        const DevCtlOutcome listed = devctl("host-list");
        EXPECT_EQ(listed.status, 0) << listed.errors;
        EXPECT_THAT(listed.output,
                    ::testing::AllOf(::testing::StartsWith("instance=0 "), ::testing::HasSubstr("\ninstance=1 ")));
        const DevCtlOutcome echoed = devctl("echo --instance 1 hello");
        EXPECT_EQ(echoed.status, 0) << echoed.errors;
        EXPECT_FALSE(read.event.wait(0ms)) << "the program's read ended with error "
                                           << program.result(read, false).error;
        if (HasFailure())
            break;
    }
    const DevCtlOutcome plugged = plug.get();
    ASSERT_EQ(plugged.status, 0) << plugged.errors << host_->log();
    EXPECT_EQ(plugged.output.rfind("instance=2 ", 0), 0u) << plugged.output;
    EXPECT_GE(plugged.took, std::chrono::milliseconds(kConfigureDelayMs)) << "the start was not slow";

    const std::string text = "still connected\r";
    ASSERT_TRUE(program.control(sarnic::IOCTL_QUILLON_WRITE_PIPE(0), text.data(), static_cast<uint32_t>(text.size()),
                                nullptr, 0)
                    .ok);
    ASSERT_TRUE(read.event.wait(10s));
    const IoResult result = program.result(read, false);
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_EQ(std::string(received.data(), result.bytes), text);
}

}  // namespace
