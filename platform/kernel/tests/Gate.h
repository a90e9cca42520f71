#pragma once
// A gate for test devices.

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace kernel_test {

// A gate a device's answer waits at while it is closed, so that a test can act
// while the bus (or the driver's start) is inside the device.
class Gate {
public:
    explicit Gate(bool open = true) : open_(open) {}

    void close()
    {
        std::lock_guard lock(mutex_);
        open_ = false;
    }
    void open()
    {
        {
            std::lock_guard lock(mutex_);
            open_ = true;
        }
        changed_.notify_all();
    }
    // Waits until an answer is held at the gate.
    bool waitUntilHeld()
    {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(5), [&] { return held_; });
    }
    // Called by the device: waits while the gate is closed.
    void pass()
    {
        std::unique_lock lock(mutex_);
        held_ = true;
        changed_.notify_all();
        changed_.wait(lock, [&] { return open_; });
        held_ = false;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool open_;
    bool held_ = false;
};

}  // namespace kernel_test
