// The USB path on a real Linux kernel: each case boots the guest once (GuestMachine)
// with the host's test bed (GuestBed) attached, and runs one suite of the guest's
// cases (cases/GuestCases.cpp) there. A guest that hangs fails in bounded time, with
// its console and the test bed's transcript shown.
#include "guest/GuestBed.h"
#include "guest/GuestMachine.h"
#include "guest/GuestScript.h"
#include "testing/TestEnvironment.h"

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;

struct GuestSuite {
    const char* name;
    const char* filter;
};

void PrintTo(const GuestSuite& suite, std::ostream* out)
{
    *out << suite.name;
}

class OnAGuestKernel : public ::testing::TestWithParam<GuestSuite> {};

TEST_P(OnAGuestKernel, CasesPass)
{
    using testing_support::TestEnvironment;
    const auto program = TestEnvironment::buildDir() / "bin" / "guest_usb_cases";
    guest::GuestMachine::Options options;
    options.trees = {TestEnvironment::buildDir(), TestEnvironment::sourceDir()};
    std::string error;
    ASSERT_TRUE(guest::prepareImage(options.kernel, options.initrd, error)) << error;
    options.accelerator = guest::accelerator(options.kernel, options.initrd);
    options.script = guest::guestScript({program.string(), std::string("--gtest_filter=") + GetParam().filter,
                                         "--gtest_color=no"});
    guest::GuestMachine machine(options);
    ASSERT_TRUE(machine.start(error)) << error;
    guest::GuestBed bed(machine);
    ASSERT_TRUE(bed.start(error)) << error;
    const bool ended = machine.waitForExit(420s);
    EXPECT_TRUE(ended) << "the guest did not power off in time";
    EXPECT_EQ(machine.scriptStatus(), 0) << "the guest's console:\n"
                                         << machine.console() << "\nthe test bed:\n"
                                         << bed.transcript();
}

INSTANTIATE_TEST_SUITE_P(Usb, OnAGuestKernel,
                         ::testing::Values(GuestSuite{"Instrument", "Instrument/*"},
                                           GuestSuite{"Departures", "Departures/*"},
                                           GuestSuite{"Refused", "Refused/*"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
