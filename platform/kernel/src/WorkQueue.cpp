// The system worker threads: work items and the kernel's own deferred work run
// here at PASSIVE_LEVEL, in the order queued. One thread serves while it keeps up;
// when every thread is busy (a work item waiting for something that needs another
// work item, for example) one more is started, up to a few.

#include "Internal.h"
#include "kernel/Verifier.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

namespace {

constexpr int kMaxWorkers = 8;

struct WorkQueue {
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<std::function<void()>> items;
    bool running = false;
    int busy = 0;  // threads running an item
    bool stopping = false;
    std::vector<std::thread> threads;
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
        ++q.busy;
        lock.unlock();
        work();
        if (KeGetCurrentIrql() != PASSIVE_LEVEL)
            kernel::Verifier::report("a work item returned above PASSIVE_LEVEL");
        lock.lock();
        --q.busy;
        q.changed.notify_all();
    }
}

}  // namespace

struct IO_WORKITEM {
    PDEVICE_OBJECT Device;
};

namespace {

// Starts one more worker when more items wait than workers are free. Called with
// the lock held.
void addWorkerIfAllBusy(WorkQueue& q)
{
    const int threads = static_cast<int>(q.threads.size());
    if (!q.stopping && static_cast<int>(q.items.size()) > threads - q.busy && threads < kMaxWorkers)
        q.threads.emplace_back(workerLoop);
}

}  // namespace

namespace kernel::detail {

void startWorkQueue()
{
    auto& q = queue();
    std::lock_guard lock(q.mutex);
    if (q.running)
        return;
    q.stopping = false;
    q.running = true;
    q.threads.emplace_back(workerLoop);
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
    // No worker is added once stopping is set, so one swap takes them all.
    std::vector<std::thread> threads;
    {
        std::lock_guard lock(q.mutex);
        threads.swap(q.threads);
    }
    for (std::thread& thread : threads)
        thread.join();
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
        addWorkerIfAllBusy(q);
    }
    q.changed.notify_all();
}

void drainWorkQueue()
{
    auto& q = queue();
    std::unique_lock lock(q.mutex);
    q.changed.wait(lock, [&] { return !q.running || (q.items.empty() && q.busy == 0); });
}

}  // namespace kernel::detail

PIO_WORKITEM IoAllocateWorkItem(PDEVICE_OBJECT device)
{
    void* block = ExAllocatePoolWithTag(NonPagedPool, sizeof(IO_WORKITEM), kernel::kWorkItemTag);
    return block == nullptr ? nullptr : new (block) IO_WORKITEM{device};
}

void IoFreeWorkItem(PIO_WORKITEM item)
{
    if (item == nullptr)
        return;
    item->~IO_WORKITEM();
    ExFreePoolWithTag(item, kernel::kWorkItemTag);
}

void IoQueueWorkItem(PIO_WORKITEM item, PIO_WORKITEM_ROUTINE routine, WORK_QUEUE_TYPE, PVOID context)
{
    PDEVICE_OBJECT device = item->Device;
    kernel::detail::queueWork([device, routine, context] { routine(device, context); });
}
