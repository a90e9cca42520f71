#pragma once
// Another user who watches a folder (inotify) and opens every name made in it
// for reading the moment it appears, keeping what it could open, as a user on
// the same machine can do to a shared folder such as /tmp. When the watch ends
// it reads each file it opened to the end: whatever a writer put into one
// afterwards, through any name, it reads too.
//
// The watcher is a child process (fork) with the rights of `user`, a member of
// `groups`; only root can start it as another user. triedToOpen() lets a test
// wait, at a point of its choosing (a writer's temporary-file seam, say),
// until the watcher has tried a name, so that what it could open does not
// hang on who was quicker; opens() has it try a name once more, at such a
// point, keeping what it opens as it keeps the rest.

#include "testing/OrdinaryUser.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace testing_support {

class OtherUsersReader {
public:
    OtherUsersReader(const std::filesystem::path& folder, uid_t user, const std::vector<gid_t>& groups = {})
    {
        int reports[2];
        int requests[2];
        int stop[2];
        if (::pipe2(reports, O_CLOEXEC) != 0)
            return;
        if (::pipe2(requests, O_CLOEXEC) != 0) {
            closeBoth(reports);
            return;
        }
        if (::pipe2(stop, O_CLOEXEC) != 0) {
            closeBoth(reports);
            closeBoth(requests);
            return;
        }
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(reports[0]);
            ::close(requests[1]);
            ::close(stop[1]);
            watch(folder.c_str(), user, groups, reports[1], requests[0], stop[0]);
        }
        ::close(reports[1]);
        ::close(requests[0]);
        ::close(stop[0]);
        reports_ = reports[0];
        requests_ = requests[1];
        stop_ = stop[1];
        ready_ = pid_ > 0 && nextLine() == std::optional<std::string>("ready");
    }
    ~OtherUsersReader()
    {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        for (const int fd : {reports_, requests_, stop_})
            if (fd >= 0)
                ::close(fd);
    }
    OtherUsersReader(const OtherUsersReader&) = delete;
    OtherUsersReader& operator=(const OtherUsersReader&) = delete;

    // Whether the watch is on: the watcher runs as the user and watches the folder.
    bool watching() const { return ready_; }

    // Waits until the watcher has tried to open `name`; false when it has not
    // within ten seconds.
    bool triedToOpen(const std::string& name)
    {
        while (std::find(tried_.begin(), tried_.end(), name) == tried_.end()) {
            const std::optional<std::string> line = nextLine();
            if (!line)
                return false;
            tried_.push_back(*line);
        }
        return true;
    }

    // Has the watcher try to open `name` in the folder now: whether it opened
    // it; nothing when it did not answer within ten seconds.
    std::optional<bool> opens(const std::string& name)
    {
        const std::string request = name + "\n";
        if (!ready_ || ::write(requests_, request.data(), request.size()) != static_cast<ssize_t>(request.size()))
            return std::nullopt;
        while (const std::optional<std::string> line = nextLine()) {
            if (*line == kOpened || *line == kRefused)
                return *line == kOpened;
            tried_.push_back(*line);
        }
        return std::nullopt;
    }

    // Ends the watch: the watcher reads every file it opened to the end. The
    // bytes it read in all; nothing when it did not say.
    std::optional<std::size_t> bytesRead()
    {
        if (stop_ >= 0)
            ::close(stop_);
        stop_ = -1;
        while (const std::optional<std::string> line = nextLine()) {
            if (line->rfind("read ", 0) == 0)
                return static_cast<std::size_t>(std::strtoull(line->c_str() + 5, nullptr, 10));
        }
        return std::nullopt;
    }

private:
    // The watcher's answers to opens(): no name holds a "/".
    static constexpr const char* kOpened = "/opened";
    static constexpr const char* kRefused = "/refused";

    static void closeBoth(const int (&pipe)[2])
    {
        ::close(pipe[0]);
        ::close(pipe[1]);
    }

    static void say(int fd, const char* text, std::size_t size)
    {
        while (size > 0) {
            const ssize_t n = ::write(fd, text, size);
            if (n <= 0)
                ::_exit(5);
            text += n;
            size -= static_cast<std::size_t>(n);
        }
    }

    // The watcher's side: only system calls and buffers of its own, as the
    // test process may have had other threads when it forked.
    [[noreturn]] static void watch(const char* folder, uid_t user, const std::vector<gid_t>& groups, int reports,
                                   int requests, int stop)
    {
        if (!actAs(user, groups))
            ::_exit(2);
        const int folderFd = ::open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        const int events = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (folderFd < 0 || events < 0 || ::inotify_add_watch(events, folder, IN_CREATE | IN_MOVED_TO) < 0)
            ::_exit(3);
        say(reports, "ready\n", 6);
        static int kept[1024];
        std::size_t keptCount = 0;
        const auto keep = [&](int fd) {
            if (fd >= 0 && keptCount < std::size(kept))
                kept[keptCount++] = fd;
            return fd >= 0;
        };
        const auto tryToOpen = [&](const char* name) {
            return keep(::openat(folderFd, name, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW | O_CLOEXEC));
        };
        alignas(inotify_event) static char buffer[64 * (sizeof(inotify_event) + NAME_MAX + 1)];
        static char request[NAME_MAX + 2];
        std::size_t requestSize = 0;
        for (;;) {
            pollfd ready[3] = {{events, POLLIN, 0}, {requests, POLLIN, 0}, {stop, POLLIN, 0}};
            if (::poll(ready, 3, -1) < 0)
                continue;
            if ((ready[1].revents & POLLIN) != 0) {
                // One byte at a time, up to the end of the name asked for.
                char byte = 0;
                if (::read(requests, &byte, 1) != 1)
                    ::_exit(4);
                if (byte != '\n') {
                    if (requestSize + 1 >= sizeof request)
                        ::_exit(4);
                    request[requestSize++] = byte;
                    continue;
                }
                request[requestSize] = '\0';
                requestSize = 0;
                const char* answer = tryToOpen(request) ? kOpened : kRefused;
                say(reports, answer, std::strlen(answer));
                say(reports, "\n", 1);
                continue;
            }
            if ((ready[0].revents & POLLIN) == 0) {
                if (ready[2].revents != 0)
                    break;   // the watch has ended, and every name made has been tried
                continue;
            }
            const ssize_t n = ::read(events, buffer, sizeof buffer);
            for (ssize_t at = 0; at < n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
                if (event->len == 0)
                    continue;
                tryToOpen(event->name);
                say(reports, event->name, std::strlen(event->name));
                say(reports, "\n", 1);
            }
        }
        unsigned long long total = 0;
        for (std::size_t i = 0; i < keptCount; ++i) {
            ssize_t n;
            while ((n = ::read(kept[i], buffer, sizeof buffer)) > 0)
                total += static_cast<unsigned long long>(n);
        }
        char line[40];
        const int size = std::snprintf(line, sizeof line, "read %llu\n", total);
        say(reports, line, static_cast<std::size_t>(size));
        ::_exit(0);
    }

    // The watcher's next line; nothing when none came within ten seconds.
    std::optional<std::string> nextLine()
    {
        for (;;) {
            const std::size_t end = pending_.find('\n');
            if (end != std::string::npos) {
                std::string line = pending_.substr(0, end);
                pending_.erase(0, end + 1);
                return line;
            }
            pollfd ready{reports_, POLLIN, 0};
            if (reports_ < 0 || ::poll(&ready, 1, 10000) <= 0)
                return std::nullopt;
            char bytes[4096];
            const ssize_t n = ::read(reports_, bytes, sizeof bytes);
            if (n <= 0)
                return std::nullopt;
            pending_.append(bytes, static_cast<std::size_t>(n));
        }
    }

    pid_t pid_ = -1;
    int reports_ = -1;
    int requests_ = -1;
    int stop_ = -1;
    bool ready_ = false;
    std::string pending_;
    std::vector<std::string> tried_;
};

}  // namespace testing_support
