/*
 * Runs a QEMU guest for a test. Each machine has its own short temporary folder, which holds the
 * guest's script, the list of host trees, the console and QEMU logs, and the sockets for the
 * monitor and the test bed's channel. start writes those files and forks QEMU with the host's root
 * shared read-only. It then connects to the monitor and reads its greeting. monitor sends commands
 * and reads up to the next prompt. waitForExit polls the child, and scriptStatus reads the
 * script's result back from the console. The destructor kills QEMU and removes the folder.
 */
#include "guest/GuestMachine.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <sstream>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace guest {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

// Socket paths must fit in sockaddr_un (108 bytes); the machine's folder goes
// under TMPDIR only when a socket's path there fits with room to spare, and when
// the path is plain: it goes into QEMU's options (where a comma separates) and the
// kernel's command line (where a blank does).
constexpr std::size_t kLongestFolder = 70;

// Letters, digits, '/', '.', '_' and '-' only, so a comma or a blank fails.
bool plainPath(std::string_view path)
{
    return std::all_of(path.begin(), path.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '/' || c == '.' || c == '_' || c == '-';
    });
}

fs::path makeFolder()
{
    // Falls back to /tmp when TMPDIR is unset, empty, too long or not plain. The 12 is the length
    // of "/r41g-XXXXXX": a TMPDIR of 58 characters reaches 70 and is used, one of 59 is not.
    std::string base = "/tmp";
    if (const char* tmp = std::getenv("TMPDIR");
        tmp != nullptr && *tmp != '\0' && std::strlen(tmp) + 12 <= kLongestFolder && plainPath(tmp))
        base = tmp;
    std::string pattern = base + "/r41g-XXXXXX";
    // mkdtemp fills in the X's in place, so pattern becomes the real path; on failure the empty
    // path makes start refuse.
    if (::mkdtemp(pattern.data()) == nullptr)
        return {};
    return pattern;
}

std::string readFile(const fs::path& path)
{
    // A file that cannot be read gives an empty string.
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

const char* const kPrompt = "(qemu) ";

// The trees' real paths, one a line, for the guest's init (image/init); false with
// the reason when one is not there or its path cannot be written as a line.
bool writeTrees(const std::vector<fs::path>& trees, const fs::path& file, std::string& error)
{
    // canonical resolves links, so the guest is given real paths. A path that is missing or names
    // a file fails here.
    std::ofstream out(file);
    for (const fs::path& tree : trees) {
        std::error_code failed;
        const fs::path real = fs::canonical(tree, failed);
        if (failed || !fs::is_directory(real)) {
            error = "no folder " + tree.string();
            return false;
        }
        if (real.string().find('\n') != std::string::npos) {
            error = "a line break in the path of " + tree.string();
            return false;
        }
        out << real.string() << '\n';
    }
    // Flushing first makes a failed write show in the stream's state.
    out.flush();
    if (!out) {
        error = "cannot write " + file.string();
        return false;
    }
    return true;
}

}  // namespace

// Runs the preparation script into a fixed folder, with a 600 s limit and its output in
// prepare.log, which becomes the error text on failure.
bool prepareImage(fs::path& kernel, fs::path& initrd, std::string& error)
{
    const fs::path folder = R41_GUEST_IMAGE_DIR;
    const fs::path log = folder / "prepare.log";
    fs::create_directories(folder);
    const std::string command = "timeout 600 '" + std::string(R41_GUEST_PREPARE) + "' '" + folder.string() + "' >'" +
                                log.string() + "' 2>&1";
    if (std::system(command.c_str()) != 0) {
        error = "the guest image could not be made: " + readFile(log);
        return false;
    }
    kernel = folder / "vmlinuz";
    initrd = folder / "initrd.img";
    return true;
}

// R41_GUEST_ACCEL wins on every call. Otherwise the result is probed once per process, with the
// first caller's kernel and initrd, and reused for every later call.
std::string accelerator(const fs::path& kernel, const fs::path& initrd)
{
    if (const char* chosen = std::getenv("R41_GUEST_ACCEL"); chosen != nullptr && *chosen != '\0')
        return chosen;
    static const std::string probed = [&] {
        // Without read and write access to /dev/kvm the guest runs under TCG.
        if (::access("/dev/kvm", R_OK | W_OK) != 0)
            return std::string("tcg");
        GuestMachine::Options options;
        options.kernel = kernel;
        options.initrd = initrd;
        options.accelerator = "kvm";
        // A guest that only prints the exit mark with 0 and powers off; if it does not within 40 s
        // (waitForExit then kills it), KVM is not used.
        options.script = std::string("echo \"") + GuestMachine::kExitMark + "0\"\n/bin/busybox poweroff -f\n";
        GuestMachine probe(options);
        std::string error;
        const bool booted = probe.start(error) && probe.waitForExit(40s) && probe.scriptStatus() == 0;
        return std::string(booted ? "kvm" : "tcg");
    }();
    return probed;
}

// The folder is made here, so even a machine that is never started has one, and the destructor
// removes it.
GuestMachine::GuestMachine(Options options) : options_(std::move(options)), folder_(makeFolder()) {}

GuestMachine::~GuestMachine()
{
    kill();
    if (monitor_ >= 0)
        ::close(monitor_);
    std::error_code ignored;
    if (!folder_.empty())
        fs::remove_all(folder_, ignored);
}

bool GuestMachine::start(std::string& error)
{
    if (folder_.empty()) {
        error = "cannot create the machine's folder";
        return false;
    }
    // Only existence is checked here.
    for (const fs::path& file : {options_.kernel, options_.initrd}) {
        if (!fs::exists(file)) {
            error = "no " + file.string();
            return false;
        }
    }
    {
        // The scope closes the stream, so run.sh is complete before QEMU starts.
        std::ofstream script(folder_ / "run.sh");
        script << options_.script;
    }
    // Trees are checked before the fork, so a bad tree never starts QEMU.
    if (!writeTrees(options_.trees, folder_ / "trees", error))
        return false;
    const std::string folder = folder_.string();
    // panic=-1 makes a panicking kernel reboot at once, and -no-reboot turns that reboot into
    // QEMU's exit. The first serial port writes to console.log, the second is the test bed's
    // channel.
    std::vector<std::string> args = {
        "qemu-system-x86_64",
        "-machine", "q35,accel=" + options_.accelerator,
        "-m", std::to_string(options_.memoryMb),
        "-smp", std::to_string(options_.cpus),
        "-nodefaults", "-no-user-config", "-display", "none", "-no-reboot",
        "-kernel", options_.kernel.string(),
        "-initrd", options_.initrd.string(),
        "-append", "console=ttyS0 quiet panic=-1 mitigations=off r41.run=" + folder + "/run.sh",
        "-chardev", "file,id=console,path=" + folder + "/console.log",
        "-serial", "chardev:console",
        "-chardev", "socket,id=bed,path=" + channelPath().string() + ",server=on,wait=off",
        "-serial", "chardev:bed",
        "-monitor", "unix:" + folder + "/monitor.sock,server=on,wait=off",
        "-device", "qemu-xhci,id=xhci",
        "-virtfs", "local,path=/,mount_tag=hostroot,security_model=none,readonly=on,multidevs=remap",
    };
    // argv points into the strings in args, which stay alive through the exec in the child.
    std::vector<char*> argv;
    for (std::string& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);

    // O_CLOEXEC closes this descriptor at exec, while the copies dup2 makes on 1 and 2 stay open
    // for QEMU.
    const int log = ::open((folder_ / "qemu.log").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    // Taken before the fork, so the child can tell whether its parent died before prctl took
    // effect.
    const pid_t parent = ::getpid();
    qemu_ = ::fork();
    if (qemu_ == 0) {
        // QEMU does not outlive the test that started it.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent)
            ::_exit(127);
        if (log >= 0) {
            ::dup2(log, 1);
            ::dup2(log, 2);
        }
        ::execvpe(argv[0], argv.data(), environ);
        ::_exit(127);
    }
    // The parent's copy of the log is no longer needed.
    if (log >= 0)
        ::close(log);
    if (qemu_ < 0) {
        const int code = errno;   // before the text is put together
        error = std::string("fork: ") + std::strerror(code);
        return false;
    }
    // The monitor socket appears only once QEMU is running, so connectTo may wait up to 20 s.
    monitor_ = connectTo(folder_ / "monitor.sock", 20s);
    std::string problem = monitor_ < 0 ? "no monitor" : "";
    // An empty command reads only the greeting; failing either to connect or to read it counts as
    // not started.
    if (monitor_ >= 0)
        monitor("", problem);  // the greeting
    if (!problem.empty()) {
        error = "QEMU did not start: " + readFile(folder_ / "qemu.log");
        // kill ensures no QEMU is left behind when start fails.
        kill();
        return false;
    }
    return true;
}

// Checks every 100 ms. It returns true once QEMU has exited or when none is running; on timeout it
// kills QEMU and returns false.
bool GuestMachine::waitForExit(std::chrono::seconds timeout)
{
    const auto deadline = Clock::now() + timeout;
    while (qemu_ > 0 && Clock::now() < deadline) {
        int status = 0;
        if (::waitpid(qemu_, &status, WNOHANG) == qemu_) {
            qemu_ = -1;
            return true;
        }
        std::this_thread::sleep_for(100ms);
    }
    if (qemu_ <= 0)
        return true;
    kill();
    return false;
}

// SIGKILL, then a blocking waitpid that reaps the child; it does nothing when QEMU is not running.
void GuestMachine::kill()
{
    if (qemu_ <= 0)
        return;
    ::kill(qemu_, SIGKILL);
    int status = 0;
    ::waitpid(qemu_, &status, 0);
    qemu_ = -1;
}

std::string GuestMachine::console() const
{
    return readFile(folder_ / "console.log");
}

// The last exit mark counts, so an earlier one on the console is overruled. "...MARK3" gives 3. No
// mark gives -1, and a mark not followed by digits gives 0.
int GuestMachine::scriptStatus() const
{
    const std::string text = console();
    const std::size_t at = text.rfind(kExitMark);
    if (at == std::string::npos)
        return -1;
    return std::atoi(text.c_str() + at + std::strlen(kExitMark));
}

// Sends the command (none: reads the greeting) and reads up to the next prompt.
std::string GuestMachine::monitor(const std::string& command, std::string& error)
{
    // Cleared on every call, so callers test error.empty().
    error.clear();
    if (monitor_ < 0) {
        error = "no monitor";
        return {};
    }
    if (!command.empty()) {
        const std::string line = command + "\n";
        if (::send(monitor_, line.data(), line.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(line.size())) {
            error = "the monitor is gone";
            return {};
        }
    }
    std::string output;
    const auto deadline = Clock::now() + 20s;
    // Reading stops only when the output ends with the prompt; a prompt in the middle of a longer
    // answer keeps it reading.
    while (output.find(kPrompt) == std::string::npos || !output.ends_with(kPrompt)) {
        // One 20 s deadline covers the whole answer, not each read.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        pollfd fd{monitor_, POLLIN, 0};
        if (left <= 0 || ::poll(&fd, 1, static_cast<int>(left)) <= 0) {
            error = "the monitor did not answer " + command;
            return output;
        }
        char buffer[4096];
        const ssize_t n = ::recv(monitor_, buffer, sizeof buffer, 0);
        if (n <= 0) {
            error = "the monitor is gone";
            return output;
        }
        output.append(buffer, static_cast<std::size_t>(n));
    }
    // The trailing prompt is dropped from the answer.
    output.resize(output.size() - std::strlen(kPrompt));
    // The monitor echoes the command line first (with terminal escapes).
    if (const std::size_t end = output.find('\n'); !command.empty() && end != std::string::npos)
        output.erase(0, end + 1);
    // Any "Error" or "error" in the answer counts as failure, and the answer becomes the error
    // text.
    if (output.find("Error") != std::string::npos || output.find("error") != std::string::npos)
        error = output;
    return output;
}

// Tries a fresh socket every 20 ms until the deadline, since the listener may not exist yet.
int GuestMachine::connectTo(const fs::path& path, std::chrono::milliseconds timeout)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The path needs room for its terminating NUL, so a 108-byte sun_path takes at most 107
    // characters.
    if (path.string().size() >= sizeof address.sun_path)
        return -1;
    std::strcpy(address.sun_path, path.c_str());
    const auto deadline = Clock::now() + timeout;
    while (Clock::now() < deadline) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0)
            return fd;
        if (fd >= 0)
            ::close(fd);
        std::this_thread::sleep_for(20ms);
    }
    return -1;
}

}  // namespace guest
