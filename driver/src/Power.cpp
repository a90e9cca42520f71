// Power policy: the device is in D0 while a handle is open and in D3 otherwise;
// system power changes become device power requests; requests that arrive while
// the device is powered down, or about to be, are held until it is back in D0.

#include "Driver.h"

namespace {

// The context of a device power-up that completed above passive level and is
// finished by PowerUpWorkItem.
struct POWER_UP_CONTEXT {
    PIRP Irp;
    PDEVICE_OBJECT DeviceObject;
    PDEVICE_EXTENSION Extension;
};

// Handles open, or opens on their way: either keeps the device powered.
bool HandlesOpen(PDEVICE_EXTENSION Extension)
{
    return ReadLong(&Extension->OpenCount) > 0 || ReadLong(&Extension->OpensInProgress) > 0;
}

DEVICE_POWER_STATE CurrentDevicePower(PDEVICE_EXTENSION Extension)
{
    return static_cast<DEVICE_POWER_STATE>(ReadLong(&Extension->DevicePower));
}

// Records the device's new state and tells the power manager. Back in D0 nothing
// is held for power any more.
void RecordDevicePower(PDEVICE_EXTENSION Extension, DEVICE_POWER_STATE State)
{
    InterlockedExchange(&Extension->DevicePower, State);
    if (State == PowerDeviceD0) {
        InterlockedExchange(&Extension->PowerUpFailed, 0);
        InterlockedExchange(&Extension->HoldForPower, 0);
    }
    POWER_STATE power;
    power.DeviceState = State;
    PoSetPowerState(Extension->DeviceObject, DevicePowerState, power);
}

// A power-up that did not happen: the requests held for it fail, and so do those
// that arrive before a later power-up succeeds (instead of waiting forever).
void PowerUpRefused(PDEVICE_EXTENSION Extension)
{
    InterlockedExchange(&Extension->PowerUpFailed, 1);
    FailHeldRequests(Extension, STATUS_UNSUCCESSFUL);
}

// Ends a power request the driver completes or lets complete: the next power
// request may start and the request's count is given back.
void EndPowerRequest(PDEVICE_EXTENSION Extension, PIRP Irp)
{
    PoStartNextPowerIrp(Irp);
    DecrementIoCount(Extension);
}

void PowerRequestCallback(PDEVICE_OBJECT, UCHAR, POWER_STATE, PVOID Context, PIO_STATUS_BLOCK IoStatus)
{
    auto* extension = static_cast<PDEVICE_EXTENSION>(Context);
    extension->PowerRequestStatus = IoStatus->Status;
    KeSetEvent(extension->PowerRequestEvent, 0, FALSE);
}

void DevicePowerRequestDone(PDEVICE_OBJECT, UCHAR MinorFunction, POWER_STATE, PVOID Context, PIO_STATUS_BLOCK IoStatus)
{
    auto* extension = static_cast<PDEVICE_EXTENSION>(Context);
    PIRP irp = extension->PendingSystemPowerIrp;
    extension->PendingSystemPowerIrp = nullptr;
    PoStartNextPowerIrp(irp);
    // A refused device query (a handle is open) fails the system query: the
    // system does not sleep.
    if (MinorFunction == IRP_MN_QUERY_POWER)
        irp->IoStatus.Status = IoStatus->Status;
    IoCompleteRequest(irp, IO_NO_INCREMENT);
    DecrementIoCount(extension);
}

NTSTATUS SystemPowerComplete(PDEVICE_OBJECT, PIRP Irp, PVOID Context)
{
    auto* extension = static_cast<PDEVICE_EXTENSION>(Context);
    if (Irp->PendingReturned)
        IoMarkIrpPending(Irp);
    PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(Irp);
    const UCHAR minor = stack->MinorFunction;
    const NTSTATUS status = Irp->IoStatus.Status;
    const bool failed = !NT_SUCCESS(status) && (minor == IRP_MN_QUERY_POWER || status != STATUS_NOT_SUPPORTED);
    const DEVICE_POWER_STATE device = SystemToDevicePower(extension, stack->Parameters.Power.State.SystemState);
    if (failed || device > PowerDeviceD3) {
        EndPowerRequest(extension, Irp);
        return STATUS_SUCCESS;
    }
    extension->PendingSystemPowerIrp = Irp;
    POWER_STATE power;
    power.DeviceState = device;
    if (!NT_SUCCESS(PoRequestPowerIrp(extension->PhysicalDeviceObject, minor, power, DevicePowerRequestDone, extension,
                                      nullptr))) {
        extension->PendingSystemPowerIrp = nullptr;
        EndPowerRequest(extension, Irp);
        return STATUS_SUCCESS;
    }
    return STATUS_MORE_PROCESSING_REQUIRED;
}

void PowerUpWorkItem(PDEVICE_OBJECT, PVOID Context)
{
    auto* context = static_cast<POWER_UP_CONTEXT*>(Context);
    PDEVICE_EXTENSION extension = context->Extension;
    PIRP irp = context->Irp;
    RecordDevicePower(extension, IoGetCurrentIrpStackLocation(irp)->Parameters.Power.State.DeviceState);
    PoStartNextPowerIrp(irp);
    irp->IoStatus.Status = STATUS_SUCCESS;
    IoCompleteRequest(irp, IO_NO_INCREMENT);
    // The state is recorded and the request has completed: a replayed open finds
    // the device in D0 and no power request under way.
    ReplayHeldRequests(extension);
    PIO_WORKITEM item = extension->PowerUpItem;
    extension->PowerUpItem = nullptr;
    DecrementIoCount(extension);
    IoFreeWorkItem(item);
    ExFreePoolWithTag(context, SARNIC_POOL_TAG);
}

NTSTATUS DevicePowerUpComplete(PDEVICE_OBJECT DeviceObject, PIRP Irp, PVOID Context)
{
    auto* extension = static_cast<PDEVICE_EXTENSION>(Context);
    if (Irp->PendingReturned)
        IoMarkIrpPending(Irp);
    const NTSTATUS status = Irp->IoStatus.Status;
    if (!NT_SUCCESS(status) && status != STATUS_NOT_SUPPORTED) {
        PowerUpRefused(extension);
        EndPowerRequest(extension, Irp);
        return STATUS_SUCCESS;
    }
    const DEVICE_POWER_STATE state = IoGetCurrentIrpStackLocation(Irp)->Parameters.Power.State.DeviceState;
    if (state == PowerDeviceD0 && KeGetCurrentIrql() > PASSIVE_LEVEL) {
        auto* context = static_cast<POWER_UP_CONTEXT*>(
            ExAllocatePoolWithTag(NonPagedPool, sizeof(POWER_UP_CONTEXT), SARNIC_POOL_TAG));
        PIO_WORKITEM item = context != nullptr ? IoAllocateWorkItem(DeviceObject) : nullptr;
        if (item == nullptr) {
            // D0 cannot be recorded at passive level: the power-up counts as failed.
            if (context != nullptr)
                ExFreePoolWithTag(context, SARNIC_POOL_TAG);
            PowerUpRefused(extension);
            EndPowerRequest(extension, Irp);
            return STATUS_SUCCESS;
        }
        *context = POWER_UP_CONTEXT{Irp, DeviceObject, extension};
        extension->PowerUpItem = item;
        IoQueueWorkItem(item, PowerUpWorkItem, DelayedWorkQueue, context);
        return STATUS_MORE_PROCESSING_REQUIRED;
    }
    RecordDevicePower(extension, state);
    if (state == PowerDeviceD0)
        QueueHeldReplay(extension);  // outside this completion, after the state is recorded
    EndPowerRequest(extension, Irp);
    return STATUS_SUCCESS;
}

NTSTATUS HandleQueryPower(PDEVICE_EXTENSION Extension, PIRP Irp)
{
    PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(Irp);
    if (stack->Parameters.Power.Type == SystemPowerState) {
        IoMarkIrpPending(Irp);
        ForwardPowerRequest(Extension, Irp, SystemPowerComplete);
        return STATUS_PENDING;
    }
    if (stack->Parameters.Power.State.DeviceState <= CurrentDevicePower(Extension))
        return ForwardPowerRequest(Extension, Irp, nullptr);

    const bool allowed = ReadLong(&Extension->PowerDownAllowed) == 1;
    if (allowed)
        InterlockedExchange(&Extension->HoldForPower, 1);
    const bool handles = HandlesOpen(Extension);
    if (handles) {
        InterlockedExchange(&Extension->HoldForPower, 0);
        QueueHeldReplay(Extension);
    }
    if (handles || !allowed) {
        PoStartNextPowerIrp(Irp);
        Irp->IoStatus.Information = 0;
        return CompleteRequest(Extension, Irp, STATUS_UNSUCCESSFUL);
    }
    const NTSTATUS status = ForwardPowerRequest(Extension, Irp, nullptr);
    if (!NT_SUCCESS(status)) {
        InterlockedExchange(&Extension->HoldForPower, 0);
        QueueHeldReplay(Extension);
    }
    return status;
}

NTSTATUS HandleSetPower(PDEVICE_EXTENSION Extension, PIRP Irp)
{
    PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(Irp);
    if (stack->Parameters.Power.Type == SystemPowerState) {
        const SYSTEM_POWER_STATE system = stack->Parameters.Power.State.SystemState;
        InterlockedExchange(&Extension->SystemPower, system);
        if (IoIsWdmVersionAvailable(1, 0x10) || SystemToDevicePower(Extension, system) != CurrentDevicePower(Extension)) {
            IoMarkIrpPending(Irp);
            ForwardPowerRequest(Extension, Irp, SystemPowerComplete);
            return STATUS_PENDING;
        }
        if (CurrentDevicePower(Extension) == PowerDeviceD0 && InterlockedExchange(&Extension->HoldForPower, 0) == 1)
            QueueHeldReplay(Extension);
        return ForwardPowerRequest(Extension, Irp, nullptr);
    }

    const DEVICE_POWER_STATE state = stack->Parameters.Power.State.DeviceState;
    if (state < CurrentDevicePower(Extension)) {
        IoMarkIrpPending(Irp);
        ForwardPowerRequest(Extension, Irp, DevicePowerUpComplete);
        return STATUS_PENDING;
    }
    if (state == PowerDeviceD0) {
        RecordDevicePower(Extension, state);  // already in D0: nothing is held for power
        QueueHeldReplay(Extension);
    } else {
        // Nothing new reaches a device that goes down, also when no query came
        // first (a forced system sleep).
        InterlockedExchange(&Extension->HoldForPower, 1);
        RecordDevicePower(Extension, state);
    }
    return ForwardPowerRequest(Extension, Irp, nullptr);
}

}  // namespace

DEVICE_POWER_STATE SystemToDevicePower(PDEVICE_EXTENSION Extension, SYSTEM_POWER_STATE State)
{
    if (State > PowerSystemWorking)
        return PowerDeviceD3;
    // Working: the device keeps its idle state; with a handle open that is D0, so
    // a device powered down by a sleep forced on an open handle comes back.
    return HandlesOpen(Extension) ? PowerDeviceD0 : CurrentDevicePower(Extension);
}

NTSTATUS ForwardPowerRequest(PDEVICE_EXTENSION Extension, PIRP Irp, PIO_COMPLETION_ROUTINE Routine)
{
    if (Routine == nullptr) {
        PoStartNextPowerIrp(Irp);
        IoCopyCurrentIrpStackLocationToNext(Irp);
        const NTSTATUS status = PoCallDriver(Extension->LowerDeviceObject, Irp);
        DecrementIoCount(Extension);
        return status;
    }
    IoCopyCurrentIrpStackLocationToNext(Irp);
    IoSetCompletionRoutine(Irp, Routine, Extension, TRUE, TRUE, TRUE);
    return PoCallDriver(Extension->LowerDeviceObject, Irp);
}

NTSTATUS DispatchPower(PDEVICE_OBJECT DeviceObject, PIRP Irp)
{
    PDEVICE_EXTENSION extension = ExtensionOf(DeviceObject);
    NTSTATUS status;
    CheckDeviceState(extension, Irp, &status);  // counts it; power requests go on in every state
    switch (IoGetCurrentIrpStackLocation(Irp)->MinorFunction) {
    case IRP_MN_SET_POWER: return HandleSetPower(extension, Irp);
    case IRP_MN_QUERY_POWER: return HandleQueryPower(extension, Irp);
    default: return ForwardPowerRequest(extension, Irp, nullptr);
    }
}

NTSTATUS RequestDevicePower(PDEVICE_EXTENSION Extension, UCHAR MinorFunction, DEVICE_POWER_STATE State)
{
    if (InterlockedExchange(&Extension->PowerRequestBusy, 1) == 1)
        return STATUS_UNSUCCESSFUL;
    KEVENT done;
    KeInitializeEvent(&done, NotificationEvent, FALSE);
    Extension->PowerRequestEvent = &done;
    POWER_STATE power;
    power.DeviceState = State;
    const NTSTATUS status = PoRequestPowerIrp(Extension->PhysicalDeviceObject, MinorFunction, power,
                                              PowerRequestCallback, Extension, nullptr);
    if (NT_SUCCESS(status))
        KeWaitForSingleObject(&done, Executive, KernelMode, FALSE, nullptr);
    Extension->PowerRequestEvent = nullptr;
    InterlockedExchange(&Extension->PowerRequestBusy, 0);
    return NT_SUCCESS(status) ? STATUS_SUCCESS : status;
}

NTSTATUS ChangeDevicePower(PDEVICE_EXTENSION Extension, DEVICE_POWER_STATE State)
{
    if (State > PowerDeviceD3)
        return STATUS_INVALID_PARAMETER;
    NTSTATUS status = RequestDevicePower(Extension, IRP_MN_QUERY_POWER, State);
    if (!NT_SUCCESS(status))
        return status;
    const NTSTATUS query = Extension->PowerRequestStatus;
    // A refused query: the set asks for the state the device is in, so nothing changes.
    status = RequestDevicePower(Extension, IRP_MN_SET_POWER, NT_SUCCESS(query) ? State : CurrentDevicePower(Extension));
    if (!NT_SUCCESS(status))
        return status;
    if (!NT_SUCCESS(query))
        return query;
    return Extension->PowerRequestStatus;
}

NTSTATUS PowerDownWhenIdle(PDEVICE_EXTENSION Extension, DEVICE_POWER_STATE State)
{
    if (State == CurrentDevicePower(Extension))
        return STATUS_SUCCESS;
    if (State < CurrentDevicePower(Extension))
        return STATUS_INVALID_PARAMETER;
    // Only a started device powers down: a close while a start is under way would
    // put the device to sleep in the middle of its configuration (the start powers
    // it down itself once it is done).
    const auto idle = [&] {
        return ReadLong(&Extension->PnpState) == Started && ReadLong(&Extension->PowerDownAllowed) == 1 &&
               !HandlesOpen(Extension);
    };
    if (!idle())
        return STATUS_SUCCESS;
    KeWaitForSingleObject(&Extension->PowerLock, Executive, KernelMode, FALSE, nullptr);
    NTSTATUS status = STATUS_SUCCESS;
    if (idle() && State > CurrentDevicePower(Extension))
        status = ChangeDevicePower(Extension, State);
    KeSetEvent(&Extension->PowerLock, 0, FALSE);
    return status;
}

NTSTATUS PowerUpForOpen(PDEVICE_EXTENSION Extension, DEVICE_POWER_STATE State)
{
    if (State > CurrentDevicePower(Extension))
        return STATUS_INVALID_PARAMETER;
    if (ReadLong(&Extension->OpenCount) > 0 || ReadLong(&Extension->NotStarted) != 0)
        return STATUS_SUCCESS;
    // A device in D0 that is held for power is on its way down: the open waits
    // for that power-down to end and then powers the device up again.
    const auto needed = [&] {
        return CurrentDevicePower(Extension) != State || ReadLong(&Extension->HoldForPower) == 1;
    };
    if (!needed())
        return STATUS_SUCCESS;
    KeWaitForSingleObject(&Extension->PowerLock, Executive, KernelMode, FALSE, nullptr);
    NTSTATUS status = STATUS_SUCCESS;
    if (ReadLong(&Extension->OpenCount) == 0 && needed())
        status = ChangeDevicePower(Extension, State);
    KeSetEvent(&Extension->PowerLock, 0, FALSE);
    return status;
}
