// Driver entry, device naming, device set-up, open and close, device deletion.

#include "Driver.h"

#include <new>

namespace {

// Device object names and the link's target begin with DEVICE_PREFIX. The link itself is made
// under LINK_PREFIX, and programs open the device by that link name.
constexpr const WCHAR* DEVICE_PREFIX = u"\\Device\\";
constexpr const WCHAR* LINK_PREFIX = u"\\DosDevices\\";

// Counts the characters before the terminating zero. Text must be zero-terminated; there is no
// null check.
ULONG TextLength(const WCHAR* Text)
{
    ULONG n = 0;
    while (Text[n] != 0)
        ++n;
    return n;
}

// Makes room for Extra more bytes (plus the terminating zero).
NTSTATUS GrowUnicodeString(PUNICODE_STRING String, ULONG Extra)
{
    // Bytes needed are the current length, plus the extra bytes, plus one WCHAR for the
    // terminator. For example, Length 16 with Extra 6 needs 24. The limit keeps the result within
    // MaximumLength's USHORT.
    const ULONG needed = String->Length + Extra + sizeof(WCHAR);
    if (needed > 0xFFFE)
        return STATUS_INSUFFICIENT_RESOURCES;
    // The buffer is kept when it already holds the result, so an append reallocates only when the
    // string must grow.
    if (String->Buffer != nullptr && String->MaximumLength >= needed)
        return STATUS_SUCCESS;
    auto* buffer = static_cast<WCHAR*>(ExAllocatePoolWithTag(NonPagedPool, needed, SARNIC_POOL_TAG));
    // On a failed allocation the whole string is freed, not left as it was, so a caller holds an
    // empty string after any failed append.
    if (buffer == nullptr) {
        FreeUnicodeString(String);
        return STATUS_INSUFFICIENT_RESOURCES;
    }
    // Only the old characters are copied, not the old terminator. A new terminator is written at
    // the end.
    for (ULONG i = 0; i < String->Length / sizeof(WCHAR); ++i)
        buffer[i] = String->Buffer[i];
    const USHORT length = String->Length;
    FreeUnicodeString(String);
    String->Buffer = buffer;
    String->Length = length;
    String->MaximumLength = static_cast<USHORT>(needed);
    String->Buffer[length / sizeof(WCHAR)] = 0;
    return STATUS_SUCCESS;
}

// The name after the last backslash.
NTSTATUS MakeShortName(PUNICODE_STRING ShortName, const UNICODE_STRING* DeviceName)
{
    // start ends one past the last backslash. For example, "\Device\X3" gives start 8 and short
    // name "X3". A name with no backslash is taken whole. A trailing backslash leaves the short
    // name empty, which MakeSymbolicLink then refuses.
    const ULONG count = DeviceName->Length / sizeof(WCHAR);
    ULONG start = 0;
    for (ULONG i = 0; i < count; ++i)
        if (DeviceName->Buffer[i] == u'\\')
            start = i + 1;
    for (ULONG i = start; i < count; ++i) {
        const WCHAR one[2] = {DeviceName->Buffer[i], 0};
        const NTSTATUS status = AppendUnicodeText(ShortName, one);
        if (!NT_SUCCESS(status))
            return status;
    }
    return STATUS_SUCCESS;
}

NTSTATUS InitDeviceExtension(PDEVICE_EXTENSION Extension, PDEVICE_OBJECT DeviceObject, PDRIVER_OBJECT DriverObject,
                             PDEVICE_OBJECT PhysicalDeviceObject, const UNICODE_STRING* DeviceName)
{
    Extension->OpenCount = 0;
    Extension->ExclusiveOpen = 0;
    KeInitializeSpinLock(&Extension->OpenLock);
    Extension->DriverObject = DriverObject;
    Extension->DeviceObject = DeviceObject;
    if (!NT_SUCCESS(MakeShortName(&Extension->ShortName, DeviceName)))
        return STATUS_INSUFFICIENT_RESOURCES;
    // With direct I/O, reads and writes arrive with an MDL describing the caller's buffer rather
    // than a copy.
    DeviceObject->Flags |= DO_DIRECT_IO;

    Extension->PnpState = NotStarted;
    // IoCount begins at one, a count held by the device itself rather than by any request.
    // IdleEvent accordingly starts signalled.
    Extension->IoCount = 1;
    KeInitializeSpinLock(&Extension->IoCountLock);
    Extension->DevicePower = PowerDeviceD3;
    Extension->SystemPower = PowerSystemWorking;
    // With DO_POWER_PAGABLE, the power manager sends this device its power requests at passive
    // level.
    DeviceObject->Flags |= DO_POWER_PAGABLE;
    // NotStarted stays 1 until a start. CreateInProgress checks it to route early opens through
    // CheckDeviceState.
    Extension->NotStarted = 1;
    Extension->PowerDownAllowed = 1;
    Extension->HoldForPower = 0;
    KeInitializeEvent(&Extension->IdleEvent, NotificationEvent, TRUE);
    InitializeListHead(&Extension->HeldRequests);
    KeInitializeSpinLock(&Extension->HeldRequestsLock);
    Extension->PhysicalDeviceObject = PhysicalDeviceObject;
    Extension->LowerDeviceObject = IoAttachDeviceToDeviceStack(DeviceObject, PhysicalDeviceObject);
    // When the attach fails, Attached stays 0, so ReleaseDeviceResources does not detach.
    if (Extension->LowerDeviceObject == nullptr)
        return STATUS_UNSUCCESSFUL;
    Extension->Attached = 1;
    // Synchronization events that start signalled let one waiter through per set, so each acts as
    // a lock held across waits at passive level.
    KeInitializeEvent(&Extension->PowerLock, SynchronizationEvent, TRUE);
    KeInitializeEvent(&Extension->OpenGate, SynchronizationEvent, TRUE);
    Extension->ReplayItem = IoAllocateWorkItem(DeviceObject);
    return Extension->ReplayItem != nullptr ? STATUS_SUCCESS : STATUS_INSUFFICIENT_RESOURCES;
}

NTSTATUS InitUsbExtension(PDEVICE_EXTENSION Extension, PDEVICE_OBJECT DeviceObject, PDRIVER_OBJECT DriverObject,
                          PDEVICE_OBJECT PhysicalDeviceObject, const UNICODE_STRING* DeviceName)
{
    NTSTATUS status = InitDeviceExtension(Extension, DeviceObject, DriverObject, PhysicalDeviceObject, DeviceName);
    if (!NT_SUCCESS(status))
        return status;
    // The main queue is ready before the URB lookaside is made. Any failure here is returned, and
    // AddDevice deletes the partial device.
    InitializeQueue(DeviceObject, &Extension->MainQueue);
    Extension->MaxIsochPackets = MAX_ISOCH_PACKETS;
    Extension->SurpriseRemovalOk = 1;
    KeInitializeSpinLock(&Extension->FrameNumberLock);
    return InitUrbLookaside(Extension);
}

NTSTATUS MakeSymbolicLink(PDEVICE_EXTENSION Extension, ULONG Instance)
{
    // With an empty short name there is no device name to point the link at.
    if (Extension->ShortName.Length == 0)
        return STATUS_UNSUCCESSFUL;
    UNICODE_STRING target{};
    // The link name is LINK_PREFIX, kLinkName and the instance number. The target is DEVICE_PREFIX
    // plus the short name, which together form the device object's own name. For example, instance
    // 2 links "\DosDevices\<kLinkName>2" to "\Device\<kLinkName>2".
    NTSTATUS status = AppendUnicodeText(&Extension->SymbolicLinkName, LINK_PREFIX);
    if (NT_SUCCESS(status))
        status = AppendUnicodeText(&Extension->SymbolicLinkName, sarnic::kLinkName);
    if (NT_SUCCESS(status))
        status = AppendUnicodeNumber(&Extension->SymbolicLinkName, Instance);
    if (NT_SUCCESS(status))
        status = AppendUnicodeText(&target, DEVICE_PREFIX);
    if (NT_SUCCESS(status)) {
        // The short name is copied by its count rather than through AppendUnicodeText, which reads
        // until a zero.
        status = GrowUnicodeString(&target, Extension->ShortName.Length);
        if (NT_SUCCESS(status)) {
            for (ULONG i = 0; i < Extension->ShortName.Length / sizeof(WCHAR); ++i)
                target.Buffer[target.Length / sizeof(WCHAR) + i] = Extension->ShortName.Buffer[i];
            target.Length = static_cast<USHORT>(target.Length + Extension->ShortName.Length);
            target.Buffer[target.Length / sizeof(WCHAR)] = 0;
        }
    }
    if (NT_SUCCESS(status))
        status = IoCreateSymbolicLink(&Extension->SymbolicLinkName, &target);
    // The target is needed only for the call. The link name stays in the extension so the link can
    // be deleted later.
    FreeUnicodeString(&target);
    if (!NT_SUCCESS(status))
        FreeUnicodeString(&Extension->SymbolicLinkName);
    return status;
}

// Each step frees only what was set up and clears it afterwards. This works on a device whose
// set-up stopped partway, because its extension started zeroed.
void ReleaseDeviceResources(PDEVICE_EXTENSION Extension)
{
    if (Extension->SymbolicLinkName.Buffer != nullptr) {
        IoDeleteSymbolicLink(&Extension->SymbolicLinkName);
        FreeUnicodeString(&Extension->SymbolicLinkName);
    }
    FreeUnicodeString(&Extension->ShortName);
    if (Extension->Attached) {
        IoDetachDevice(Extension->LowerDeviceObject);
        Extension->Attached = 0;
    }
    if (Extension->FrameNumberUrb != nullptr) {
        // FrameNumberUrb points at the Urb inside its block. CONTAINING_RECORD steps back to the
        // URB_BLOCK that FreeUrb takes.
        FreeUrb(Extension, CONTAINING_RECORD(Extension->FrameNumberUrb, URB_BLOCK, Urb));
        Extension->FrameNumberUrb = nullptr;
    }
    if (Extension->FrameNumberIrp != nullptr) {
        IoFreeIrp(Extension->FrameNumberIrp);
        Extension->FrameNumberIrp = nullptr;
    }
    if (Extension->UrbLookasideReady) {
        ExDeleteNPagedLookasideList(&Extension->UrbLookaside);
        Extension->UrbLookasideReady = 0;
    }
    ForgetConfiguration(Extension);
    if (Extension->ReplayItem != nullptr) {
        IoFreeWorkItem(Extension->ReplayItem);
        Extension->ReplayItem = nullptr;
    }
}

}  // namespace

NTSTATUS AppendUnicodeText(PUNICODE_STRING String, const WCHAR* Text)
{
    // The extra length is counted in bytes. For example, appending "cd" to "ab" takes Length from
    // 4 to 8 and writes the terminator at index 4. An empty Text still leaves a terminated buffer.
    const ULONG extra = TextLength(Text) * sizeof(WCHAR);
    const NTSTATUS status = GrowUnicodeString(String, extra);
    if (!NT_SUCCESS(status))
        return status;
    WCHAR* end = String->Buffer + String->Length / sizeof(WCHAR);
    for (ULONG i = 0; i < extra / sizeof(WCHAR); ++i)
        end[i] = Text[i];
    String->Length = static_cast<USHORT>(String->Length + extra);
    String->Buffer[String->Length / sizeof(WCHAR)] = 0;
    return STATUS_SUCCESS;
}

NTSTATUS AppendUnicodeNumber(PUNICODE_STRING String, ULONG Number)
{
    // Twelve slots are enough: the largest ULONG has ten digits, plus the terminator.
    WCHAR digits[12];
    int n = 11;
    digits[n] = 0;
    // Digits are written from the end backwards. For example, 305 fills slots 10, 9 and 8 with
    // '5', '0' and '3', leaving n at 8. The do-while loop makes 0 yield "0".
    do {
        digits[--n] = static_cast<WCHAR>(u'0' + Number % 10);
        Number /= 10;
    } while (Number != 0);
    return AppendUnicodeText(String, digits + n);
}

void FreeUnicodeString(PUNICODE_STRING String)
{
    if (String->Buffer != nullptr)
        ExFreePoolWithTag(String->Buffer, SARNIC_POOL_TAG);
    String->Buffer = nullptr;
    String->Length = 0;
    String->MaximumLength = 0;
}

extern "C" __attribute__((visibility("default"))) NTSTATUS DriverEntry(PDRIVER_OBJECT DriverObject, PUNICODE_STRING)
{
    DriverObject->MajorFunction[IRP_MJ_CREATE] = DispatchCreate;
    DriverObject->MajorFunction[IRP_MJ_CLOSE] = DispatchClose;
    DriverObject->MajorFunction[IRP_MJ_READ] = DispatchRead;
    DriverObject->MajorFunction[IRP_MJ_WRITE] = DispatchWrite;
    DriverObject->MajorFunction[IRP_MJ_DEVICE_CONTROL] = DispatchDeviceControl;
    DriverObject->MajorFunction[IRP_MJ_CLEANUP] = DispatchCleanup;
    DriverObject->MajorFunction[IRP_MJ_POWER] = DispatchPower;
    DriverObject->MajorFunction[IRP_MJ_SYSTEM_CONTROL] = DispatchSystemControl;
    DriverObject->MajorFunction[IRP_MJ_PNP] = DispatchPnp;
    // Requests handed to the main queue are started through StartIoTransfer. Major functions left
    // unset get the I/O manager's default.
    DriverObject->DriverStartIo = StartIoTransfer;
    DriverObject->DriverUnload = DriverUnload;
    DriverObject->DriverExtension->AddDevice = AddDevice;
    return STATUS_SUCCESS;
}

// DriverEntry allocates nothing driver-wide, so unload has nothing to free.
void DriverUnload(PDRIVER_OBJECT) {}

NTSTATUS AddDevice(PDRIVER_OBJECT DriverObject, PDEVICE_OBJECT PhysicalDeviceObject)
{
    NTSTATUS status = STATUS_UNSUCCESSFUL;
    // Instance numbers are tried from 0 upward, and any failure moves on to the next. For example,
    // with 0 and 1 taken, the device becomes instance 2. The last failure's status is returned, or
    // STATUS_UNSUCCESSFUL when kMaxInstances is 0.
    for (ULONG n = 0; n < static_cast<ULONG>(sarnic::kMaxInstances); ++n) {
        PDEVICE_OBJECT device = nullptr;
        status = CreateDeviceObject(DriverObject, PhysicalDeviceObject, sarnic::kLinkName, n, &device);
        if (NT_SUCCESS(status)) {
            // Clearing DO_DEVICE_INITIALIZING only after the full set-up keeps opens away from a
            // half-built device.
            device->Flags &= ~DO_DEVICE_INITIALIZING;
            return STATUS_SUCCESS;
        }
        // A partly built device is deleted before the next number is tried. This also detaches it
        // and drops its link and name.
        if (device != nullptr)
            DeleteDevice(device);
    }
    return status;
}

NTSTATUS CreateDeviceObject(PDRIVER_OBJECT DriverObject, PDEVICE_OBJECT PhysicalDeviceObject, const WCHAR* LinkName,
                            ULONG Instance, PDEVICE_OBJECT* DeviceObject)
{
    *DeviceObject = nullptr;
    UNICODE_STRING deviceName{};
    NTSTATUS status = AppendUnicodeText(&deviceName, DEVICE_PREFIX);
    if (NT_SUCCESS(status))
        status = AppendUnicodeText(&deviceName, LinkName);
    if (NT_SUCCESS(status))
        status = AppendUnicodeNumber(&deviceName, Instance);
    if (!NT_SUCCESS(status)) {
        FreeUnicodeString(&deviceName);
        return status;
    }
    PDEVICE_OBJECT device = nullptr;
    status = IoCreateDevice(DriverObject, sizeof(DEVICE_EXTENSION), &deviceName, FILE_DEVICE_QUILLON, 0, FALSE, &device);
    if (!NT_SUCCESS(status)) {
        FreeUnicodeString(&deviceName);
        return status;
    }
    *DeviceObject = device;
    // Placement new value-initializes the extension, so every field starts zero or null.
    // ReleaseDeviceResources and DeleteDevice rely on that to tell what was set up.
    auto* extension = new (device->DeviceExtension) DEVICE_EXTENSION{};
    status = InitUsbExtension(extension, device, DriverObject, PhysicalDeviceObject, &deviceName);
    // The device name can be freed here because InitDeviceExtension keeps its own copy of the part
    // after the last backslash.
    FreeUnicodeString(&deviceName);
    if (!NT_SUCCESS(status))
        return status;
    // Everything a handle's requests and its clean-up use is ready before the
    // name is: a program may open the device as soon as it has one.
    InitializeQueue(device, &extension->IsochReadQueue);
    InitializeQueue(device, &extension->IsochWriteQueue);
    return MakeSymbolicLink(extension, Instance);
}

namespace {

NTSTATUS CreateInProgress(PDEVICE_EXTENSION Extension, PIRP Irp)
{
    NTSTATUS status = STATUS_SUCCESS;
    if (ReadLong(&Extension->PnpState) == StopPending || ReadLong(&Extension->NotStarted) == 1) {
        if (!CheckDeviceState(Extension, Irp, &status))
            return status;
        DecrementIoCount(Extension);  // the check below takes the open's one count
    }
    // The power-up's result is not checked; the state check that follows decides the open.
    PowerUpForOpen(Extension, PowerDeviceD0);
    if (!CheckDeviceState(Extension, Irp, &status))
        return status;

    const USHORT shareAccess = IoGetCurrentIrpStackLocation(Irp)->Parameters.Create.ShareAccess;
    bool first = false;
    KIRQL irql;
    KeAcquireSpinLock(&Extension->OpenLock, &irql);
    // Share access 0 asks for the device alone. For example, with OpenCount 1 it is refused. With
    // OpenCount 0 it is granted and sets ExclusiveOpen, after which every open is refused until a
    // close.
    if (Extension->ExclusiveOpen || (shareAccess == 0 && ReadLong(&Extension->OpenCount) != 0)) {
        status = STATUS_SHARING_VIOLATION;
    } else {
        // Only the open that takes OpenCount from 0 to 1 is first.
        first = InterlockedIncrement(&Extension->OpenCount) == 1;
        Extension->ExclusiveOpen = shareAccess == 0 ? 1 : 0;
        status = STATUS_SUCCESS;
    }
    KeReleaseSpinLock(&Extension->OpenLock, irql);

    if (NT_SUCCESS(status)) {
        IncrementIoCount(Extension);  // held by the handle until its close
        // A device still being started gets its pipes fresh from the start's own
        // configuration, which is written meanwhile: only a started one is touched.
        if (first && IsStarted(Extension))
            StartPipesAfresh(Extension);
    }
    Irp->IoStatus.Information = 0;
    return CompleteRequest(Extension, Irp, status);
}

}  // namespace

NTSTATUS DispatchCreate(PDEVICE_OBJECT DeviceObject, PIRP Irp)
{
    PDEVICE_EXTENSION extension = ExtensionOf(DeviceObject);
    // Until the open is decided it keeps the device from powering down, as a
    // handle does: a close of another handle meanwhile leaves the device up. The
    // count taken around it keeps the device while the mark is cleared.
    IncrementIoCount(extension);
    // The order is count, mark, gate, decision, then the reverse. The mark and count outlive the
    // decision.
    InterlockedIncrement(&extension->OpensInProgress);
    // One open at a time: no program's transfers can start while the first
    // open starts the pipes afresh.
    KeWaitForSingleObject(&extension->OpenGate, Executive, KernelMode, FALSE, nullptr);
    const NTSTATUS status = CreateInProgress(extension, Irp);
    KeSetEvent(&extension->OpenGate, 0, FALSE);
    InterlockedDecrement(&extension->OpensInProgress);
    DecrementIoCount(extension);
    return status;
}

NTSTATUS DispatchClose(PDEVICE_OBJECT DeviceObject, PIRP Irp)
{
    PDEVICE_EXTENSION extension = ExtensionOf(DeviceObject);
    IncrementIoCount(extension);
    KIRQL irql;
    KeAcquireSpinLock(&extension->OpenLock, &irql);
    // Clearing on every close holds because an exclusive handle is granted only when no other
    // handle exists and blocks all later ones. When it closes it was the only handle, and shared
    // handles never set the flag.
    extension->ExclusiveOpen = 0;
    InterlockedDecrement(&extension->OpenCount);
    KeReleaseSpinLock(&extension->OpenLock, irql);
    // The power-down is asked for only after OpenCount has dropped.
    PowerDownWhenIdle(extension, PowerDeviceD3);
    Irp->IoStatus.Information = 0;
    CompleteRequest(extension, Irp, STATUS_SUCCESS);
    // The count taken on entry keeps the device until the close is completed.
    DecrementIoCount(extension);
    return STATUS_SUCCESS;
}

void DeleteDevice(PDEVICE_OBJECT DeviceObject)
{
    PDEVICE_EXTENSION extension = ExtensionOf(DeviceObject);
    // A queue the set-up never reached keeps the null DeviceObject of the zeroed extension and is
    // skipped. A null file object takes every file object's requests.
    if (extension->IsochReadQueue.DeviceObject != nullptr)
        CancelQueuedRequests(&extension->IsochReadQueue, nullptr);
    if (extension->IsochWriteQueue.DeviceObject != nullptr)
        CancelQueuedRequests(&extension->IsochWriteQueue, nullptr);
    ReleaseDeviceResources(extension);
    // The device object goes last, because the extension released above lives inside it.
    IoDeleteDevice(DeviceObject);
}
