#pragma once
// The kernel's protections for shared folders (fs.protected_symlinks,
// fs.protected_regular, fs.protected_fifos) refuse some of what another user
// plants in a sticky folder before a program's own checks are reached. Debian
// turns them on; other systems, and containers, may not. A test of the
// programs' own checks turns them off for a while, so that it fails where the
// programs would follow or open what was planted, whatever the system it runs on.
//
// They are settings of the whole machine, so a test that turns them off must
// not meet another test that changes or reads them, and must leave them as it
// found them:
// - within one run of the tests such tests run alone: their suites' names end
//   in "KernelProtectionsTest", and r41_add_test(... KERNEL_PROTECTIONS) runs
//   each of them with no other test beside it (ctest's RUN_SERIAL);
// - across runs at once (two checkouts tested at the same time) each holds
//   KernelProtectionsLock, a lock of the whole machine, while it changes or
//   relies on them;
// - a test killed while they are off (at its time limit) leaves their former
//   values in a file beside the lock, and whoever takes the lock next puts
//   them back first: the next such test, and the program
//   r41-kernel-protections-put-back, which every ctest run that ran one of
//   them runs last (a fixture's cleanup), as scripts/test.sh does when it ends.
// The lock and the saved values lie in /run/r41-tests. The tests of this guard
// hold that lock for the whole of each test and give the holders they stage a
// folder of the test's own, where those take turns as test runs do.

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace testing_support {

// A setting and the value it had before a test changed it.
struct KernelProtectionSetting {
    std::string name;   // "protected_symlinks", ...
    std::string value;
};

namespace kernel_protections_detail {

// The folder of the machine's lock and of the saved values: root's, as only
// root may change the settings.
inline std::string machineFolder() { return "/run/r41-tests"; }
inline std::string lockFile(const std::string& folder) { return folder + "/kernel-protections.lock"; }
inline std::string savedFile(const std::string& folder) { return folder + "/kernel-protections.saved"; }

inline const std::vector<std::string>& names()
{
    static const std::vector<std::string> all{"protected_symlinks", "protected_regular", "protected_fifos"};
    return all;
}

inline std::string settingFile(const std::string& name) { return "/proc/sys/fs/" + name; }

// One setting's value, blanks and the line's end left out; false, with errno
// set, when it cannot be read.
inline bool readSetting(const std::string& name, std::string* value)
{
    const int fd = ::open(settingFile(name).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    char text[32];
    const ssize_t n = ::read(fd, text, sizeof text);
    const int error = n == 0 ? ENODATA : errno;
    ::close(fd);
    if (n <= 0) {
        errno = error;
        return false;
    }
    *value = std::string(text, static_cast<std::size_t>(n));
    while (!value->empty() && (value->back() == '\n' || value->back() == ' '))
        value->pop_back();
    return true;
}

inline bool writeSetting(const std::string& name, const std::string& value)
{
    const int fd = ::open(settingFile(name).c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool written = ::write(fd, value.data(), value.size()) == static_cast<ssize_t>(value.size());
    return ::close(fd) == 0 && written;
}

// Gives each setting its value; whether all were given.
inline bool writeSettings(const std::vector<KernelProtectionSetting>& settings)
{
    bool all = true;
    for (const KernelProtectionSetting& s : settings)
        all = writeSetting(s.name, s.value) && all;
    return all;
}

}  // namespace kernel_protections_detail

// While it lives, this process alone of those that hold it may change the
// protections or rely on them (flock, released by the kernel when the process
// ends, killed or not). Taking it waits for any other holder. It then puts back
// the values a killed holder left saved. Where the lock cannot be made (not
// root, and no lock file yet) nothing is held; such a process cannot change
// the settings either.
// The lock belongs to the open lock file: a child forked meanwhile shares this
// hold, and one that takes the lock of the same folder anew waits for it.
class KernelProtectionsLock {
public:
    // The lock of `folder`: the machine's, unless a test of this guard gives its own.
    explicit KernelProtectionsLock(std::string folder = kernel_protections_detail::machineFolder())
        : folder_(std::move(folder))
    {
        namespace detail = kernel_protections_detail;
        ::mkdir(folder_.c_str(), 0755);
        const std::string lockFile = detail::lockFile(folder_);
        fd_ = ::open(lockFile.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd_ < 0)
            fd_ = ::open(lockFile.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (fd_ < 0)
            return;
        while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
        }
        putBackSaved();
    }
    ~KernelProtectionsLock()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    KernelProtectionsLock(const KernelProtectionsLock&) = delete;
    KernelProtectionsLock& operator=(const KernelProtectionsLock&) = delete;

    bool held() const { return fd_ >= 0; }

    // The settings put back from a killed holder's saved values.
    const std::vector<KernelProtectionSetting>& putBack() const { return putBack_; }

    // Keeps the values the settings had, to be put back should this process be
    // killed before it puts them back itself; written whole, then renamed.
    bool save(const std::vector<KernelProtectionSetting>& settings) const
    {
        namespace detail = kernel_protections_detail;
        const std::string next = detail::savedFile(folder_) + ".next";
        {
            std::ofstream file(next, std::ios::trunc);
            for (const KernelProtectionSetting& s : settings)
                file << s.name << ' ' << s.value << '\n';
            if (!(file.flush()))
                return false;
        }
        return std::rename(next.c_str(), detail::savedFile(folder_).c_str()) == 0;
    }

    // Forgets the saved values once they are back.
    void forget() const { std::remove(kernel_protections_detail::savedFile(folder_).c_str()); }

private:
    void putBackSaved()
    {
        namespace detail = kernel_protections_detail;
        std::ifstream file(detail::savedFile(folder_));
        if (!file)
            return;
        KernelProtectionSetting s;
        bool all = true;
        while (file >> s.name >> s.value) {
            const bool known = std::find(detail::names().begin(), detail::names().end(), s.name) !=
                               detail::names().end();
            if (known && detail::writeSetting(s.name, s.value))
                putBack_.push_back(s);
            else
                all = false;
        }
        if (all)
            forget();
    }

    std::string folder_;
    int fd_ = -1;
    std::vector<KernelProtectionSetting> putBack_;
};

// While it lives, the three protections are off (0); each one it changed is
// put back as it found it when it goes, also when the test fails on the way.
// It holds KernelProtectionsLock meanwhile. Only root may change them; off() is
// false, and whyNot() says why, when one that was on could not be turned off
// (those it did turn off are put back at once). Protections already off need
// no change and no rights.
class KernelProtectionsOff {
public:
    // Holding the lock of `folder` (KernelProtectionsLock).
    explicit KernelProtectionsOff(std::string folder = kernel_protections_detail::machineFolder())
        : lock_(std::move(folder))
    {
        namespace detail = kernel_protections_detail;
        std::vector<KernelProtectionSetting> found;
        for (const std::string& name : detail::names()) {
            std::string value;
            if (!detail::readSetting(name, &value)) {
                fail(name, "cannot be read");
                return;
            }
            if (value != "0")
                found.push_back({name, value});
        }
        if (found.empty())
            return;
        for (const KernelProtectionSetting& s : found) {
            if (::access(detail::settingFile(s.name).c_str(), W_OK) != 0) {
                fail(s.name, "cannot be set to 0");
                return;
            }
        }
        if (!lock_.save(found)) {
            fail(found.front().name, "cannot be saved to be put back later");
            return;
        }
        for (const KernelProtectionSetting& s : found) {
            changed_.push_back(s);
            if (!detail::writeSetting(s.name, "0")) {
                fail(s.name, "cannot be set to 0");
                return;
            }
        }
    }
    ~KernelProtectionsOff() { restore(); }
    KernelProtectionsOff(const KernelProtectionsOff&) = delete;
    KernelProtectionsOff& operator=(const KernelProtectionsOff&) = delete;

    bool off() const { return whyNot_.empty(); }
    const std::string& whyNot() const { return whyNot_; }

private:
    void fail(const std::string& name, const char* what)
    {
        whyNot_ = "the kernel's protection " + kernel_protections_detail::settingFile(name) + " " + what + " (" +
                  std::strerror(errno) + "): the test needs it off";
        restore();
    }

    void restore()
    {
        const bool all = kernel_protections_detail::writeSettings(changed_);
        changed_.clear();
        if (all)
            lock_.forget();
    }

    KernelProtectionsLock lock_;   // taken first, given up last
    std::vector<KernelProtectionSetting> changed_;
    std::string whyNot_;
};

}  // namespace testing_support
