#pragma once
// A named pipe that no program writes to, for tests of readers that must not
// wait for a writer. A reader that waits for one would wait for ever; so that
// it shows as a failure instead of holding the test up, a writer comes once
// `bound` has passed and goes at once (and again while the pipe is there),
// which ends the wait with an empty pipe. released() tells whether a reader
// was found waiting.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>

namespace testing_support {

class PipeWithoutWriter {
public:
    explicit PipeWithoutWriter(std::filesystem::path path, std::chrono::seconds bound = std::chrono::seconds(10))
        : path_(std::move(path)), made_(::mkfifo(path_.c_str(), 0600) == 0)
    {
        if (made_)
            thread_ = std::thread([this, bound] { release(bound); });
    }
    ~PipeWithoutWriter()
    {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            stop_ = true;
        }
        stopped_.notify_all();
        if (thread_.joinable())
            thread_.join();
    }
    PipeWithoutWriter(const PipeWithoutWriter&) = delete;
    PipeWithoutWriter& operator=(const PipeWithoutWriter&) = delete;

    const std::filesystem::path& path() const { return path_; }
    bool made() const { return made_; }

    // Whether a reader was waiting for a writer once the bound had passed.
    bool released() const
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        return released_;
    }

private:
    void release(std::chrono::seconds bound)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        if (stopped_.wait_for(lock, bound, [this] { return stop_; }))
            return;
        while (!stop_) {
            // Opening the writing end without waiting succeeds only while a
            // reader has the pipe open: a reader waiting in open() or read().
            const int fd = ::open(path_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0) {
                released_ = true;
                ::close(fd);
            }
            stopped_.wait_for(lock, std::chrono::milliseconds(50), [this] { return stop_; });
        }
    }

    std::filesystem::path path_;
    bool made_;
    mutable std::mutex mutex_;
    std::condition_variable stopped_;
    bool stop_ = false;
    bool released_ = false;
    std::thread thread_;
};

}  // namespace testing_support
