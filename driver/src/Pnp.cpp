// Plug and Play states, request counting, held requests, cleanup and system control.

#include "Driver.h"

namespace {

// Runs when a held request is cancelled. It is entered with the cancel spin lock held, so it can
// unlink the request without racing TakeHeldRequest or CancelHeldRequests, which take the same two
// locks in the same order.
void HeldIrpCancel(PDEVICE_OBJECT DeviceObject, PIRP Irp)
{
    PDEVICE_EXTENSION extension = ExtensionOf(DeviceObject);
    Irp->IoStatus.Information = 0;
    KIRQL irql;
    KeAcquireSpinLock(&extension->HeldRequestsLock, &irql);
    RemoveEntryList(&Irp->Tail.Overlay.ListEntry);
    KeReleaseSpinLock(&extension->HeldRequestsLock, irql);
    // The cancel lock is released before completing, so the completion and the count release in
    // CompleteRequest do not run under a spin lock.
    IoReleaseCancelSpinLock(Irp->CancelIrql);
    CompleteRequest(extension, Irp, STATUS_CANCELLED);
}

// Returning STATUS_MORE_PROCESSING_REQUIRED keeps the request with this driver after lower drivers
// finish. The thread waiting in ForwardRequest then reads its status and completes it itself.
NTSTATUS SignalForwardDone(PDEVICE_OBJECT, PIRP, PVOID Context)
{
    KeSetEvent(static_cast<PKEVENT>(Context), 0, FALSE);
    return STATUS_MORE_PROCESSING_REQUIRED;
}

// Passes a request down without waiting and gives its count back.
NTSTATUS PassDown(PDEVICE_EXTENSION Extension, PIRP Irp)
{
    // Once forwarded without a completion routine the request belongs to lower drivers, so its
    // count is given back here rather than in CompleteRequest.
    const NTSTATUS status = ForwardRequest(Extension, Irp, false);
    DecrementIoCount(Extension);
    return status;
}

NTSTATUS PassDownWithSuccess(PDEVICE_EXTENSION Extension, PIRP Irp)
{
    Irp->IoStatus.Status = STATUS_SUCCESS;
    return PassDown(Extension, Irp);
}

// Runs OnStopDevice for a present device with power-down kept off meanwhile.
void StopPresentDevice(PDEVICE_EXTENSION Extension)
{
    // Power-down stays off while OnStopDevice runs, because PowerDownWhenIdle checks this flag.
    // For example, 1 becomes 0 during the stop and is set back to 1; a 0 stays 0.
    const bool wasAllowed = InterlockedExchange(&Extension->PowerDownAllowed, 0) == 1;
    OnStopDevice(Extension->DeviceObject, false);
    if (wasAllowed)
        InterlockedExchange(&Extension->PowerDownAllowed, 1);
}

void DeleteSymbolicLink(PDEVICE_EXTENSION Extension)
{
    // Surprise removal and remove both come here; a name with no buffer is skipped.
    if (Extension->SymbolicLinkName.Buffer == nullptr)
        return;
    IoDeleteSymbolicLink(&Extension->SymbolicLinkName);
    FreeUnicodeString(&Extension->SymbolicLinkName);
}

void ReplayWorkItem(PDEVICE_OBJECT, PVOID Context)
{
    auto* extension = static_cast<PDEVICE_EXTENSION>(Context);
    // The flag is cleared before the replay. A request held after this point is either still on
    // the list this replay empties, or is taken by a new work item that QueueHeldReplay may now
    // queue.
    InterlockedExchange(&extension->ReplayQueued, 0);
    ReplayHeldRequests(extension);
    // Gives back the count QueueHeldReplay took so the device could not be deleted before this
    // ran.
    DecrementIoCount(extension);
}

// Takes the first held request out with its cancel routine removed; none when
// nothing is held.
PIRP TakeHeldRequest(PDEVICE_EXTENSION Extension)
{
    KIRQL cancelIrql;
    // The lock order is cancel lock then held-list lock, the same as in CheckDeviceState and
    // CancelHeldRequests.
    IoAcquireCancelSpinLock(&cancelIrql);
    KIRQL heldIrql;
    KeAcquireSpinLock(&Extension->HeldRequestsLock, &heldIrql);
    PIRP irp = nullptr;
    if (!IsListEmpty(&Extension->HeldRequests))
        irp = CONTAINING_RECORD(RemoveHeadList(&Extension->HeldRequests), IRP, Tail.Overlay.ListEntry);
    KeReleaseSpinLock(&Extension->HeldRequestsLock, heldIrql);
    // Under the cancel lock a held request still has its cancel routine: a cancel
    // that took it would have unlinked the request before letting the lock go.
    if (irp != nullptr)
        IoSetCancelRoutine(irp, nullptr);
    IoReleaseCancelSpinLock(cancelIrql);
    return irp;
}

NTSTATUS HandleStartDevice(PDEVICE_EXTENSION Extension, PIRP Irp)
{
    // A started device is powered: nothing is held for power and no failed
    // power-up stands.
    InterlockedExchange(&Extension->DevicePower, PowerDeviceD0);
    InterlockedExchange(&Extension->HoldForPower, 0);
    InterlockedExchange(&Extension->PowerUpFailed, 0);
    // Lower drivers must finish their start before this driver configures the device, so the
    // request is forwarded and waited for.
    NTSTATUS status = ForwardRequest(Extension, Irp, true);
    if (NT_SUCCESS(status)) {
        InterlockedExchange(&Extension->NotStarted, 0);
        status = OnStartDevice(Extension->DeviceObject);
        if (NT_SUCCESS(status)) {
            InterlockedExchange(&Extension->PnpState, Started);
            // Held requests are replayed while the device is Started. Only then may
            // PowerDownWhenIdle put an idle device in D3.
            ReplayHeldRequests(Extension);
            PowerDownWhenIdle(Extension, PowerDeviceD3);
        } else {
            // A failed configuration puts the device back to not started; the failure status is
            // what completes the start request.
            InterlockedExchange(&Extension->NotStarted, 1);
            InterlockedExchange(&Extension->PnpState, StartFailed);
        }
    }
    return CompleteRequest(Extension, Irp, status);
}

NTSTATUS HandleQueryStop(PDEVICE_EXTENSION Extension, PIRP Irp)
{
    if (ReadLong(&Extension->PnpState) == Stopped)
        return PassDownWithSuccess(Extension, Irp);
    // An open handle refuses the stop. Otherwise StopPending makes CheckDeviceState hold new
    // requests until a stop or a cancel-stop.
    if (ReadLong(&Extension->OpenCount) > 0)
        return CompleteRequest(Extension, Irp, STATUS_UNSUCCESSFUL);
    InterlockedExchange(&Extension->PnpState, StopPending);
    return PassDownWithSuccess(Extension, Irp);
}

NTSTATUS HandleStop(PDEVICE_EXTENSION Extension, PIRP Irp)
{
    // NotStarted is set first, so PowerUpForOpen returns at once while the device is being
    // stopped.
    InterlockedExchange(&Extension->NotStarted, 1);
    StopPresentDevice(Extension);
    InterlockedExchange(&Extension->PnpState, Stopped);
    return PassDownWithSuccess(Extension, Irp);
}

NTSTATUS HandleCancelStop(PDEVICE_EXTENSION Extension, PIRP Irp)
{
    ForwardRequest(Extension, Irp, true);
    // Only StopPending goes back to Started; a device that already got its stop stays Stopped and
    // keeps holding requests.
    if (ReadLong(&Extension->NotStarted) == 0 &&
        InterlockedCompareExchange(&Extension->PnpState, Started, StopPending) == StopPending)
        ReplayHeldRequests(Extension);
    return CompleteRequest(Extension, Irp, STATUS_SUCCESS);
}

NTSTATUS HandleQueryRemove(PDEVICE_EXTENSION Extension, PIRP Irp)
{
    if (ReadLong(&Extension->OpenCount) > 0)
        return CompleteRequest(Extension, Irp, STATUS_UNSUCCESSFUL);
    const LONG before = InterlockedExchange(&Extension->PnpState, RemovePending);
    // A repeated query leaves the saved state alone. For example, Started then RemovePending saves
    // Started; a second query sees RemovePending and keeps Started.
    if (before != RemovePending)
        InterlockedExchange(&Extension->PreviousPnpState, before);
    return PassDownWithSuccess(Extension, Irp);
}

NTSTATUS HandleCancelRemove(PDEVICE_EXTENSION Extension, PIRP Irp)
{
    ForwardRequest(Extension, Irp, true);
    // A device the query left remove-pending goes back to the state it had (a
    // stopped device stays stopped and keeps holding); a refused query left the
    // state as it was.
    const LONG before = ReadLong(&Extension->PreviousPnpState);
    if (InterlockedCompareExchange(&Extension->PnpState, before, RemovePending) == RemovePending)
        ReplayHeldRequests(Extension);
    return CompleteRequest(Extension, Irp, STATUS_SUCCESS);
}

NTSTATUS HandleSurpriseRemoval(PDEVICE_EXTENSION Extension, PIRP Irp)
{
    // The state is set before the replay, so replayed requests are dispatched again while the
    // device is already marked removed.
    InterlockedExchange(&Extension->PnpState, SurpriseRemoved);
    ReplayHeldRequests(Extension);
    AbortAllQueues(Extension->DeviceObject);
    DeleteSymbolicLink(Extension);
    OnStopDevice(Extension->DeviceObject, true);
    return PassDownWithSuccess(Extension, Irp);
}

NTSTATUS HandleRemove(PDEVICE_EXTENSION Extension, PIRP Irp)
{
    const LONG oldState = InterlockedExchange(&Extension->PnpState, Removed);
    // A remove that no query-remove preceded, such as one after a surprise removal, is unexpected,
    // and the stop below is skipped.
    Extension->UnexpectedRemove = oldState != RemovePending ? 1 : 0;
    ReplayHeldRequests(Extension);
    AbortAllQueues(Extension->DeviceObject);
    // Gives back the count this remove request took in CheckDeviceState, so the count can drop to
    // 1 once other requests finish.
    DecrementIoCount(Extension);
    InterlockedExchange(&Extension->NotStarted, 1);
    DeleteSymbolicLink(Extension);
    Irp->IoStatus.Status = STATUS_SUCCESS;

    // Count 1 means only requests counted elsewhere are gone. The event is set when
    // DecrementIoCount reaches 1 and cleared when IncrementIoCount reaches 2, so waiting is needed
    // only above 1.
    if (ReadLong(&Extension->IoCount) != 1)
        KeWaitForSingleObject(&Extension->IdleEvent, Executive, KernelMode, FALSE, nullptr);
    // The request that made the device idle may still be inside DecrementIoCount:
    // taking its lock once waits for it to leave before the device is deleted.
    KIRQL irql;
    KeAcquireSpinLock(&Extension->IoCountLock, &irql);
    KeReleaseSpinLock(&Extension->IoCountLock, irql);
    // After a surprise removal OnStopDevice already ran, so only a planned removal stops the
    // device here.
    if (!Extension->UnexpectedRemove)
        StopPresentDevice(Extension);
    POWER_STATE state;
    state.DeviceState = PowerDeviceD3;
    PoSetPowerState(Extension->DeviceObject, DevicePowerState, state);
    // The request is forwarded and its status saved before DeleteDevice, so nothing from the
    // extension is read after deletion.
    const NTSTATUS status = ForwardRequest(Extension, Irp, false);
    DeleteDevice(Extension->DeviceObject);
    return status;
}

NTSTATUS HandleQueryCapabilities(PDEVICE_EXTENSION Extension, PIRP Irp)
{
    PDEVICE_CAPABILITIES capabilities = IoGetCurrentIrpStackLocation(Irp)->Parameters.DeviceCapabilities.Capabilities;
    // Without the option, or with no usable capabilities block, the request just passes down.
    if (!Extension->SurpriseRemovalOk || capabilities == nullptr || capabilities->Version < 1)
        return PassDown(Extension, Irp);
    // Lower drivers fill the capabilities first; the flag is set afterwards so they cannot clear
    // it.
    const NTSTATUS status = ForwardRequest(Extension, Irp, true);
    if (NT_SUCCESS(status))
        capabilities->SurpriseRemovalOK = 1;
    return CompleteRequest(Extension, Irp, status);
}

}  // namespace

void IncrementIoCount(PDEVICE_EXTENSION Extension)
{
    KIRQL irql;
    // Under one lock, the count change and the event change happen together. For example, 1→2
    // clears the event and 2→1 in DecrementIoCount sets it, so the event always matches the count.
    KeAcquireSpinLock(&Extension->IoCountLock, &irql);
    if (InterlockedIncrement(&Extension->IoCount) == 2)
        KeClearEvent(&Extension->IdleEvent);
    KeReleaseSpinLock(&Extension->IoCountLock, irql);
}

void DecrementIoCount(PDEVICE_EXTENSION Extension)
{
    KIRQL irql;
    KeAcquireSpinLock(&Extension->IoCountLock, &irql);
    if (InterlockedDecrement(&Extension->IoCount) == 1)
        KeSetEvent(&Extension->IdleEvent, 0, FALSE);
    KeReleaseSpinLock(&Extension->IoCountLock, irql);
}

NTSTATUS CompleteRequest(PDEVICE_EXTENSION Extension, PIRP Irp, NTSTATUS Status)
{
    Irp->IoStatus.Status = Status;
    // Every counted request ends here or in a forward without a completion routine, which gives
    // its one count back.
    IoCompleteRequest(Irp, IO_NO_INCREMENT);
    DecrementIoCount(Extension);
    return Status;
}

bool CheckDeviceState(PDEVICE_EXTENSION Extension, PIRP Irp, NTSTATUS* Status)
{
    // Every request is counted on every path. Requests that complete here give the count back
    // through CompleteRequest; held ones keep it until they are replayed, cancelled or failed.
    IncrementIoCount(Extension);
    const UCHAR major = IoGetCurrentIrpStackLocation(Irp)->MajorFunction;
    if (major == IRP_MJ_PNP || major == IRP_MJ_POWER) {
        *Status = STATUS_SUCCESS;
        return true;
    }
    const LONG state = ReadLong(&Extension->PnpState);
    if (state == Removed || state == SurpriseRemoved) {
        Irp->IoStatus.Information = 0;
        *Status = CompleteRequest(Extension, Irp, STATUS_DELETE_PENDING);
        return false;
    }
    const bool heldForPnp = state == Stopped || state == StopPending || state == RemovePending;
    const bool heldForPower = ReadLong(&Extension->HoldForPower) == 1;
    if (!heldForPnp && heldForPower && ReadLong(&Extension->PowerUpFailed) == 1) {
        // The device could not be powered up: nothing would release the request.
        Irp->IoStatus.Information = 0;
        *Status = CompleteRequest(Extension, Irp, STATUS_UNSUCCESSFUL);
        return false;
    }
    if (heldForPnp || heldForPower) {
        KIRQL cancelIrql;
        IoAcquireCancelSpinLock(&cancelIrql);
        // The cleanup mark is set under this same cancel lock. A request for a file being cleaned
        // up is therefore either refused here or already held when CancelHeldRequests walks the
        // list.
        if (CancelIfCleanedUp(Irp) || Irp->Cancel.load()) {
            IoReleaseCancelSpinLock(cancelIrql);
            Irp->IoStatus.Information = 0;
            *Status = CompleteRequest(Extension, Irp, STATUS_CANCELLED);
            return false;
        }
        Irp->IoStatus.Status = STATUS_PENDING;
        IoMarkIrpPending(Irp);
        // The cancel routine is set and the request linked before the cancel lock is released, so
        // HeldIrpCancel cannot run before the request is on the list.
        IoSetCancelRoutine(Irp, HeldIrpCancel);
        KIRQL heldIrql;
        KeAcquireSpinLock(&Extension->HeldRequestsLock, &heldIrql);
        InsertTailList(&Extension->HeldRequests, &Irp->Tail.Overlay.ListEntry);
        KeReleaseSpinLock(&Extension->HeldRequestsLock, heldIrql);
        IoReleaseCancelSpinLock(cancelIrql);
        // A power-up refused while this request was on its way in failed the
        // requests held then; this one must not stay behind.
        if (!heldForPnp && ReadLong(&Extension->PowerUpFailed) == 1)
            FailHeldRequests(Extension, STATUS_UNSUCCESSFUL);
        *Status = STATUS_PENDING;
        // Pending: the caller must return STATUS_PENDING and not touch the request again.
        return false;
    }
    *Status = STATUS_SUCCESS;
    return true;
}

void ReplayHeldRequests(PDEVICE_EXTENSION Extension)
{
    while (PIRP irp = TakeHeldRequest(Extension)) {
        // The count taken when the request was held is given back, and the request goes through
        // its dispatch routine anew as if it had just arrived.
        DecrementIoCount(Extension);
        PDEVICE_OBJECT device = Extension->DeviceObject;
        device->DriverObject->MajorFunction[IoGetCurrentIrpStackLocation(irp)->MajorFunction](device, irp);
    }
}

void QueueHeldReplay(PDEVICE_EXTENSION Extension)
{
    // Only one replay is queued at a time; this flag is cleared again by ReplayWorkItem.
    if (InterlockedExchange(&Extension->ReplayQueued, 1) == 1)
        return;  // the replay queued already takes every request held by then
    IncrementIoCount(Extension);  // the device stays until the replay has run
    IoQueueWorkItem(Extension->ReplayItem, ReplayWorkItem, DelayedWorkQueue, Extension);
}

void CancelHeldRequests(PDEVICE_EXTENSION Extension, PFILE_OBJECT FileObject)
{
    LIST_ENTRY cancelled;
    InitializeListHead(&cancelled);
    KIRQL cancelIrql;
    IoAcquireCancelSpinLock(&cancelIrql);
    KIRQL heldIrql;
    KeAcquireSpinLock(&Extension->HeldRequestsLock, &heldIrql);
    // Matching requests move to a local list under both locks and are completed after the locks
    // are released.
    for (PLIST_ENTRY entry = Extension->HeldRequests.Flink; entry != &Extension->HeldRequests;) {
        PIRP irp = CONTAINING_RECORD(entry, IRP, Tail.Overlay.ListEntry);
        // The next entry is read before the current one may be unlinked.
        entry = entry->Flink;
        if (irp->Tail.Overlay.OriginalFileObject != FileObject)
            continue;
        RemoveEntryList(&irp->Tail.Overlay.ListEntry);
        IoSetCancelRoutine(irp, nullptr);  // taken out under the cancel lock: this is its one end
        // Marks the request cancelled before it is completed with STATUS_CANCELLED below.
        irp->Cancel.store(TRUE);
        InsertTailList(&cancelled, &irp->Tail.Overlay.ListEntry);
    }
    KeReleaseSpinLock(&Extension->HeldRequestsLock, heldIrql);
    IoReleaseCancelSpinLock(cancelIrql);
    while (!IsListEmpty(&cancelled)) {
        PIRP irp = CONTAINING_RECORD(RemoveHeadList(&cancelled), IRP, Tail.Overlay.ListEntry);
        irp->IoStatus.Information = 0;
        CompleteRequest(Extension, irp, STATUS_CANCELLED);
    }
}

void FailHeldRequests(PDEVICE_EXTENSION Extension, NTSTATUS Status)
{
    // Each taken request no longer has a cancel routine, so this completion is its only end, and
    // it gives back the count it was held with.
    while (PIRP irp = TakeHeldRequest(Extension)) {
        irp->IoStatus.Information = 0;
        CompleteRequest(Extension, irp, Status);
    }
}

NTSTATUS ForwardRequest(PDEVICE_EXTENSION Extension, PIRP Irp, bool Wait)
{
    IoCopyCurrentIrpStackLocationToNext(Irp);
    if (!Wait)
        return IoCallDriver(Extension->LowerDeviceObject, Irp);
    KEVENT done;
    KeInitializeEvent(&done, NotificationEvent, FALSE);
    // The routine runs on success, error and cancel alike, so the wait below always ends. The
    // status is read from the request because IoCallDriver's return value may be STATUS_PENDING.
    IoSetCompletionRoutine(Irp, SignalForwardDone, &done, TRUE, TRUE, TRUE);
    IoCallDriver(Extension->LowerDeviceObject, Irp);
    KeWaitForSingleObject(&done, Executive, KernelMode, FALSE, nullptr);
    return Irp->IoStatus.Status;
}

NTSTATUS DispatchPnp(PDEVICE_OBJECT DeviceObject, PIRP Irp)
{
    PDEVICE_EXTENSION extension = ExtensionOf(DeviceObject);
    NTSTATUS status;
    // For PnP this only counts the request; each handler below gives the count back once.
    CheckDeviceState(extension, Irp, &status);
    switch (IoGetCurrentIrpStackLocation(Irp)->MinorFunction) {
    case IRP_MN_START_DEVICE: return HandleStartDevice(extension, Irp);
    case IRP_MN_QUERY_STOP_DEVICE: return HandleQueryStop(extension, Irp);
    case IRP_MN_STOP_DEVICE: return HandleStop(extension, Irp);
    case IRP_MN_CANCEL_STOP_DEVICE: return HandleCancelStop(extension, Irp);
    case IRP_MN_QUERY_REMOVE_DEVICE: return HandleQueryRemove(extension, Irp);
    case IRP_MN_CANCEL_REMOVE_DEVICE: return HandleCancelRemove(extension, Irp);
    case IRP_MN_SURPRISE_REMOVAL: return HandleSurpriseRemoval(extension, Irp);
    case IRP_MN_REMOVE_DEVICE: return HandleRemove(extension, Irp);
    case IRP_MN_QUERY_CAPABILITIES: return HandleQueryCapabilities(extension, Irp);
    default: return PassDown(extension, Irp);
    }
}

NTSTATUS DispatchCleanup(PDEVICE_OBJECT DeviceObject, PIRP Irp)
{
    PDEVICE_EXTENSION extension = ExtensionOf(DeviceObject);
    // Cleanup counts itself directly, without CheckDeviceState, so it runs in every state and is
    // never held.
    IncrementIoCount(extension);
    Irp->IoStatus.Information = 0;
    PFILE_OBJECT file = IoGetCurrentIrpStackLocation(Irp)->FileObject;
    KIRQL irql;
    IoAcquireCancelSpinLock(&irql);
    // Marking under the cancel lock orders it against CheckDeviceState's check, so no request for
    // this file can be held after CancelHeldRequests runs.
    MarkCleanedUp(file);
    IoReleaseCancelSpinLock(irql);
    CancelHeldRequests(extension, file);
    CancelQueuedRequests(&extension->MainQueue, file);
    CancelQueuedRequests(&extension->IsochReadQueue, file);
    CancelQueuedRequests(&extension->IsochWriteQueue, file);
    CancelPipeTransfers(extension, file);
    return CompleteRequest(extension, Irp, STATUS_SUCCESS);
}

NTSTATUS DispatchSystemControl(PDEVICE_OBJECT DeviceObject, PIRP Irp)
{
    // Passed on without a count or completion routine; the lower driver gets this driver's stack
    // location.
    IoSkipCurrentIrpStackLocation(Irp);
    return IoCallDriver(ExtensionOf(DeviceObject)->LowerDeviceObject, Irp);
}
