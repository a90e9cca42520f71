#pragma once
// A /tmp of the test's own, for what the programs do at fixed places in /tmp (the
// device host's socket folder /tmp/r41-<uid> when there is no runtime folder)
// without touching the machine's /tmp, which other programs and users share.
//
// While a PrivateTmp lives, the thread that made it sees an empty tmpfs at /tmp,
// in a mount namespace of the thread's own; the test's folders (its temporary
// folder, the build and the source tree) are bound back at their places when they
// lie in /tmp. Other threads keep the machine's /tmp. The thread's mount namespace
// and working folder come back when it goes. It needs root; elsewhere failure()
// says so and nothing changes.
//
// inPrivateTmp runs code in a child process (fork) that sees a /tmp of its own.

#include "testing/InChild.h"
#include "testing/TestEnvironment.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

namespace testing_support {

class PrivateTmp {
public:
    PrivateTmp()
    {
        if (::geteuid() != 0) {
            failure_ = "a /tmp of its own needs root (a mount namespace)";
            return;
        }
        std::error_code ec;
        working_ = std::filesystem::current_path(ec);
        saved_ = ::open("/proc/thread-self/ns/mnt", O_RDONLY | O_CLOEXEC);
        if (saved_ < 0 || ::unshare(CLONE_NEWNS) != 0 ||
            ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
            failure_ = std::string("no mount namespace of its own: ") + std::strerror(errno);
            return;
        }
        // The test's folders under /tmp, held open (in the new namespace, whose
        // mounts alone can be bound) to be bound back over the new /tmp.
        std::vector<std::pair<std::filesystem::path, int>> kept;
        for (const std::filesystem::path& folder :
             {TestEnvironment::root(), TestEnvironment::buildDir(), TestEnvironment::sourceDir()}) {
            const std::filesystem::path path = std::filesystem::weakly_canonical(folder, ec);
            if (!ec && *path.begin() == "/" && std::next(path.begin()) != path.end() && *std::next(path.begin()) == "tmp")
                kept.emplace_back(path, ::open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
        }
        if (::mount("tmpfs", "/tmp", "tmpfs", 0, "mode=1777") != 0)
            failure_ = std::string("no /tmp of its own: ") + std::strerror(errno);
        for (const auto& [path, fd] : kept) {
            if (failure_.empty()) {
                std::filesystem::create_directories(path, ec);
                const std::string source = "/proc/self/fd/" + std::to_string(fd);
                if (fd < 0 || ::mount(source.c_str(), path.c_str(), nullptr, MS_BIND | MS_REC, nullptr) != 0)
                    failure_ = "cannot bind " + path.string() + " back: " + std::strerror(errno);
            }
            if (fd >= 0)
                ::close(fd);
        }
    }

    ~PrivateTmp()
    {
        if (saved_ < 0)
            return;
        if (::setns(saved_, CLONE_NEWNS) == 0 && !working_.empty())
            (void)::chdir(working_.c_str());
        ::close(saved_);
    }

    PrivateTmp(const PrivateTmp&) = delete;
    PrivateTmp& operator=(const PrivateTmp&) = delete;

    // Empty when the thread sees its own /tmp; else why not.
    const std::string& failure() const { return failure_; }

private:
    std::filesystem::path working_;
    int saved_ = -1;
    std::string failure_;
};

// Runs `body` in a child process with a /tmp of its own and returns the text it
// returned, or a text that says why the child could not run it (no /tmp of its
// own: `failure` is set) or did not end normally. A child still running after
// `limit` is ended (SIGALRM), so that a body that waits without end fails.
inline std::string inPrivateTmp(const std::function<std::string()>& body, std::chrono::seconds limit,
                                bool* failure = nullptr)
{
    if (failure)
        *failure = false;
    const std::string text = inChild(
        [&] {
            const PrivateTmp tmp;
            return tmp.failure().empty() ? body() : "\x01" + tmp.failure();
        },
        static_cast<unsigned>(limit.count()));
    if (!text.empty() && text[0] == '\x01') {
        if (failure)
            *failure = true;
        return text.substr(1);
    }
    return text;
}

}  // namespace testing_support
