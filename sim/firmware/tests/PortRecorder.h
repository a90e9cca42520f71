#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "sim/FunctionModel.h"

namespace sim::test {

// Stands in for the USB device: keeps everything the instrument sends, per IN
// pipe, and the re-enumerations it asks for.
class PortRecorder : public FunctionModel::Port {
public:
    void send(int inEndpoint, std::string_view bytes) override
    {
        {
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

// The records of a stream, cut at CR LF, the way the PC reads them.
inline std::vector<std::string> recordsOf(const std::string& stream)
{
    std::vector<std::string> records;
    size_t start = 0;
    for (size_t cr = stream.find('\r'); cr != std::string::npos && cr + 1 < stream.size();
         cr = stream.find('\r', start)) {
        records.push_back(stream.substr(start, cr + 2 - start));
        start = cr + 2;
    }
    return records;
}

// The number field at a 1-based position, read as the PC reads it.
inline double field(const std::string& record, size_t position)
{
    std::string text = record.substr(position - 1, 13);
    return std::strtod(text.c_str(), nullptr);
}

inline double i5(const std::string& record)
{
    return std::strtod(record.substr(60, 5).c_str(), nullptr);
}

inline std::string textOf(const std::string& record)
{
    std::string t = record.substr(4, 61);
    size_t first = t.find_first_not_of(' ');
    return first == std::string::npos ? std::string() : t.substr(first, t.find_last_not_of(' ') - first + 1);
}

}  // namespace sim::test
