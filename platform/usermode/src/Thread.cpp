/*
 * Runs a callable on a std::thread with a priority value that is kept per thread, and sets an
 * event once the body returns. Callers can poll or wait on that event with a timeout before
 * joining. Destroying or move-assigning a Thread joins whatever it held. A Thread that is neither
 * finished nor detached therefore blocks its owner there.
 */
#include "usermode/Thread.h"

namespace usermode {

namespace {
// Each thread starts at Normal, and a change made on one thread is never seen by another.
thread_local ThreadPriority t_priority = ThreadPriority::Normal;
}

bool setCurrentThreadPriority(ThreadPriority priority)
{
    t_priority = priority;
    return true;
}

ThreadPriority currentThreadPriority()
{
    return t_priority;
}

Thread::Thread(std::function<void()> body, ThreadPriority priority)
    : finished_(Event::Reset::Manual)
{
    // The priority is applied inside the lambda because the variable is thread_local. Setting it
    // on the creating thread would not reach the new one.
    thread_ = std::thread([body = std::move(body), priority, finished = finished_] {
        setCurrentThreadPriority(priority);
        body();
        finished.set();
    });
}

Thread::Thread(Thread&& other) noexcept
    : thread_(std::move(other.thread_)), finished_(std::move(other.finished_))
{
}

Thread& Thread::operator=(Thread&& other) noexcept
{
    if (this != &other) {
        // Joins the old thread first, because assigning to a std::thread that is still joinable
        // calls std::terminate.
        release();
        thread_ = std::move(other.thread_);
        finished_ = std::move(other.finished_);
    }
    return *this;
}

Thread::~Thread()
{
    release();
}

void Thread::release()
{
    if (thread_.joinable())
        thread_.join();
}

bool Thread::isRunning() const
{
    // Timeout(0) polls without blocking. A thread already joined, detached or never started
    // reports false whatever the event holds.
    return thread_.joinable() && !finished_.wait(Timeout(0));
}

std::thread::id Thread::id() const
{
    return thread_.get_id();
}

bool Thread::waitFinished(Timeout timeout)
{
    // A joined or detached thread counts as finished at once.
    if (!thread_.joinable())
        return true;
    // On a timeout the thread stays joinable, so the caller can wait again.
    if (!finished_.wait(timeout))
        return false;
    thread_.join();
    return true;
}

void Thread::detach()
{
    if (thread_.joinable())
        thread_.detach();
}

}  // namespace usermode
