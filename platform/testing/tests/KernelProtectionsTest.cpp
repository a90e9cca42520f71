// The guard of the kernel's protections for shared folders leaves the machine
// as it found it: after a test killed while they were off, and with two test
// runs at once, each of which turns them off for a while.
// Each test holds the machine's lock of the protections throughout
// (ProtectionsOn), so that no other test run changes them or sees them
// changed meanwhile; the holders it stages take turns at a lock of the test's
// own folder, as test runs take turns at the machine's.

#include "testing/KernelProtections.h"
#include "testing/ShellWord.h"
#include "testing/SkippedRow.h"
#include "testing/TestEnvironment.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace {

using testing_support::KernelProtectionSetting;
namespace detail = testing_support::kernel_protections_detail;

std::vector<KernelProtectionSetting> Settings()
{
    std::vector<KernelProtectionSetting> settings;
    for (const std::string& name : detail::names()) {
        std::string value;
        detail::readSetting(name, &value);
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

// While it lives, this test alone of the test runs on the machine sees or
// changes the protections (it holds the machine's lock), and they are on (1),
// as a test needs them to see them put back; then as they were. Should the
// test be killed meanwhile, what it found is saved beside the lock, and the
// next taker puts it back. A test of this very guard gives the lock folder its
// holders take turns at, and holds the machine's lock meanwhile.
class ProtectionsOn {
public:
    explicit ProtectionsOn(std::string lockFolder = detail::machineFolder()) : lock_(std::move(lockFolder))
    {
        lock_.save(before_);
        for (const KernelProtectionSetting& s : before_) {
            if (s.value == "0")
                detail::writeSetting(s.name, "1");
        }
    }
    ~ProtectionsOn()
    {
        if (detail::writeSettings(before_))
            lock_.forget();
    }
    ProtectionsOn(const ProtectionsOn&) = delete;
    ProtectionsOn& operator=(const ProtectionsOn&) = delete;

private:
    const testing_support::KernelProtectionsLock lock_;   // taken before they are read, given up last
    const std::vector<KernelProtectionSetting> before_ = Settings();
};

// A folder of the test's own for the lock its holders take turns at.
std::string HoldersLockFolder()
{
    return testing_support::TestEnvironment::makeTempDir("kernel-protections").string();
}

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

// A test's process that turns the protections off, holding the lock of
// `lockFolder`, says so, and keeps them off until it is told to go or
// `goesAfterMs` milliseconds have passed (and then checks they stayed off
// while it had them off), or until it is killed. Its exit status is 0 when
// they stayed off. It goes with the test that started it: forked while the
// test holds the machine's lock, it shares that hold, which must end with the
// test.
pid_t StartHolder(const std::string& lockFolder, const Pipe& saysOff, const Pipe& toldToGo, int goesAfterMs = -1)
{
    const pid_t test = ::getpid();
    const pid_t pid = ::fork();
    if (pid != 0)
        return pid;
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != test)
        ::_exit(1);
    ::alarm(60);
    int status = 1;
    {
        const testing_support::KernelProtectionsOff off(lockFolder);
        if (off.off() && AllOff(Settings())) {
            saysOff.say();
            toldToGo.heard(goesAfterMs);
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
        const std::string lockFolder = HoldersLockFolder();
        const Pipe saysOff;
        const Pipe toldToGo;
        const pid_t holder = StartHolder(lockFolder, saysOff, toldToGo);
        ASSERT_GT(holder, 0);
        ASSERT_TRUE(saysOff.heard(30000)) << "the holder did not turn them off";
        ::kill(holder, SIGKILL);
        EXPECT_EQ(ExitStatus(holder), 128 + SIGKILL);
        EXPECT_TRUE(AllOff(Settings())) << "a killed test cannot put them back itself: " << Text(Settings());

        if (c.by == By::NextTest) {
            const testing_support::KernelProtectionsLock next(lockFolder);
            EXPECT_EQ(Text(next.putBack()), Text(before)) << "what the next holder put back";
        } else {
            const std::string program = testing_support::ShellWord(
                (testing_support::TestEnvironment::buildDir() / "bin" / "r41-kernel-protections-put-back").string());
            const std::string command = program + " " + testing_support::ShellWord(lockFolder);
            EXPECT_EQ(std::system(command.c_str()), 0) << command;
        }
        EXPECT_EQ(Text(Settings()), Text(before));
        EXPECT_NE(::access(detail::savedFile(lockFolder).c_str(), F_OK), 0)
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
    const std::string lockFolder = HoldersLockFolder();
    const Pipe firstSaysOff, firstToldToGo, secondSaysOff, secondToldToGo;
    const pid_t first = StartHolder(lockFolder, firstSaysOff, firstToldToGo);
    ASSERT_GT(first, 0);
    ASSERT_TRUE(firstSaysOff.heard(30000)) << "the first holder did not turn them off";
    const pid_t second = StartHolder(lockFolder, secondSaysOff, secondToldToGo);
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

// A test that starts while another test run has the protections off finds
// them as that run leaves them, not off, and leaves them so: it waits for the
// lock before it reads them. They are on when the case begins, whatever the
// machine has, so that what it found and what it should have found differ.
TEST(KernelProtectionsTest, ATestStartedWhileAnotherRunHasThemOffFindsThemAsThatRunLeavesThem)
{
    if (const std::string why = WhyNot(); !why.empty())
        GTEST_SKIP() << why;
    const ProtectionsOn on;
    const std::vector<KernelProtectionSetting> before = Settings();
    ASSERT_FALSE(AllOff(before)) << Text(before);
    const std::string lockFolder = HoldersLockFolder();
    const Pipe otherSaysOff, otherToldToGo;
    const pid_t other = StartHolder(lockFolder, otherSaysOff, otherToldToGo, 1000);
    ASSERT_GT(other, 0);
    ASSERT_TRUE(otherSaysOff.heard(30000)) << "the other run did not turn them off";
    {
        const ProtectionsOn next(lockFolder);
    }
    EXPECT_EQ(ExitStatus(other), 0) << "the other run found them turned on under it";
    EXPECT_EQ(Text(Settings()), Text(before));
}

}  // namespace
