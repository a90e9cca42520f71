// Request queues started one at a time, under the system cancel spin lock.

#include "Driver.h"

namespace {

PIRP IrpOfEntry(PKDEVICE_QUEUE_ENTRY Entry) { return CONTAINING_RECORD(Entry, IRP, Tail.Overlay.DeviceQueueEntry); }

void CallStartIo(IRP_QUEUE* Queue, PIRP Irp)
{
    KIRQL irql;
    KeRaiseIrql(DISPATCH_LEVEL, &irql);
    Queue->DeviceObject->DriverObject->DriverStartIo(Queue->DeviceObject, Irp);
    KeLowerIrql(irql);
}

// The next waiting request, taken out of the queue; none when it is empty (the
// queue is then idle). Called with the cancel spin lock held.
PIRP TakeNext(IRP_QUEUE* Queue)
{
    PKDEVICE_QUEUE_ENTRY entry = KeRemoveDeviceQueue(&Queue->Waiting);
    return entry != nullptr ? IrpOfEntry(entry) : nullptr;
}

// Hands the request to the start routine, and then the next one each time the one
// started has ended by the time its start returns, in a loop rather than from
// inside its completion. Each is handed over without its cancel routine, under
// the lock: from then on only the start path completes it. Entered with the cancel
// spin lock held; returns with it released.
void RunStarts(IRP_QUEUE* Queue, PIRP Irp, KIRQL Irql)
{
    while (Irp != nullptr) {
        IoSetCancelRoutine(Irp, nullptr);
        Queue->CurrentIrp = Irp;
        Queue->Starting = TRUE;
        Queue->StartNext = FALSE;
        IoReleaseCancelSpinLock(Irql);
        CallStartIo(Queue, Irp);
        IoAcquireCancelSpinLock(&Irql);
        Queue->Starting = FALSE;
        Irp = Queue->StartNext ? TakeNext(Queue) : nullptr;
    }
    IoReleaseCancelSpinLock(Irql);
}

// Calls the cancel routine taken out of a request; entered with the cancel spin
// lock held, which the routine releases; returns with it held again.
void CallCancelRoutine(PIRP Irp, PDRIVER_CANCEL Routine, KIRQL* Irql)
{
    Irp->CancelIrql = *Irql;
    Routine(IoGetCurrentIrpStackLocation(Irp)->DeviceObject, Irp);
    IoAcquireCancelSpinLock(Irql);
}

}  // namespace

void InitializeQueue(PDEVICE_OBJECT DeviceObject, IRP_QUEUE* Queue)
{
    KeInitializeDeviceQueue(&Queue->Waiting);
    Queue->DeviceObject = DeviceObject;
    Queue->CurrentIrp = nullptr;
    Queue->Starting = FALSE;
    Queue->StartNext = FALSE;
}

void StartPacket(IRP_QUEUE* Queue, PIRP Irp, PDRIVER_CANCEL CancelRoutine)
{
    Irp->IoStatus.Status = STATUS_PENDING;
    IoMarkIrpPending(Irp);
    Irp->Tail.Overlay.DriverContext[0] = Queue;
    KIRQL irql;
    IoAcquireCancelSpinLock(&irql);
    if (CancelIfCleanedUp(Irp) || Irp->Cancel.load()) {
        Irp->CancelIrql = irql;
        CancelRoutine(IoGetCurrentIrpStackLocation(Irp)->DeviceObject, Irp);
        return;
    }
    if (!KeInsertDeviceQueue(&Queue->Waiting, &Irp->Tail.Overlay.DeviceQueueEntry)) {
        RunStarts(Queue, Irp, irql);
        return;
    }
    IoSetCancelRoutine(Irp, CancelRoutine);
    IoReleaseCancelSpinLock(irql);
}

void StartNextPacket(IRP_QUEUE* Queue)
{
    KIRQL irql;
    IoAcquireCancelSpinLock(&irql);
    Queue->CurrentIrp = nullptr;
    if (Queue->Starting) {
        Queue->StartNext = TRUE;
        IoReleaseCancelSpinLock(irql);
        return;
    }
    RunStarts(Queue, TakeNext(Queue), irql);
}

void StartNextAndComplete(IRP_QUEUE* Queue, PIRP Irp, NTSTATUS Status)
{
    StartNextPacket(Queue);
    CompleteRequest(ExtensionOf(Queue->DeviceObject), Irp, Status);
}

// Only a waiting request has this routine: the queue takes it away from the one it
// starts.
void QueuedIrpCancel(PDEVICE_OBJECT, PIRP Irp)
{
    IRP_QUEUE* queue = QueueOf(Irp);
    Irp->IoStatus.Information = 0;
    KeRemoveEntryDeviceQueue(&queue->Waiting, &Irp->Tail.Overlay.DeviceQueueEntry);
    IoReleaseCancelSpinLock(Irp->CancelIrql);
    CompleteRequest(ExtensionOf(queue->DeviceObject), Irp, STATUS_CANCELLED);
}

void CancelQueuedRequests(IRP_QUEUE* Queue, PFILE_OBJECT FileObject)
{
    LIST_ENTRY cancelled;
    InitializeListHead(&cancelled);
    KIRQL irql;
    IoAcquireCancelSpinLock(&irql);

    // Take every waiting request out; those of other file objects go back in order.
    LIST_ENTRY keep;
    InitializeListHead(&keep);
    while (!IsListEmpty(&Queue->Waiting.DeviceListHead)) {
        PKDEVICE_QUEUE_ENTRY entry =
            CONTAINING_RECORD(RemoveHeadList(&Queue->Waiting.DeviceListHead), KDEVICE_QUEUE_ENTRY, DeviceListEntry);
        entry->Inserted = FALSE;
        PIRP irp = IrpOfEntry(entry);
        if (FileObject == nullptr || IoGetCurrentIrpStackLocation(irp)->FileObject == FileObject)
            InsertTailList(&cancelled, &irp->Tail.Overlay.ListEntry);
        else
            InsertTailList(&keep, &entry->DeviceListEntry);
    }
    while (!IsListEmpty(&keep)) {
        PKDEVICE_QUEUE_ENTRY entry = CONTAINING_RECORD(RemoveHeadList(&keep), KDEVICE_QUEUE_ENTRY, DeviceListEntry);
        InsertTailList(&Queue->Waiting.DeviceListHead, &entry->DeviceListEntry);
        entry->Inserted = TRUE;
    }

    // Every request set aside loses its cancel routine while the lock is still held,
    // before any routine runs (each run lets the lock go): a cancel arriving
    // meanwhile finds nothing to call and cannot complete a request still linked
    // here. The routine taken out is kept in the request's driver context.
    for (PLIST_ENTRY entry = cancelled.Flink; entry != &cancelled; entry = entry->Flink) {
        PIRP irp = CONTAINING_RECORD(entry, IRP, Tail.Overlay.ListEntry);
        irp->Cancel.store(TRUE);
        irp->Tail.Overlay.DriverContext[2] = reinterpret_cast<PVOID>(IoSetCancelRoutine(irp, nullptr));
    }

    // The request started belongs to its start path: it is only marked, and what
    // the bus holds of it is cancelled (the routine there is the bus's). Its own
    // stack location may be below the current one by now: its file object is the
    // one it was issued on.
    PIRP current = Queue->CurrentIrp;
    if (current != nullptr && (FileObject == nullptr || current->Tail.Overlay.OriginalFileObject == FileObject))
        CancelStartedRequest(current, &irql);

    while (!IsListEmpty(&cancelled)) {
        PIRP irp = CONTAINING_RECORD(RemoveHeadList(&cancelled), IRP, Tail.Overlay.ListEntry);
        if (auto routine = reinterpret_cast<PDRIVER_CANCEL>(irp->Tail.Overlay.DriverContext[2]))
            CallCancelRoutine(irp, routine, &irql);
    }
    IoReleaseCancelSpinLock(irql);
}

namespace {
// What FsContext2 holds once the handle of a file object is cleaned up.
PVOID const kCleanedUp = reinterpret_cast<PVOID>(static_cast<ULONG_PTR>(1));
}  // namespace

void MarkCleanedUp(PFILE_OBJECT FileObject)
{
    FileObject->FsContext2 = kCleanedUp;
}

bool CancelIfCleanedUp(PIRP Irp)
{
    PFILE_OBJECT file = Irp->Tail.Overlay.OriginalFileObject;
    if (file == nullptr || file->FsContext2 != kCleanedUp)
        return false;
    Irp->Cancel.store(TRUE);
    return true;
}

void CancelStartedRequest(PIRP Irp, KIRQL* Irql)
{
    Irp->Cancel.store(TRUE);
    if (PDRIVER_CANCEL routine = IoSetCancelRoutine(Irp, nullptr))
        CallCancelRoutine(Irp, routine, Irql);
}

void AbortAllQueues(PDEVICE_OBJECT DeviceObject)
{
    PDEVICE_EXTENSION extension = ExtensionOf(DeviceObject);
    CancelQueuedRequests(&extension->MainQueue, nullptr);
    CancelQueuedRequests(&extension->IsochReadQueue, nullptr);
    CancelQueuedRequests(&extension->IsochWriteQueue, nullptr);
}
