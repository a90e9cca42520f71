#pragma once
// A program that reads a named pipe, for tests of what is written into one.

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <filesystem>
#include <thread>

namespace testing_support {

// A program that reads a pipe: it holds the pipe open for reading, and takes
// every byte written to it until bytesRead(). It holds a writing end as well
// while it waits, so that the pipe has no end before the writer under test
// has had its turn.
class PipeReader {
public:
    explicit PipeReader(const std::filesystem::path& pipe)
        : reading_(::open(pipe.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)),
          holding_(::open(pipe.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC))
    {
        if (reading_ >= 0 && holding_ >= 0)
            thread_ = std::thread([this] { take(); });
    }
    ~PipeReader()
    {
        bytesRead();
        if (reading_ >= 0)
            ::close(reading_);
    }
    PipeReader(const PipeReader&) = delete;
    PipeReader& operator=(const PipeReader&) = delete;

    bool reading() const { return thread_.joinable(); }

    // The bytes that came, once every writer has closed the pipe.
    std::size_t bytesRead()
    {
        if (holding_ >= 0)
            ::close(holding_);
        holding_ = -1;
        if (thread_.joinable())
            thread_.join();
        return bytes_;
    }

private:
    void take()
    {
        char buffer[65536];
        for (;;) {
            pollfd ready{reading_, POLLIN, 0};
            if (::poll(&ready, 1, -1) < 0 && errno != EINTR)
                return;
            const ssize_t n = ::read(reading_, buffer, sizeof buffer);
            if (n == 0)
                return;   // no writer left
            if (n > 0)
                bytes_ += static_cast<std::size_t>(n);
            else if (errno != EAGAIN && errno != EINTR)
                return;
        }
    }

    int reading_;
    int holding_;
    std::size_t bytes_ = 0;
    std::thread thread_;
};

}  // namespace testing_support
