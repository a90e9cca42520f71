#pragma once
// A Linux guest in QEMU with an xHCI controller, for tests of the USB path on a real
// kernel. Debian's kernel boots with busybox's init (image/), mounts this machine's
// root read-only over 9p and runs a script of the test's as its first process, in
// the same paths as here, so the build tree's programs run there unchanged. Its
// /tmp and /run are its own; the trees named in its options are shown there too
// when they lie below them. The guest's console goes to a log file; QEMU's
// monitor and a second serial port (the guest's /dev/ttyS1) are sockets in the
// machine's own folder.
//
// Every wait is bounded: a guest that hangs is killed, and QEMU dies with the
// process that started it.

#include <chrono>
#include <filesystem>
#include <string>
#include <sys/types.h>
#include <vector>

namespace guest {

class GuestMachine {
public:
    struct Options {
        std::filesystem::path kernel;  // vmlinuz
        std::filesystem::path initrd;  // initrd.img
        std::string script;            // what the guest runs (sh), as its first process
        // Folders of this machine the guest sees at their own (real) paths, also
        // below /tmp and /run, which are the guest's own: the build and source trees.
        std::vector<std::filesystem::path> trees;
        int memoryMb = 1024;
        int cpus = 2;
        std::string accelerator = "tcg";
    };

    explicit GuestMachine(Options options);
    ~GuestMachine();  // kills QEMU when it still runs, removes the folder
    GuestMachine(const GuestMachine&) = delete;
    GuestMachine& operator=(const GuestMachine&) = delete;

    // Starts QEMU; false (with the reason) when it could not be started.
    bool start(std::string& error);
    // Waits for QEMU to end (the guest powers off when its script ends); false when
    // it did not end in time, in which case it is killed.
    bool waitForExit(std::chrono::seconds timeout);
    // The guest's console so far.
    std::string console() const;
    // The exit status the script reported on the console, or -1.
    int scriptStatus() const;

    // One monitor command; its output, or "" with `error` set.
    std::string monitor(const std::string& command, std::string& error);

    // The machine's own folder (short enough for socket paths).
    const std::filesystem::path& folder() const { return folder_; }
    // The socket of the guest's /dev/ttyS1.
    std::filesystem::path channelPath() const { return folder_ / "bed.sock"; }

    // Connects to a socket QEMU listens on, waiting for it to appear; -1 on time-out.
    static int connectTo(const std::filesystem::path& path, std::chrono::milliseconds timeout);

    // What the guest's script writes on the console before its exit status.
    static constexpr const char* kExitMark = "r41-guest: exit ";

private:
    void kill();

    Options options_;
    std::filesystem::path folder_;
    pid_t qemu_ = -1;
    int monitor_ = -1;
};

// The guest's kernel and initial RAM disk, made by image/prepare-image.sh in the
// build tree's guest/ folder the first time they are needed (the kernel package is
// fetched once and kept there); false with the script's output when it failed.
bool prepareImage(std::filesystem::path& kernel, std::filesystem::path& initrd, std::string& error);

// The accelerator to boot with: R41_GUEST_ACCEL when set; else "kvm" only where
// /dev/kvm can be opened and a probe guest booted with it and powered off in time
// (KVM was seen to hang), otherwise "tcg". The probe runs once a process.
std::string accelerator(const std::filesystem::path& kernel, const std::filesystem::path& initrd);

}  // namespace guest
