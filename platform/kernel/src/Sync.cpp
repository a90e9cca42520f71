// IRQL per thread, interlocked operations, spin locks, events and device queues.

#include "Internal.h"
#include "kernel/Verifier.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

// Emulates kernel synchronisation in user mode. IRQL is a per-thread variable that the raise and
// lower calls move and check. Interlocked calls map to GCC atomic builtins with sequential
// consistency. A spin lock is an atomic owner word, spun on with yield after the IRQL is raised to
// DISPATCH_LEVEL. Events keep their signal state under one process-wide dispatcher mutex, and each
// KeSetEvent wakes every waiter on one shared condition variable; each waiter then re-checks its
// own event. Device queues are a busy flag and an intrusive list with no lock, and the file ends
// with UNICODE_STRING helpers. The IRQL variable starts at PASSIVE_LEVEL in every thread, and
// changing it on one thread never affects another.
thread_local KIRQL currentIrql = PASSIVE_LEVEL;

// The dispatcher lock: every event's state changes under it.
std::mutex& dispatcherMutex()
{
    static std::mutex m;
    return m;
}
std::condition_variable& dispatcherChanged()
{
    static std::condition_variable cv;
    return cv;
}

}  // namespace

KIRQL KeGetCurrentIrql() { return currentIrql; }

void KeRaiseIrql(KIRQL newIrql, KIRQL* oldIrql)
{
    // The raise is reported but still applied, so the caller's later KeLowerIrql still pairs with
    // it.
    if (newIrql < currentIrql)
        kernel::Verifier::report("KeRaiseIrql to a lower IRQL");
    *oldIrql = currentIrql;
    currentIrql = newIrql;
}

void KeLowerIrql(KIRQL newIrql)
{
    if (newIrql > currentIrql)
        kernel::Verifier::report("KeLowerIrql to a higher IRQL");
    currentIrql = newIrql;
}

// Increment and Decrement return the new value; Exchange and ExchangeAdd return the old one.
LONG InterlockedIncrement(volatile LONG* t) { return __atomic_add_fetch(t, 1, __ATOMIC_SEQ_CST); }
LONG InterlockedDecrement(volatile LONG* t) { return __atomic_sub_fetch(t, 1, __ATOMIC_SEQ_CST); }
LONG InterlockedExchange(volatile LONG* t, LONG v) { return __atomic_exchange_n(t, v, __ATOMIC_SEQ_CST); }
LONG InterlockedExchangeAdd(volatile LONG* t, LONG v) { return __atomic_fetch_add(t, v, __ATOMIC_SEQ_CST); }
// On failure the builtin writes the value it found into comparand; on success comparand already
// equals that value. Returning comparand therefore always gives the old value.
LONG InterlockedCompareExchange(volatile LONG* t, LONG exchange, LONG comparand)
{
    __atomic_compare_exchange_n(t, &comparand, exchange, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
    return comparand;
}
PVOID InterlockedExchangePointer(PVOID volatile* t, PVOID v) { return __atomic_exchange_n(t, v, __ATOMIC_SEQ_CST); }
PVOID InterlockedCompareExchangePointer(PVOID volatile* t, PVOID exchange, PVOID comparand)
{
    __atomic_compare_exchange_n(t, &comparand, exchange, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
    return comparand;
}

// 0 means free and 1 means held. No owner thread is recorded, so any thread can release the lock.
void KeInitializeSpinLock(PKSPIN_LOCK lock) { lock->Owner.store(0, std::memory_order_release); }

void KeAcquireSpinLock(PKSPIN_LOCK lock, KIRQL* oldIrql)
{
    // The IRQL is raised before spinning, and oldIrql receives the level to pass back to
    // KeReleaseSpinLock.
    KeRaiseIrql(DISPATCH_LEVEL, oldIrql);
    while (lock->Owner.exchange(1, std::memory_order_acquire) != 0)
        std::this_thread::yield();
}

void KeReleaseSpinLock(PKSPIN_LOCK lock, KIRQL newIrql)
{
    // The lock is freed before the IRQL is lowered. Releasing a lock that is not held is reported,
    // and the lock stays at 0.
    if (lock->Owner.exchange(0, std::memory_order_release) == 0)
        kernel::Verifier::report("KeReleaseSpinLock on a lock that is not held");
    KeLowerIrql(newIrql);
}

void KeInitializeEvent(PKEVENT event, EVENT_TYPE type, BOOLEAN state)
{
    std::lock_guard lock(dispatcherMutex());
    event->Type = type;
    // Any nonzero initial state is stored as 1.
    event->SignalState = state ? 1 : 0;
}

LONG KeSetEvent(PKEVENT event, LONG, BOOLEAN)
{
    LONG previous;
    {
        std::lock_guard lock(dispatcherMutex());
        previous = event->SignalState;
        event->SignalState = 1;
    }
    // The notify runs after the mutex is released and wakes the waiters of every event; each
    // waiter re-checks only its own event.
    dispatcherChanged().notify_all();
    return previous;
}

// Clearing never satisfies a wait, so neither this nor KeResetEvent notifies anyone.
void KeClearEvent(PKEVENT event)
{
    std::lock_guard lock(dispatcherMutex());
    event->SignalState = 0;
}

LONG KeResetEvent(PKEVENT event)
{
    std::lock_guard lock(dispatcherMutex());
    const LONG previous = event->SignalState;
    event->SignalState = 0;
    return previous;
}

LONG KeReadStateEvent(PKEVENT event)
{
    std::lock_guard lock(dispatcherMutex());
    return event->SignalState;
}

NTSTATUS KeWaitForSingleObject(PVOID object, KWAIT_REASON, KPROCESSOR_MODE, BOOLEAN, PLARGE_INTEGER timeout)
{
    auto* event = static_cast<PKEVENT>(object);
    // A zero timeout is a poll, and a poll is allowed above PASSIVE_LEVEL without a report.
    const bool poll = timeout != nullptr && timeout->QuadPart == 0;
    if (!poll && currentIrql > PASSIVE_LEVEL)
        kernel::Verifier::report("KeWaitForSingleObject above PASSIVE_LEVEL");

    std::unique_lock lock(dispatcherMutex());
    // The object is always read as a KEVENT.
    auto signalled = [&] { return event->SignalState != 0; };
    bool ok;
    if (timeout == nullptr) {
        dispatcherChanged().wait(lock, signalled);
        ok = true;
    } else if (timeout->QuadPart < 0) {
        // A negative value is relative and in 100 ns units. Example: -10,000,000 waits up to one
        // second.
        const auto span = std::chrono::nanoseconds(-timeout->QuadPart * 100);
        // wait_for returns the predicate's value, so an event that is signalled exactly at the
        // deadline still counts as success.
        ok = dispatcherChanged().wait_for(lock, span, signalled);
    } else {
        // An absolute time: this kernel has no system time base; treat it as relative.
        ok = dispatcherChanged().wait_for(lock, std::chrono::nanoseconds(timeout->QuadPart * 100), signalled);
    }
    if (!ok)
        return STATUS_TIMEOUT;
    // The reset happens under the mutex, so when several waiters of a synchronisation event wake,
    // only the first one returns; the others see 0 and keep waiting. Notification events stay
    // signalled.
    if (event->Type == SynchronizationEvent)
        event->SignalState = 0;
    return STATUS_SUCCESS;
}

void KeInitializeDeviceQueue(PKDEVICE_QUEUE queue)
{
    InitializeListHead(&queue->DeviceListHead);
    queue->Busy = FALSE;
}

// No lock is taken, so calls on one queue must not overlap.
BOOLEAN KeInsertDeviceQueue(PKDEVICE_QUEUE queue, PKDEVICE_QUEUE_ENTRY entry)
{
    // An idle queue becomes busy and the entry is not listed. FALSE tells the caller to start the
    // work itself.
    if (!queue->Busy) {
        queue->Busy = TRUE;
        entry->Inserted = FALSE;
        return FALSE;
    }
    InsertTailList(&queue->DeviceListHead, &entry->DeviceListEntry);
    entry->Inserted = TRUE;
    return TRUE;
}

PKDEVICE_QUEUE_ENTRY KeRemoveDeviceQueue(PKDEVICE_QUEUE queue)
{
    // When the list is empty, the queue goes idle, so the next insert returns FALSE again.
    if (IsListEmpty(&queue->DeviceListHead)) {
        queue->Busy = FALSE;
        return nullptr;
    }
    auto* entry = CONTAINING_RECORD(RemoveHeadList(&queue->DeviceListHead), KDEVICE_QUEUE_ENTRY, DeviceListEntry);
    entry->Inserted = FALSE;
    return entry;
}

BOOLEAN KeRemoveEntryDeviceQueue(PKDEVICE_QUEUE, PKDEVICE_QUEUE_ENTRY entry)
{
    // The Inserted flag keeps an entry that is not on the list from being unlinked, and FALSE is
    // returned in that case.
    if (!entry->Inserted)
        return FALSE;
    RemoveEntryList(&entry->DeviceListEntry);
    entry->Inserted = FALSE;
    return TRUE;
}

void RtlInitUnicodeString(PUNICODE_STRING destination, const WCHAR* source)
{
    std::size_t n = 0;
    // Counts characters without the terminator, and the buffer is aliased, not copied. Example:
    // "ab" gives Length 4 and MaximumLength 6. A null source gives 0 and 0.
    if (source != nullptr)
        while (source[n] != 0)
            ++n;
    destination->Buffer = const_cast<WCHAR*>(source);
    destination->Length = static_cast<USHORT>(n * sizeof(WCHAR));
    destination->MaximumLength = static_cast<USHORT>(source ? (n + 1) * sizeof(WCHAR) : 0);
}

std::u16string kernel::detail::toU16(const UNICODE_STRING* s)
{
    if (s == nullptr || s->Buffer == nullptr)
        return {};
    // Length is in bytes, so it is divided by the character size; the buffer needs no terminator.
    return std::u16string(s->Buffer, s->Length / sizeof(WCHAR));
}
