// r41-devctl as a user runs it against a device host: the instrument's power state
// as programs open and close it, system sleep refused while it is open and granted
// when it is not, and plain reads and writes on its default pipes. The session is
// written as a transcript into the build tree (transcripts/devctl-power.txt).

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <sstream>
#include <thread>
#include <unistd.h>

#include "HostProcess.h"
#include "devhost/ControlClient.h"
#include "testing/TestEnvironment.h"

extern char** environ;

namespace {

using namespace std::chrono_literals;
using testing_support::TestEnvironment;

struct Output {
    int status = -1;
    std::string text;  // standard output and standard error
};

class DevCtlTranscript : public ::testing::Test {
protected:
    void SetUp() override
    {
        const auto socket = TestEnvironment::runtimeDir() / "devctl" / "devhost.sock";
        host_ = std::make_unique<HostProcess>(TestEnvironment::buildDir() / "bin" / "r41-devhost", socket,
                                              std::vector<std::string>{"--simulate", "1", "--loopback"});
        ASSERT_TRUE(host_->started()) << host_->log();
        comment("$ r41-devhost --simulate 1 --loopback &", "one simulated instrument that echoes");
    }

    void TearDown() override
    {
        if (host_ && host_->pid() > 0) {
            EXPECT_EQ(host_->terminate(SIGTERM), 0) << host_->log();
        }
    }

    std::vector<std::string> argv(const std::vector<std::string>& args) const
    {
        std::vector<std::string> all{(TestEnvironment::buildDir() / "bin" / "r41-devctl").string(), "--socket",
                                     host_->socketPath().string()};
        all.insert(all.end(), args.begin(), args.end());
        return all;
    }

    // Starts r41-devctl; its output goes to `outputFd` (or nowhere when -1).
    pid_t spawn(const std::vector<std::string>& args, int outputFd)
    {
        std::vector<std::string> all = argv(args);
        std::vector<char*> pointers;
        for (std::string& arg : all)
            pointers.push_back(arg.data());
        pointers.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        if (outputFd >= 0) {
            posix_spawn_file_actions_adddup2(&actions, outputFd, 1);
            posix_spawn_file_actions_adddup2(&actions, outputFd, 2);
        }
        pid_t pid = -1;
        if (::posix_spawn(&pid, pointers[0], &actions, nullptr, pointers.data(), environ) != 0)
            pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        return pid;
    }

    // Runs r41-devctl to its end and records the command and what it printed.
    Output run(const std::vector<std::string>& args, const std::string& note = {})
    {
        int fds[2];
        EXPECT_EQ(::pipe(fds), 0);
        const pid_t pid = spawn(args, fds[1]);
        ::close(fds[1]);
        Output out;
        char chunk[256];
        for (ssize_t n; (n = ::read(fds[0], chunk, sizeof chunk)) > 0;)
            out.text.append(chunk, static_cast<std::size_t>(n));
        ::close(fds[0]);
        int status = 0;
        if (pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status))
            out.status = WEXITSTATUS(status);
        record(args, note, out.text);
        return out;
    }

    void record(const std::vector<std::string>& args, const std::string& note, const std::string& output)
    {
        std::string line = "$ r41-devctl";
        for (const std::string& arg : args)
            line += " " + (arg.find(' ') == std::string::npos ? arg : "\"" + arg + "\"");
        comment(line, note);
        transcript_ << output;
    }
    // A command line of the transcript with its note in the notes' column.
    void comment(std::string line, const std::string& note)
    {
        if (!note.empty())
            line += std::string(line.size() < 35 ? 35 - line.size() : 2, ' ') + "# " + note;
        transcript_ << line << "\n";
    }

    std::string power()
    {
        std::string reply, error;
        devhost::runHostCommand(host_->socketPath(), "power 0", reply, error);
        return reply;
    }
    // Waits (without recording) until the instrument is in the state.
    bool waitForPower(const std::string& state)
    {
        for (int i = 0; i < 1000; ++i) {
            if (power() == "instance=0 power=" + state + "\n")
                return true;
            std::this_thread::sleep_for(10ms);
        }
        return false;
    }

    // Leaves the transcript in the build tree's transcripts folder, put there
    // whole (written beside under a name of the process's own, then renamed),
    // so that two runs at once never leave each other's half-written file.
    void save()
    {
        const auto folder = TestEnvironment::buildDir() / "transcripts";
        std::filesystem::create_directories(folder);
        const auto part = folder / (".devctl-power.txt.part." + std::to_string(::getpid()));
        std::ofstream(part) << transcript_.str();
        std::filesystem::rename(part, folder / "devctl-power.txt");
    }

    std::unique_ptr<HostProcess> host_;
    std::ostringstream transcript_;
};

TEST_F(DevCtlTranscript, PowerFollowsTheHandlesAndSleepIsRefusedWhileOneIsOpen)
{
    EXPECT_EQ(run({"power", "0"}, "no program has it open").text, "instance=0 power=D3\n");
    EXPECT_EQ(run({"sleep"}).text, "the system slept and woke\n");
    EXPECT_EQ(run({"power", "0"}, "still down after the wake").text, "instance=0 power=D3\n");

    // A program holds the instrument open: a plain read waiting for data.
    const pid_t reader = spawn({"read"}, -1);
    ASSERT_GT(reader, 0);
    comment("$ r41-devctl read &", "a program holds \\\\.\\Quillon0 open while it waits");
    ASSERT_TRUE(waitForPower("D0")) << host_->log();
    EXPECT_EQ(run({"power", "0"}).text, "instance=0 power=D0\n");
    const Output refused = run({"sleep"}, "refused: a handle is open");
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.text, "sleep refused by instance 0 (status 0xC0000001); the system stays working\n");
    EXPECT_EQ(run({"power", "0"}).text, "instance=0 power=D0\n");

    // The reader ends: its handle, the last one, closes and the instrument goes down.
    ::kill(reader, SIGINT);
    int status = 0;
    ::waitpid(reader, &status, 0);
    comment("$ kill -INT %1", "the reader ends: the last handle closes");
    ASSERT_TRUE(waitForPower("D3")) << host_->log();
    EXPECT_EQ(run({"power", "0"}).text, "instance=0 power=D3\n");
    EXPECT_EQ(run({"sleep"}).text, "the system slept and woke\n");

    // Plain writes and reads on the default pipes (the loopback instrument echoes).
    EXPECT_EQ(run({"write", "enquire"}).text, "wrote 7 bytes\n");
    EXPECT_EQ(run({"read"}).text, "enquire\n");
    EXPECT_EQ(run({"power", "0"}).text, "instance=0 power=D3\n");
    save();
}

}  // namespace
