// Requests: allocation, stack locations, calling drivers, completion and cancel.

#include "Internal.h"
#include "kernel/Verifier.h"

#include <new>

namespace {

using kernel::Verifier;
using kernel::detail::IrpRecord;

// One global lock serialises IoCancelIrp with drivers that take it through IoAcquireCancelSpinLock
// while they set up or remove cancel routines.
KSPIN_LOCK cancelLock{};

// Control is accessed through atomic_ref because IoMarkIrpPending may set the pending bit on one
// thread while IoCallDriver or IoCompleteRequest reads it on another.
UCHAR controlOf(IO_STACK_LOCATION& sl) { return std::atomic_ref<UCHAR>(sl.Control).load(); }
void setControl(IO_STACK_LOCATION& sl, UCHAR value) { std::atomic_ref<UCHAR>(sl.Control).store(value); }

// On a false result every caller returns without touching the request, so a misuse is reported
// once and then ignored.
bool checkLive(PIRP irp, const char* what)
{
    if (irp == nullptr) {
        Verifier::report(std::string(what) + " on a null request");
        return false;
    }
    if (kernel::detail::recordOf(irp)->completed.load()) {
        Verifier::report(std::string(what) + " on a request that was already completed");
        return false;
    }
    return true;
}

bool shouldInvoke(UCHAR control, PIRP irp)
{
    // A cancelled request runs a routine registered for cancel, whatever its status. Otherwise the
    // status chooses between the success and error flags; for example, STATUS_CANCELLED without a
    // cancel flag needs the error flag.
    if (irp->Cancel.load() && (control & SL_INVOKE_ON_CANCEL))
        return true;
    if (NT_SUCCESS(irp->IoStatus.Status))
        return (control & SL_INVOKE_ON_SUCCESS) != 0;
    return (control & SL_INVOKE_ON_ERROR) != 0;
}

// The end of completion: the I/O manager's own part.
void finishCompletion(PIRP irp)
{
    auto* record = kernel::detail::recordOf(irp);
    // The completed flag is set first, so a later IoCompleteRequest, IoCancelIrp or
    // IoSetCancelRoutine on this request is refused or reported.
    record->completed.store(true);
    if (record->power)
        kernel::detail::checkPowerRequestEnded(irp);
    switch (record->kind) {
    case IrpRecord::Kind::BuiltSync:
        if (irp->UserIosb != nullptr)
            *irp->UserIosb = irp->IoStatus;
        if (irp->UserEvent != nullptr)
            KeSetEvent(irp->UserEvent, 0, FALSE);
        // This drops the owner's reference; a reference still held by an IoCallDriver frame keeps
        // the memory until that frame returns.
        kernel::detail::releaseIrp(irp);
        break;
    case IrpRecord::Kind::User:
        if (record->onCompleted)
            record->onCompleted(irp);
        kernel::detail::releaseIrp(irp);
        break;
    case IrpRecord::Kind::Allocated:
        // The allocating driver frees it with IoFreeIrp.
        break;
    }
}

}  // namespace

namespace kernel::detail {

IrpRecord* recordOf(PIRP irp) { return static_cast<IrpRecord*>(irp->Internal); }

PIRP allocateIrp(CCHAR stackSize, IrpRecord::Kind kind)
{
    // A stack size of zero or less still yields one location.
    if (stackSize < 1)
        stackSize = 1;
    // IRP already holds one stack location and the rest are appended: a stack size of 3 allocates
    // sizeof(IRP) plus two IO_STACK_LOCATIONs.
    const std::size_t bytes = sizeof(IRP) + sizeof(IO_STACK_LOCATION) * static_cast<std::size_t>(stackSize - 1);
    void* raw = ::operator new(bytes, std::align_val_t(alignof(IRP)));
    auto* irp = new (raw) IRP{};
    for (int i = 1; i < stackSize; ++i)
        new (&irp->Stack[i]) IO_STACK_LOCATION{};
    irp->StackCount = stackSize;
    // CurrentLocation equal to StackCount means no driver has the request yet; IoCallDriver
    // decrements it before each dispatch.
    irp->CurrentLocation = stackSize;
    auto* record = new IrpRecord;
    record->kind = kind;
    irp->Internal = record;
    return irp;
}

void releaseIrp(PIRP irp)
{
    auto* record = recordOf(irp);
    // fetch_sub returns the previous count, so 1 means this call dropped the last reference.
    if (record->references.fetch_sub(1) != 1)
        return;
    delete record;
    irp->~IRP();
    ::operator delete(irp, std::align_val_t(alignof(IRP)));
}

namespace {
NTSTATUS signalWaiter(PDEVICE_OBJECT, PIRP, PVOID context)
{
    KeSetEvent(static_cast<PKEVENT>(context), 0, FALSE);
    // Returning STATUS_MORE_PROCESSING_REQUIRED stops completion here, leaving the request to
    // sendAndWait.
    return STATUS_MORE_PROCESSING_REQUIRED;
}
}  // namespace

// The request must be IoAllocateIrp-kind, because IoFreeIrp refuses any other kind, and it needs a
// free location below the current one for the completion routine.
NTSTATUS sendAndWait(PDEVICE_OBJECT device, PIRP irp)
{
    KEVENT done;
    KeInitializeEvent(&done, NotificationEvent, FALSE);
    IoSetCompletionRoutine(irp, signalWaiter, &done, TRUE, TRUE, TRUE);
    IoCallDriver(device, irp);
    KeWaitForSingleObject(&done, Executive, KernelMode, FALSE, nullptr);
    const NTSTATUS status = irp->IoStatus.Status;
    IoFreeIrp(irp);
    return status;
}

}  // namespace kernel::detail

void IoCopyCurrentIrpStackLocationToNext(PIRP irp)
{
    IO_STACK_LOCATION& current = *IoGetCurrentIrpStackLocation(irp);
    IO_STACK_LOCATION& next = *IoGetNextIrpStackLocation(irp);
    next.MajorFunction = current.MajorFunction;
    next.MinorFunction = current.MinorFunction;
    next.Flags = current.Flags;
    next.Parameters = current.Parameters;
    next.FileObject = current.FileObject;
    // The routine and flags are cleared, so the lower location does not inherit the caller's
    // completion routine.
    next.CompletionRoutine = nullptr;
    next.Context = nullptr;
    setControl(next, 0);
}

void IoSetNextIrpStackLocation(PIRP irp) { --irp->CurrentLocation; }

void IoSetCompletionRoutine(PIRP irp, PIO_COMPLETION_ROUTINE routine, PVOID context, BOOLEAN onSuccess,
                            BOOLEAN onError, BOOLEAN onCancel)
{
    if (!checkLive(irp, "IoSetCompletionRoutine"))
        return;
    IO_STACK_LOCATION& next = *IoGetNextIrpStackLocation(irp);
    next.CompletionRoutine = routine;
    next.Context = context;
    // Only the pending bit of the location is kept; the three invoke flags are rebuilt from the
    // arguments.
    UCHAR control = controlOf(next) & SL_PENDING_RETURNED;
    if (onSuccess)
        control |= SL_INVOKE_ON_SUCCESS;
    if (onError)
        control |= SL_INVOKE_ON_ERROR;
    if (onCancel)
        control |= SL_INVOKE_ON_CANCEL;
    setControl(next, control);
}

void IoMarkIrpPending(PIRP irp)
{
    if (!checkLive(irp, "IoMarkIrpPending"))
        return;
    std::atomic_ref<UCHAR>(IoGetCurrentIrpStackLocation(irp)->Control).fetch_or(SL_PENDING_RETURNED);
}

NTSTATUS IoCallDriver(PDEVICE_OBJECT device, PIRP irp)
{
    if (!checkLive(irp, "IoCallDriver"))
        return STATUS_INVALID_PARAMETER;
    if (irp->CurrentLocation <= 0) {
        Verifier::report("IoCallDriver with no stack location left");
        return STATUS_INVALID_PARAMETER;
    }
    auto* record = kernel::detail::recordOf(irp);
    // The frame's reference keeps the request allocated until the dispatch routine returns, even
    // if it was completed and released meanwhile.
    record->references.fetch_add(1);
    --irp->CurrentLocation;
    const int location = irp->CurrentLocation;
    IO_STACK_LOCATION& sl = irp->Stack[location];
    sl.DeviceObject = device;
    // A pending bit left over from earlier use is cleared, so only a mark made by this dispatch is
    // checked against its return value.
    setControl(sl, controlOf(sl) & ~SL_PENDING_RETURNED);
    const NTSTATUS status = device->DriverObject->MajorFunction[sl.MajorFunction](device, irp);
    if ((controlOf(irp->Stack[location]) & SL_PENDING_RETURNED) && status != STATUS_PENDING)
        Verifier::report("a request marked pending was returned with status " + std::to_string(status) +
                         " instead of STATUS_PENDING");
    kernel::detail::releaseIrp(irp);
    return status;
}

void IoCompleteRequest(PIRP irp, CCHAR)
{
    if (!checkLive(irp, "IoCompleteRequest"))
        return;
    if (KeGetCurrentIrql() > DISPATCH_LEVEL)
        Verifier::report("IoCompleteRequest above DISPATCH_LEVEL");
    if (irp->IoStatus.Status == STATUS_PENDING)
        Verifier::report("IoCompleteRequest with status STATUS_PENDING");
    if (irp->CancelRoutine.load() != nullptr)
        Verifier::report("IoCompleteRequest on a request that still has a cancel routine");

    // Locations are walked upward from the completing driver. With StackCount 3, a driver at
    // location 1 completing first runs the routine in Stack[1], which the driver at location 2
    // set, and passes that driver's device as the caller.
    while (irp->CurrentLocation < irp->StackCount) {
        IO_STACK_LOCATION& sl = irp->Stack[irp->CurrentLocation];
        const UCHAR control = controlOf(sl);
        irp->PendingReturned = (control & SL_PENDING_RETURNED) ? TRUE : FALSE;
        PIO_COMPLETION_ROUTINE routine = sl.CompletionRoutine;
        PVOID context = sl.Context;
        ++irp->CurrentLocation;
        PDEVICE_OBJECT caller =
            irp->CurrentLocation < irp->StackCount ? irp->Stack[irp->CurrentLocation].DeviceObject : nullptr;
        if (routine != nullptr && shouldInvoke(control, irp)) {
            // The routine keeps the request, so neither the remaining locations nor
            // finishCompletion run. It must call IoCompleteRequest again to resume.
            if (routine(caller, irp, context) == STATUS_MORE_PROCESSING_REQUIRED)
                return;
        } else if (irp->PendingReturned && irp->CurrentLocation < irp->StackCount) {
            // With no routine to run, a pending mark is carried up to the caller's location.
            IoMarkIrpPending(irp);
        }
    }
    finishCompletion(irp);
}

void IoAcquireCancelSpinLock(KIRQL* irql) { KeAcquireSpinLock(&cancelLock, irql); }
void IoReleaseCancelSpinLock(KIRQL irql) { KeReleaseSpinLock(&cancelLock, irql); }

PDRIVER_CANCEL IoSetCancelRoutine(PIRP irp, PDRIVER_CANCEL routine)
{
    // Clearing a cancel routine is allowed even after completion. The returned old value tells the
    // driver whether IoCancelIrp already took the routine: nullptr means it did.
    if (routine != nullptr && !checkLive(irp, "IoSetCancelRoutine"))
        return nullptr;
    return irp->CancelRoutine.exchange(routine);
}

BOOLEAN IoCancelIrp(PIRP irp)
{
    KIRQL irql;
    IoAcquireCancelSpinLock(&irql);
    // Cancelling a request that has finished completion does nothing and returns FALSE.
    if (kernel::detail::recordOf(irp)->completed.load()) {
        IoReleaseCancelSpinLock(irql);
        return FALSE;
    }
    // Cancel is set even when there is no routine to call, so a driver that checks it later sees
    // the cancel.
    irp->Cancel.store(TRUE);
    PDRIVER_CANCEL routine = irp->CancelRoutine.exchange(nullptr);
    if (routine == nullptr) {
        IoReleaseCancelSpinLock(irql);
        return FALSE;
    }
    irp->CancelIrql = irql;
    // A request not yet passed to any driver has no current stack location.
    PDEVICE_OBJECT device = irp->CurrentLocation < irp->StackCount ? IoGetCurrentIrpStackLocation(irp)->DeviceObject
                                                                    : nullptr;
    // The routine is called with the cancel lock held and must release it using irp->CancelIrql.
    routine(device, irp);
    return TRUE;
}

PIRP IoAllocateIrp(CCHAR stackSize, BOOLEAN)
{
    return kernel::detail::allocateIrp(stackSize, IrpRecord::Kind::Allocated);
}

void IoFreeIrp(PIRP irp)
{
    // Only IoAllocateIrp requests may be freed here; the others are freed by finishCompletion.
    if (kernel::detail::recordOf(irp)->kind != IrpRecord::Kind::Allocated) {
        Verifier::report("IoFreeIrp on a request the I/O manager owns");
        return;
    }
    kernel::detail::releaseIrp(irp);
}

void IoReuseIrp(PIRP irp, NTSTATUS status)
{
    auto* record = kernel::detail::recordOf(irp);
    // The kind and the reference count are kept; only completion and per-request state are reset.
    record->completed.store(false);
    irp->IoStatus.Status = status;
    irp->IoStatus.Information = 0;
    irp->Cancel.store(FALSE);
    irp->CancelRoutine.store(nullptr);
    irp->PendingReturned = FALSE;
    irp->CurrentLocation = irp->StackCount;
    for (int i = 0; i < irp->StackCount; ++i)
        irp->Stack[i] = IO_STACK_LOCATION{};
}

PIRP IoBuildDeviceIoControlRequest(ULONG code, PDEVICE_OBJECT device, PVOID input, ULONG inputLength, PVOID output,
                                   ULONG outputLength, BOOLEAN internal, PKEVENT event, PIO_STATUS_BLOCK ioStatus)
{
    // The built request is freed by finishCompletion after it copies the status to ioStatus and
    // signals event.
    PIRP irp = kernel::detail::allocateIrp(device->StackSize, IrpRecord::Kind::BuiltSync);
    irp->UserEvent = event;
    irp->UserIosb = ioStatus;
    // The single system buffer is the input buffer when one is given, else the output buffer.
    irp->AssociatedIrp.SystemBuffer = input != nullptr ? input : output;
    IO_STACK_LOCATION& next = *IoGetNextIrpStackLocation(irp);
    next.MajorFunction = internal ? IRP_MJ_INTERNAL_DEVICE_CONTROL : IRP_MJ_DEVICE_CONTROL;
    next.Parameters.DeviceIoControl.IoControlCode = code;
    next.Parameters.DeviceIoControl.InputBufferLength = inputLength;
    next.Parameters.DeviceIoControl.OutputBufferLength = outputLength;
    next.Parameters.DeviceIoControl.Type3InputBuffer = input;
    (void)output;
    return irp;
}

