/*
 * Runs a device host program as a child process for tests and controls it with signals. The
 * constructor forks and execs the host with its socket path, sends the child's stderr to a log
 * file, and polls the control socket until a "list" command is answered, which is the only way
 * started() becomes true. terminate, pause and resume send signals to the child, and log reads
 * back what it wrote. The destructor kills a host that is still running, and pid_ is set to -1
 * once the child has been reaped, so later calls do nothing.
 */
#include "HostProcess.h"

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <linux/capability.h>
#include <sys/prctl.h>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "devhost/ControlClient.h"

extern char** environ;

namespace {

// Each thread's state from /proc/<pid>/task/<tid>/stat; the state follows the
// command name's closing parenthesis.
bool everyThreadStopped(pid_t pid)
{
    const std::filesystem::path tasks = "/proc/" + std::to_string(pid) + "/task";
    std::error_code error;
    bool any = false;
    for (const auto& task : std::filesystem::directory_iterator(tasks, error)) {
        std::ifstream in(task.path() / "stat");
        std::string line;
        std::getline(in, line);
        const auto close = line.rfind(')');
        // A missing ")" or no state character after it counts as not stopped, as does a stat file
        // that could not be read.
        if (close == std::string::npos || close + 2 >= line.size())
            return false;
        const char state = line[close + 2];
        // "T" is a stop by a signal and "t" a stop under tracing.
        if (state != 'T' && state != 't')
            return false;
        any = true;
    }
    // An empty or unreadable task directory gives false, so a process that has gone is never
    // reported as stopped.
    return any && !error;
}

// Polls every 10 ms without blocking, and the child is reaped when waitpid returns its pid.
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

// The log lies beside the socket's directory, for example ".../slow-start/devhost.sock" logs to
// ".../slow-start.log".
HostProcess::HostProcess(const std::filesystem::path& programPath, const std::filesystem::path& socketPath,
                         std::vector<std::string> args)
    : socketPath_(socketPath), logPath_(socketPath.parent_path().string() + ".log")
{
    const char* instead = std::getenv("R41_DEVHOST_PROGRAM");
    // A non-empty R41_DEVHOST_PROGRAM replaces programPath, and the chosen program also becomes
    // argv[0].
    const std::string program = instead != nullptr && *instead != '\0' ? std::string(instead) : programPath.string();
    args.insert(args.begin(), program);
    args.push_back("--socket");
    args.push_back(socketPath.string());
    // The whole suite can run its device hosts on the libusb path.
    if (const char* via = std::getenv("R41_DEVHOST_VIA_USBFS"); via != nullptr && std::string(via) == "1")
        args.push_back("--via-usbfs");
    // argv points into the strings of args, so args must stay unchanged until execve.
    std::vector<char*> argv;
    for (std::string& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);

    std::filesystem::create_directories(logPath_.parent_path());
    // O_TRUNC makes each start overwrite the last log. O_CLOEXEC keeps this descriptor out of the
    // exec'd host, while the copy that dup2 makes on stderr does not have the flag and remains
    // open.
    const int log = ::open(logPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    pid_ = ::fork();
    if (pid_ == 0) {
        // Run as root, the host gives up the right to open any file, so that file
        // modes (an emulated node the user may not open) apply as they do for a user.
        if (::geteuid() == 0) {
            ::prctl(PR_CAPBSET_DROP, CAP_DAC_OVERRIDE, 0, 0, 0);
            ::prctl(PR_CAPBSET_DROP, CAP_DAC_READ_SEARCH, 0, 0, 0);
        }
        // If the log could not be opened, the host writes to the test's own stderr.
        if (log >= 0)
            ::dup2(log, 2);
        ::execve(program.c_str(), argv.data(), environ);
        ::_exit(127);
    }
    if (log >= 0)
        ::close(log);
    if (pid_ < 0) {
        pid_ = -1;
        return;
    }

    // Polls every 20 ms for up to 30 s. A child that exits first, including with 127 when execve
    // fails, is reaped here.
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

// If the child has not exited within timeout, it gets SIGKILL and up to 10 s more, and -1 is
// returned. Otherwise the result is its exit status, or 128 plus the signal that ended it (143 for
// SIGTERM, which is 15).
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

// kill returns before the threads actually stop, so this polls every 1 ms, for up to 10 s, until
// all threads show a stopped state.
bool HostProcess::pause()
{
    if (pid_ <= 0 || ::kill(pid_, SIGSTOP) != 0)
        return false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!everyThreadStopped(pid_)) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

bool HostProcess::resume()
{
    // Unlike pause, this does not wait for the threads to run again.
    return pid_ > 0 && ::kill(pid_, SIGCONT) == 0;
}

std::string HostProcess::log() const
{
    // A log file that is missing yields an empty string.
    std::ifstream in(logPath_);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}
