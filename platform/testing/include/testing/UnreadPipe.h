#pragma once
// A program that holds a named pipe open for reading and never reads it, for
// tests of writers that must not wait on one. It fills the pipe first, so a
// writer that opens it finds no room and would wait in write() for ever. So
// that such a writer shows as a failure instead of holding the test up, the
// pipe is emptied, and kept empty, once `bound` has passed; released() tells
// whether that came. bytesReceived() tells what writers put in besides the
// filling.

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>

namespace testing_support {

class UnreadPipe {
public:
    explicit UnreadPipe(const std::filesystem::path& pipe, std::chrono::seconds bound = std::chrono::seconds(10))
        : reading_(::open(pipe.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)),
          holding_(::open(pipe.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC))
    {
        if (reading_ >= 0 && holding_ >= 0 && fill())
            thread_ = std::thread([this, bound] { release(bound); });
    }
    ~UnreadPipe()
    {
        bytesReceived();
        if (reading_ >= 0)
            ::close(reading_);
    }
    UnreadPipe(const UnreadPipe&) = delete;
    UnreadPipe& operator=(const UnreadPipe&) = delete;

    // Whether the pipe is held open, full.
    bool held() const { return thread_.joinable(); }

    // Whether a writer was still waiting once the bound had passed: the pipe
    // was emptied for it. Asked once the writer has returned.
    bool released() const
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        return released_;
    }

    // The bytes other writers put into the pipe, once every one has closed it.
    // Ends the hold.
    std::size_t bytesReceived()
    {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            stop_ = true;
        }
        stopped_.notify_all();
        if (thread_.joinable())
            thread_.join();
        if (holding_ >= 0) {
            ::close(holding_);
            holding_ = -1;
            if (reading_ >= 0)
                drain(true);
        }
        return taken_ > filled_ ? taken_ - filled_ : 0;
    }

private:
    // Writes into the pipe until it has no room left for a single byte.
    bool fill()
    {
        const std::string block(4096, 'f');
        for (std::size_t size : {block.size(), std::size_t(1)}) {
            ssize_t n = 0;
            while ((n = ::write(holding_, block.data(), size)) > 0)
                filled_ += static_cast<std::size_t>(n);
            if (errno != EAGAIN)
                return false;
        }
        return filled_ > 0;
    }

    void release(std::chrono::seconds bound)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        if (stopped_.wait_for(lock, bound, [this] { return stop_; }))
            return;
        released_ = true;
        while (!stop_) {
            lock.unlock();
            drain(false);
            lock.lock();
            stopped_.wait_for(lock, std::chrono::milliseconds(20), [this] { return stop_; });
        }
    }

    // Reads what the pipe holds; `toTheEnd`: until no writer has it open.
    void drain(bool toTheEnd)
    {
        char buffer[65536];
        for (;;) {
            if (toTheEnd) {
                pollfd ready{reading_, POLLIN, 0};
                if (::poll(&ready, 1, -1) < 0 && errno != EINTR)
                    return;
            }
            const ssize_t n = ::read(reading_, buffer, sizeof buffer);
            if (n == 0)
                return;   // no writer left
            if (n > 0)
                taken_ += static_cast<std::size_t>(n);
            else if (errno == EAGAIN && !toTheEnd)
                return;
            else if (errno != EAGAIN && errno != EINTR)
                return;
        }
    }

    int reading_;
    int holding_;
    std::size_t filled_ = 0;
    std::size_t taken_ = 0;   // by the releasing thread, then, once it has ended, by bytesReceived()
    mutable std::mutex mutex_;
    std::condition_variable stopped_;
    bool stop_ = false;
    bool released_ = false;
    std::thread thread_;
};

}  // namespace testing_support
