// The system worker threads: work items and the kernel's own deferred work run
// here at PASSIVE_LEVEL, in the order queued. One thread serves while it keeps up;
// when every thread is busy (a work item waiting for something that needs another
// work item, for example) one more is started, up to a few.

#include "Internal.h"
#include "JobQueue.h"
#include "kernel/Verifier.h"

#include <new>

namespace {

kernel::detail::JobQueue& queue()
{
    static kernel::detail::JobQueue q("a work item", 8);
    return q;
}

}  // namespace

struct IO_WORKITEM {
    PDEVICE_OBJECT Device;
};

namespace kernel::detail {

void startWorkQueue() { queue().start(); }
void stopWorkQueue() { queue().stop(); }

void queueWork(std::function<void()> work)
{
    if (!queue().post(std::move(work)))
        kernel::Verifier::report("work queued while the system worker threads are not running");
}

void drainWorkQueue() { queue().drain(); }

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
