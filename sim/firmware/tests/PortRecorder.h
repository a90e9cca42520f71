#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "Gate.h"
#include "RecordFields.h"
#include "sim/FunctionModel.h"

namespace sim::test {

// Stands in for the USB device: keeps everything the instrument sends, per IN
// pipe, and the re-enumerations it asks for.
class PortRecorder : public FunctionModel::Port {
public:
    void send(int inEndpoint, std::string_view bytes) override
    {
        {
            sendGate.pass();
            std::lock_guard lock(mutex_);
            sent_[inEndpoint].append(bytes);
            sends_[inEndpoint].emplace_back(bytes);
            ++version_;
        }
        changed_.notify_all();
    }

    void reenumerate(int delayMs) override
    {
        {
            std::lock_guard lock(mutex_);
            reenumerations_.push_back(delayMs);
            ++version_;
        }
        changed_.notify_all();
    }

    std::string sent(int inEndpoint) const
    {
        std::lock_guard lock(mutex_);
        auto it = sent_.find(inEndpoint);
        return it == sent_.end() ? std::string() : it->second;
    }

    // Each send() call on its own, for texts that must arrive in one piece.
    std::vector<std::string> sends(int inEndpoint) const
    {
        std::lock_guard lock(mutex_);
        auto it = sends_.find(inEndpoint);
        return it == sends_.end() ? std::vector<std::string>() : it->second;
    }

    std::vector<int> reenumerations() const
    {
        std::lock_guard lock(mutex_);
        return reenumerations_;
    }

    // Closed, it holds the instrument's thread inside its next send: the
    // instrument reads nothing meanwhile, as a firmware busy elsewhere.
    kernel_test::Gate sendGate;

    void clear()
    {
        std::lock_guard lock(mutex_);
        sent_.clear();
        sends_.clear();
    }

    // Waits until the condition on the sent bytes holds (or the time is up).
    bool waitFor(const std::function<bool()>& condition,
                 std::chrono::milliseconds timeout = std::chrono::seconds(10))
    {
        auto deadline = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            long seen = version();
            if (condition()) {
                return true;
            }
            std::unique_lock lock(mutex_);
            if (!changed_.wait_until(lock, deadline, [&] { return version_ != seen; })) {
                lock.unlock();
                return condition();
            }
        }
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::map<int, std::string> sent_;
    std::map<int, std::vector<std::string>> sends_;
    std::vector<int> reenumerations_;
    long version_ = 0;

    long version() const
    {
        std::lock_guard lock(mutex_);
        return version_;
    }
};

}  // namespace sim::test
