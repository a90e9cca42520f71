#pragma once
// What waits unread on a connected socket, seen without reading it.

#include <chrono>
#include <cstddef>
#include <sys/ioctl.h>
#include <thread>

namespace devhost_test {

// Waits until at least `bytes` wait to be read on the socket, or the deadline
// passes; returns how many wait (0 when the socket cannot say).
inline std::size_t awaitBytesWaiting(int fd, std::size_t bytes, std::chrono::steady_clock::time_point deadline)
{
    for (;;) {
        int waiting = 0;
        if (::ioctl(fd, FIONREAD, &waiting) != 0)
            return 0;
        if (static_cast<std::size_t>(waiting) >= bytes || std::chrono::steady_clock::now() >= deadline)
            return static_cast<std::size_t>(waiting);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

}  // namespace devhost_test
