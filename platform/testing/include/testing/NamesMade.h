#pragma once
// The names made in a folder while a test watches it, as another user who
// watches a shared folder (inotify) sees them: every file made there or moved
// there, a writer's temporary file among them, however short its life.

#include <sys/inotify.h>
#include <unistd.h>

#include <climits>
#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

namespace testing_support {

class NamesMade {
public:
    explicit NamesMade(const std::filesystem::path& folder)
        : watch_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
    {
        if (watch_ >= 0 && ::inotify_add_watch(watch_, folder.c_str(), IN_CREATE | IN_MOVED_TO) < 0) {
            ::close(watch_);
            watch_ = -1;
        }
    }
    ~NamesMade()
    {
        if (watch_ >= 0)
            ::close(watch_);
    }
    NamesMade(const NamesMade&) = delete;
    NamesMade& operator=(const NamesMade&) = delete;

    bool watching() const { return watch_ >= 0; }

    // The names made since the watch began, in order.
    std::vector<std::string> names()
    {
        alignas(inotify_event) char buffer[64 * (sizeof(inotify_event) + NAME_MAX + 1)];
        ssize_t n;
        while ((n = ::read(watch_, buffer, sizeof buffer)) > 0) {
            for (std::size_t at = 0; at < static_cast<std::size_t>(n);) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                if (event->len > 0)
                    names_.emplace_back(event->name);
                at += sizeof(inotify_event) + event->len;
            }
        }
        return names_;
    }

private:
    int watch_;
    std::vector<std::string> names_;
};

}  // namespace testing_support
