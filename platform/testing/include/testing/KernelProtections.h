#pragma once
// The kernel's protections for shared folders (fs.protected_symlinks,
// fs.protected_regular, fs.protected_fifos) refuse some of what another user
// plants in a sticky folder before a program's own checks are reached. Debian
// turns them on; other systems, and containers, may not. A test of the
// programs' own checks turns them off for a while, so that it fails where the
// programs would follow or open what was planted, whatever the system it runs on.

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

namespace testing_support {

// While it lives, the three protections are off (0); each one it changed is
// put back as it found it when it goes, also when the test fails on the way.
// Only root may change them; off() is false, and whyNot() says why, when one
// that was on could not be turned off (those it did turn off are put back at
// once). Protections already off need no change and no rights.
class KernelProtectionsOff {
public:
    KernelProtectionsOff()
    {
        for (const char* name : {"protected_symlinks", "protected_regular", "protected_fifos"}) {
            const std::string file = std::string("/proc/sys/fs/") + name;
            std::string value;
            if (!read(file, &value)) {
                fail(file, "cannot be read");
                return;
            }
            if (value == "0")
                continue;
            if (!write(file, "0")) {
                fail(file, "cannot be set to 0");
                return;
            }
            changed_.push_back({file, value});
        }
    }
    ~KernelProtectionsOff() { restore(); }
    KernelProtectionsOff(const KernelProtectionsOff&) = delete;
    KernelProtectionsOff& operator=(const KernelProtectionsOff&) = delete;

    bool off() const { return whyNot_.empty(); }
    const std::string& whyNot() const { return whyNot_; }

private:
    struct Changed {
        std::string file;
        std::string value;
    };

    static bool read(const std::string& file, std::string* value)
    {
        const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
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

    static bool write(const std::string& file, const std::string& value)
    {
        const int fd = ::open(file.c_str(), O_WRONLY | O_CLOEXEC);
        if (fd < 0)
            return false;
        const bool written = ::write(fd, value.data(), value.size()) == static_cast<ssize_t>(value.size());
        return ::close(fd) == 0 && written;
    }

    void fail(const std::string& file, const char* what)
    {
        whyNot_ = "the kernel's protection " + file + " " + what + " (" + std::strerror(errno) +
                  "): the test needs it off";
        restore();
    }

    void restore()
    {
        for (const Changed& c : changed_)
            write(c.file, c.value);
        changed_.clear();
    }

    std::vector<Changed> changed_;
    std::string whyNot_;
};

}  // namespace testing_support
