// Plain reads and writes: not served yet. They pass the entry check (so they are
// held, failed after removal, counted) and are then refused.

#include "Driver.h"

namespace {

NTSTATUS RefuseTransfer(PDEVICE_OBJECT DeviceObject, PIRP Irp)
{
    PDEVICE_EXTENSION extension = ExtensionOf(DeviceObject);
    NTSTATUS status;
    if (!CheckDeviceState(extension, Irp, &status))
        return status;
    Irp->IoStatus.Information = 0;
    return CompleteRequest(extension, Irp, STATUS_INVALID_DEVICE_REQUEST);
}

}  // namespace

NTSTATUS DispatchRead(PDEVICE_OBJECT DeviceObject, PIRP Irp) { return RefuseTransfer(DeviceObject, Irp); }

NTSTATUS DispatchWrite(PDEVICE_OBJECT DeviceObject, PIRP Irp) { return RefuseTransfer(DeviceObject, Irp); }

void StartIoTransfer(PDEVICE_OBJECT DeviceObject, PIRP Irp)
{
    IoSetCancelRoutine(Irp, nullptr);
    Irp->IoStatus.Information = 0;
    StartNextAndComplete(&ExtensionOf(DeviceObject)->MainQueue, Irp, STATUS_INVALID_DEVICE_REQUEST);
}
