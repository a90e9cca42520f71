#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <sys/types.h>
#include <vector>

// A device host started by a test on a private socket. The host makes the socket's
// folder itself; its standard error goes to a log file beside that folder. With
// R41_DEVHOST_VIA_USBFS=1 in the environment, the host's simulated instruments sit
// behind emulated usbfs nodes (--via-usbfs), so a suite runs on the libusb path.
// R41_DEVHOST_PROGRAM, when set, names the host program to start in place of the
// one the test gives, so that a suite runs against the host of another build (the
// release build's, with the C library's allocator: scripts/test.sh); for tests only.
class HostProcess {
public:
    // Starts the program (r41-devhost) with the arguments and --socket, and waits
    // until it answers on its control channel.
    HostProcess(const std::filesystem::path& program, const std::filesystem::path& socketPath,
                std::vector<std::string> args);
    ~HostProcess();  // SIGKILL when still running

    bool started() const { return started_; }
    const std::filesystem::path& socketPath() const { return socketPath_; }
    pid_t pid() const { return pid_; }

    // Sends a signal and waits for the exit; the exit status, or -1 when it did not
    // end within the time-out (it is then killed).
    int terminate(int signal, std::chrono::milliseconds timeout = std::chrono::seconds(20));

    // SIGSTOP, then waits until every thread of the host has stopped: the kernel
    // stops the other threads only once one of them has taken the signal, so until
    // then the host may still read and answer. False when that took over 10 s.
    bool pause();
    // SIGCONT.
    bool resume();

    std::string log() const;

private:
    std::filesystem::path socketPath_;
    std::filesystem::path logPath_;
    pid_t pid_ = -1;
    bool started_ = false;
};
