#pragma once
// What happens to the entries of a folder while a test watches it (inotify), as
// another user who watches it sees it: the names of the entries the chosen
// events (IN_CREATE, IN_OPEN, ...) happened to, by whatever process, however
// short their life.

#include <sys/inotify.h>
#include <unistd.h>

#include <climits>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace testing_support {

class FolderWatch {
public:
    FolderWatch(const std::filesystem::path& folder, std::uint32_t events)
        : watch_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
    {
        if (watch_ >= 0 && ::inotify_add_watch(watch_, folder.c_str(), events) < 0) {
            ::close(watch_);
            watch_ = -1;
        }
    }
    ~FolderWatch()
    {
        if (watch_ >= 0)
            ::close(watch_);
    }
    FolderWatch(const FolderWatch&) = delete;
    FolderWatch& operator=(const FolderWatch&) = delete;

    bool watching() const { return watch_ >= 0; }

    // The names the events happened to since the watch began, in order.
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
