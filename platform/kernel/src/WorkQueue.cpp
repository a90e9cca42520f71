// The system worker thread: work items and the kernel's own deferred work run
// here, one at a time, at PASSIVE_LEVEL.

#include "Internal.h"
#include "kernel/Verifier.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace {

struct WorkQueue {
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<std::function<void()>> items;
    bool running = false;
    bool busy = false;
    bool stopping = false;
    std::thread thread;
};

WorkQueue& queue()
{
    static WorkQueue q;
    return q;
}

void workerLoop()
{
    auto& q = queue();
    std::unique_lock lock(q.mutex);
    for (;;) {
        q.changed.wait(lock, [&] { return q.stopping || !q.items.empty(); });
        if (q.items.empty())
            return;
        auto work = std::move(q.items.front());
        q.items.pop_front();
        q.busy = true;
        lock.unlock();
        work();
        if (KeGetCurrentIrql() != PASSIVE_LEVEL)
            kernel::Verifier::report("a work item returned above PASSIVE_LEVEL");
        lock.lock();
        q.busy = false;
        q.changed.notify_all();
    }
}

}  // namespace

struct IO_WORKITEM {
    PDEVICE_OBJECT Device;
};

namespace kernel::detail {

void startWorkQueue()
{
    auto& q = queue();
    std::lock_guard lock(q.mutex);
    if (q.running)
        return;
    q.stopping = false;
    q.running = true;
    q.thread = std::thread(workerLoop);
}

void stopWorkQueue()
{
    auto& q = queue();
    {
        std::lock_guard lock(q.mutex);
        if (!q.running)
            return;
        q.stopping = true;
    }
    q.changed.notify_all();
    q.thread.join();
    std::lock_guard lock(q.mutex);
    q.running = false;
}

void queueWork(std::function<void()> work)
{
    auto& q = queue();
    {
        std::lock_guard lock(q.mutex);
        if (!q.running) {
            kernel::Verifier::report("work queued while the system worker thread is not running");
            return;
        }
        q.items.push_back(std::move(work));
    }
    q.changed.notify_all();
}

void drainWorkQueue()
{
    auto& q = queue();
    std::unique_lock lock(q.mutex);
    q.changed.wait(lock, [&] { return !q.running || (q.items.empty() && !q.busy); });
}

}  // namespace kernel::detail

PIO_WORKITEM IoAllocateWorkItem(PDEVICE_OBJECT device) { return new IO_WORKITEM{device}; }

void IoFreeWorkItem(PIO_WORKITEM item) { delete item; }

void IoQueueWorkItem(PIO_WORKITEM item, PIO_WORKITEM_ROUTINE routine, WORK_QUEUE_TYPE, PVOID context)
{
    PDEVICE_OBJECT device = item->Device;
    kernel::detail::queueWork([device, routine, context] { routine(device, context); });
}
