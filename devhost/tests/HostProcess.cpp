#include "HostProcess.h"

#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "devhost/ControlClient.h"

extern char** environ;

namespace {

bool waitForExit(pid_t pid, std::chrono::milliseconds timeout, int& status)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

}  // namespace

HostProcess::HostProcess(const std::filesystem::path& programPath, const std::filesystem::path& socketPath,
                         std::vector<std::string> args)
    : socketPath_(socketPath), logPath_(socketPath.parent_path().string() + ".log")
{
    const std::string program = programPath.string();
    args.insert(args.begin(), program);
    args.push_back("--socket");
    args.push_back(socketPath.string());
    std::vector<char*> argv;
    for (std::string& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);

    std::filesystem::create_directories(logPath_.parent_path());
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, logPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int spawned = ::posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        pid_ = -1;
        return;
    }

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
        std::string reply, error;
        if (devhost::runHostCommand(socketPath_, "list", reply, error)) {
            started_ = true;
            return;
        }
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;  // it ended on its own
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

HostProcess::~HostProcess()
{
    if (pid_ > 0)
        terminate(SIGKILL);
}

int HostProcess::terminate(int signal, std::chrono::milliseconds timeout)
{
    if (pid_ <= 0)
        return -1;
    ::kill(pid_, signal);
    int status = 0;
    if (!waitForExit(pid_, timeout, status)) {
        ::kill(pid_, SIGKILL);
        waitForExit(pid_, std::chrono::seconds(10), status);
        pid_ = -1;
        return -1;
    }
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::string HostProcess::log() const
{
    std::ifstream in(logPath_);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}
