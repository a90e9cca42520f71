// Power: the device is kept in D0 while it is started. The power policy (device
// power-down when idle, power-up for an open, system sleep) plugs in here.

#include "Driver.h"

NTSTATUS DispatchPower(PDEVICE_OBJECT DeviceObject, PIRP Irp)
{
    PDEVICE_EXTENSION extension = ExtensionOf(DeviceObject);
    NTSTATUS status;
    CheckDeviceState(extension, Irp, &status);
    PoStartNextPowerIrp(Irp);
    IoCopyCurrentIrpStackLocationToNext(Irp);
    status = PoCallDriver(extension->LowerDeviceObject, Irp);
    DecrementIoCount(extension);
    return status;
}

NTSTATUS PowerUpForOpen(PDEVICE_EXTENSION, DEVICE_POWER_STATE)
{
    return STATUS_SUCCESS;
}

NTSTATUS PowerDownWhenIdle(PDEVICE_EXTENSION, DEVICE_POWER_STATE)
{
    return STATUS_SUCCESS;
}
