// The guard of the kernel's protections for shared folders leaves the machine
// as it found it: after a test killed while they were off, and with two test
// runs at once, each of which turns them off for a while.

#include "testing/KernelProtections.h"
#include "testing/SkippedRow.h"
#include "testing/TestEnvironment.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

using testing_support::KernelProtectionSetting;

std::vector<KernelProtectionSetting> Settings()
{
    std::vector<KernelProtectionSetting> settings;
    for (const std::string& name : testing_support::kernel_protections_detail::names()) {
        std::string value;
        testing_support::kernel_protections_detail::readSetting(name, &value);
        settings.push_back({name, value});
    }
    return settings;
}

std::string Text(const std::vector<KernelProtectionSetting>& settings)
{
    std::string text;
    for (const KernelProtectionSetting& s : settings)
        text += s.name + "=" + s.value + " ";
    return text;
}

bool AllOff(const std::vector<KernelProtectionSetting>& settings)
{
    for (const KernelProtectionSetting& s : settings) {
        if (s.value != "0")
            return false;
    }
    return true;
}

// Why these tests cannot run here, or empty.
std::string WhyNot()
{
    if (::geteuid() != 0)
        return "only root may change the kernel's protections";
    return {};
}

// While it lives, the protections are on (1), as a test needs them to see
// them put back; then as they were. On a machine that has them off, a test
// killed meanwhile leaves them on, the safe way.
class ProtectionsOn {
public:
    ProtectionsOn()
    {
        const testing_support::KernelProtectionsLock lock;
        for (const KernelProtectionSetting& s : before_) {
            if (s.value == "0")
                testing_support::kernel_protections_detail::writeSetting(s.name, "1");
        }
    }
    ~ProtectionsOn()
    {
        const testing_support::KernelProtectionsLock lock;
        for (const KernelProtectionSetting& s : before_)
            testing_support::kernel_protections_detail::writeSetting(s.name, s.value);
    }
    ProtectionsOn(const ProtectionsOn&) = delete;
    ProtectionsOn& operator=(const ProtectionsOn&) = delete;

private:
    const std::vector<KernelProtectionSetting> before_ = Settings();
};

// A pipe whose ends a child and its parent each keep one of.
struct Pipe {
    int read = -1;
    int write = -1;
    Pipe()
    {
        int ends[2];
        if (::pipe(ends) == 0) {
            read = ends[0];
            write = ends[1];
        }
    }
    ~Pipe()
    {
        ::close(read);
        ::close(write);
    }
    Pipe(const Pipe&) = delete;
    Pipe& operator=(const Pipe&) = delete;

    void say() const { (void)!::write(write, "x", 1); }
    // Whether a word came within `ms` milliseconds (-1: waits for ever).
    bool heard(int ms = -1) const
    {
        pollfd ready{read, POLLIN, 0};
        char byte;
        return ::poll(&ready, 1, ms) == 1 && ::read(read, &byte, 1) == 1;
    }
};

// A test's process that turns the protections off, says so, and keeps them
// off until it is told to go (and then checks they stayed off while it had
// them off) or is killed. Its exit status is 0 when they stayed off.
pid_t StartHolder(const Pipe& saysOff, const Pipe& toldToGo)
{
    const pid_t pid = ::fork();
    if (pid != 0)
        return pid;
    ::alarm(60);
    int status = 1;
    {
        const testing_support::KernelProtectionsOff off;
        if (off.off() && AllOff(Settings())) {
            saysOff.say();
            toldToGo.heard();
            status = AllOff(Settings()) ? 0 : 2;
        }
    }
    ::_exit(status);
}

int ExitStatus(pid_t pid)
{
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid)
        return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// A test killed while it has the protections off (at its time limit) does
// not leave them off: whoever takes the lock next puts them back, the next
// such test or the program every test run runs last.
TEST(KernelProtectionsTest, ATestKilledWhileTheyAreOffLeavesThemAsItFoundThem)
{
    enum class By { NextTest, PutBackProgram };
    const struct {
        const char* what;
        By by;
    } cases[] = {
        {"put back by the next test that takes the lock", By::NextTest},
        {"put back by the program the test run runs last", By::PutBackProgram},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (const std::string why = WhyNot(); !why.empty()) {
            testing_support::SkipRow(c.what, why);
            continue;
        }
        const ProtectionsOn on;
        const std::vector<KernelProtectionSetting> before = Settings();
        const Pipe saysOff;
        const Pipe toldToGo;
        const pid_t holder = StartHolder(saysOff, toldToGo);
        ASSERT_GT(holder, 0);
        ASSERT_TRUE(saysOff.heard(30000)) << "the holder did not turn them off";
        ::kill(holder, SIGKILL);
        EXPECT_EQ(ExitStatus(holder), 128 + SIGKILL);
        EXPECT_TRUE(AllOff(Settings())) << "a killed test cannot put them back itself: " << Text(Settings());

        if (c.by == By::NextTest) {
            const testing_support::KernelProtectionsLock next;
            EXPECT_EQ(Text(next.putBack()), Text(before)) << "what the next holder put back";
        } else {
            const std::string program =
                (testing_support::TestEnvironment::buildDir() / "bin" / "r41-kernel-protections-put-back").string();
            EXPECT_EQ(std::system(program.c_str()), 0) << program;
        }
        EXPECT_EQ(Text(Settings()), Text(before));
        EXPECT_NE(::access(testing_support::kernel_protections_detail::savedFile().c_str(), F_OK), 0)
            << "the saved values are kept after they were put back";
    }
}

// Two test runs at once, each with a test that turns the protections off: the
// second waits until the first has put them back, so that neither finds them
// turned on under it, and both leave them as they were.
TEST(KernelProtectionsTest, TwoTestsThatTurnThemOffAtOnceTakeTurns)
{
    if (const std::string why = WhyNot(); !why.empty())
        GTEST_SKIP() << why;
    const ProtectionsOn on;
    const std::vector<KernelProtectionSetting> before = Settings();
    const Pipe firstSaysOff, firstToldToGo, secondSaysOff, secondToldToGo;
    const pid_t first = StartHolder(firstSaysOff, firstToldToGo);
    ASSERT_GT(first, 0);
    ASSERT_TRUE(firstSaysOff.heard(30000)) << "the first holder did not turn them off";
    const pid_t second = StartHolder(secondSaysOff, secondToldToGo);
    ASSERT_GT(second, 0);
    // The second should wait for the first; were it not to, it would say so
    // now, and find them turned on under it once the first has gone.
    const bool secondBeforeFirstWent = secondSaysOff.heard(1000);
    firstToldToGo.say();
    EXPECT_EQ(ExitStatus(first), 0) << "the first holder found them turned on under it";
    EXPECT_TRUE(secondBeforeFirstWent || secondSaysOff.heard(30000)) << "the second holder did not turn them off";
    secondToldToGo.say();
    EXPECT_EQ(ExitStatus(second), 0) << "the second holder found them turned on under it";
    EXPECT_FALSE(secondBeforeFirstWent) << "the second holder did not wait for the first";
    EXPECT_EQ(Text(Settings()), Text(before));
}

}  // namespace
