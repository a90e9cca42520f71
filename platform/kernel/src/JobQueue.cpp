/*
 * Runs posted jobs on worker threads that share one mutex, one condition variable and one deque.
 * post appends a job and may start another thread; each thread's loop pops jobs in order and runs
 * them with the lock released; stop sets stopping_, wakes every thread and joins them. busy_
 * counts jobs being run, which lets drain and the thread-growth test tell waiting jobs from
 * running ones.
 */
#include "JobQueue.h"

#include "kernel/Verifier.h"
#include "kernel/Wdm.h"

#include <algorithm>

namespace kernel::detail {

void JobQueue::start()
{
    std::lock_guard lock(mutex_);
    if (running_)
        return;
    stopping_ = false;
    running_ = true;
    threads_.emplace_back([this] { loop(); });
    ids_.push_back(threads_.back().get_id());
}

void JobQueue::stop()
{
    std::vector<std::thread> threads;
    {
        std::lock_guard lock(mutex_);
        if (!running_)
            return;
        stopping_ = true;
        threads.swap(threads_);  // no thread is added once stopping is set
    }
    changed_.notify_all();
    for (std::thread& thread : threads)
        thread.join();
    std::lock_guard lock(mutex_);
    ids_.clear();
    running_ = false;
}

bool JobQueue::post(std::function<void()> job)
{
    {
        std::lock_guard lock(mutex_);
        if (!running_)
            return false;
        jobs_.push_back(std::move(job));
        addThreadIfAllBusy();
    }
    changed_.notify_all();
    return true;
}

void JobQueue::drain()
{
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return !running_ || (jobs_.empty() && busy_ == 0); });
}

bool JobQueue::onQueueThread() const
{
    std::lock_guard lock(mutex_);
    return std::find(ids_.begin(), ids_.end(), std::this_thread::get_id()) != ids_.end();
}

void JobQueue::addThreadIfAllBusy()
{
    const int threads = static_cast<int>(threads_.size());
    // Example: with 2 threads, 1 busy and 2 jobs queued, 2 > 2 - 1, so a third thread starts if
    // maxThreads_ is at least 3.
    if (!stopping_ && static_cast<int>(jobs_.size()) > threads - busy_ && threads < maxThreads_) {
        threads_.emplace_back([this] { loop(); });
        ids_.push_back(threads_.back().get_id());
    }
}

void JobQueue::loop()
{
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [&] { return stopping_ || !jobs_.empty(); });
        // The deque is empty here only when stopping_ is set, so a thread exits only once no job
        // is left.
        if (jobs_.empty())
            return;
        auto job = std::move(jobs_.front());
        jobs_.pop_front();
        ++busy_;
        // Unlocked while the job runs so that other threads can post, take jobs and add threads
        // meanwhile.
        lock.unlock();
        job();
        if (KeGetCurrentIrql() != PASSIVE_LEVEL)
            kernel::Verifier::report(what_ + " returned above PASSIVE_LEVEL");
        lock.lock();
        --busy_;
        // Wakes drain, whose condition reads busy_.
        changed_.notify_all();
    }
}

}  // namespace kernel::detail
