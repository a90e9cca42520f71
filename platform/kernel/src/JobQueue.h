#pragma once
// Jobs run at PASSIVE_LEVEL on threads of a queue's own, taken in the order queued.
// A queue of one thread runs them one at a time; with more, one more thread starts
// whenever more jobs wait than threads are free (up to the most given), so that a
// job may wait for a job queued after it.

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kernel::detail {

class JobQueue {
public:
    // `what` names a job in the verifier's report of one that returns above
    // PASSIVE_LEVEL ("a work item").
    JobQueue(std::string what, int maxThreads) : what_(std::move(what)), maxThreads_(maxThreads) {}

    void start();
    // Runs the jobs still queued, then joins the threads.
    void stop();
    // False when the queue is not running (the job is dropped).
    bool post(std::function<void()> job);
    // Waits until no job waits or runs.
    void drain();
    bool onQueueThread() const;

private:
    void loop();
    void addThreadIfAllBusy();  // called with the lock held

    const std::string what_;
    const int maxThreads_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::function<void()>> jobs_;
    std::vector<std::thread> threads_;
    std::vector<std::thread::id> ids_;
    int busy_ = 0;
    bool running_ = false;
    bool stopping_ = false;
};

}  // namespace kernel::detail
