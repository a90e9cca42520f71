// USB configuration and request blocks: the URB pool, synchronous and
// asynchronous submission, descriptors, configuration, pipes.

#include "Driver.h"

#include <algorithm>
#include <cstring>

namespace {

// Bytes for a URB_BLOCK whose Urb member holds urbSize bytes: the fields placed before Urb plus
// the URB itself. Variable-length URBs, such as isochronous and select-configuration ones, are
// sized with this.
constexpr std::size_t UrbBlockSize(std::size_t urbSize) { return offsetof(URB_BLOCK, Urb) + urbSize; }

// Every lookaside entry is sized for the largest URB it may carry: the larger of a plain URB and
// an isochronous URB of MaxIsochPackets packets. SubmitIsochTransfer refuses more packets than
// that, so an isochronous URB always fits its entry.
std::size_t LookasideEntrySize(ULONG maxIsochPackets)
{
    return UrbBlockSize(std::max(sizeof(URB), UrbIsochTransferSize(maxIsochPackets)));
}

// The length is truncated to USHORT. The status is reset to success on every use, so a block that
// is reused, like the frame-number URB, never reports an earlier failure as its own.
void SetHeader(PURB Urb, std::size_t Length, USHORT Function)
{
    Urb->UrbHeader.Length = static_cast<USHORT>(Length);
    Urb->UrbHeader.Function = Function;
    Urb->UrbHeader.Status = USBD_STATUS_SUCCESS;
}

// Reads a descriptor of the device synchronously; *Received = bytes that arrived.
NTSTATUS ReadDescriptor(PDEVICE_EXTENSION Extension, UCHAR Type, PVOID Buffer, ULONG Length, ULONG* Received)
{
    *Received = 0;
    // The block comes from the lookaside list. FreeUrb sends it back there because its function is
    // neither select configuration nor select interface.
    PURB_BLOCK block = AllocateUrb(Extension, UrbKindDescriptor);
    if (block == nullptr)
        return STATUS_NO_MEMORY;
    auto& r = block->Urb.UrbControlDescriptorRequest;
    SetHeader(&block->Urb, sizeof r, URB_FUNCTION_GET_DESCRIPTOR_FROM_DEVICE);
    r.DescriptorType = Type;
    r.Index = 0;
    r.LanguageId = 0;
    r.TransferBuffer = Buffer;
    r.TransferBufferLength = Length;
    r.TransferBufferMDL = nullptr;
    // No IRP and no routine are passed, so SubmitUrb takes its synchronous path and returns only
    // after the bus has finished.
    NTSTATUS status = SubmitUrb(Extension, block, nullptr, nullptr, nullptr);
    // The transport succeeded but the USB request failed, so the USBD status becomes the result.
    if (NT_SUCCESS(status) && !USBD_SUCCESS(block->Urb.UrbHeader.Status))
        status = block->Urb.UrbHeader.Status;
    if (NT_SUCCESS(status))
        *Received = std::min(r.TransferBufferLength, Length);
    FreeUrb(Extension, block);
    return status;
}

// Calls Visit(descriptor bytes, length, type) for each descriptor of the held
// configuration, bounded by the bytes held; stops at a malformed length or
// when Visit returns false.
template <typename Visit>
void WalkConfiguration(PDEVICE_EXTENSION Extension, ULONG From, Visit&& visit)
{
    auto* bytes = reinterpret_cast<UCHAR*>(Extension->ConfigDescriptor);
    const ULONG end = Extension->ConfigDescriptorLength;
    // The loop runs only while the length and type bytes are both inside the bytes held. Example:
    // with end 25, a 9-byte descriptor at 9 moves on to 18, and one claiming 9 bytes at 18 would
    // reach 27 and ends the walk.
    for (ULONG at = From; at + 2 <= end;) {
        const UCHAR length = bytes[at];
        // A length below 2 would never advance the walk; a length running past end would let Visit
        // read beyond the bytes held.
        if (length < 2 || at + length > end)
            return;
        if (!visit(bytes + at, length, bytes[at + 1]))
            return;
        at += length;
    }
}

// One line per interface number: its first alternate setting seen and that setting's endpoint
// count, which SelectConfiguration uses to size the interface entry.
struct InterfaceSummary {
    UCHAR Number;
    UCHAR Alternate;
    UCHAR Endpoints;
};

// The interfaces of the configuration: the first descriptor of each run of
// interface descriptors with one number.
ULONG CollectInterfaces(PDEVICE_EXTENSION Extension, InterfaceSummary* Out, ULONG Room)
{
    ULONG count = 0;
    // Starts at -1, a value no byte-sized interface number can equal, so the first interface
    // descriptor always counts.
    int lastNumber = -1;
    WalkConfiguration(Extension, 0, [&](UCHAR* d, UCHAR length, UCHAR type) {
        if (type != USB_INTERFACE_DESCRIPTOR_TYPE || length < sizeof(USB_INTERFACE_DESCRIPTOR))
            return true;
        auto* i = reinterpret_cast<PUSB_INTERFACE_DESCRIPTOR>(d);
        // Only a change of number starts a new interface. Example: descriptors 0/alt 0, 0/alt 1,
        // 1/alt 0 give count 2, with summaries (0,0,…) and (1,0,…).
        if (i->bInterfaceNumber != lastNumber) {
            // count keeps rising past Room, so a call with a null Out returns the full total,
            // which the caller uses to size Out.
            if (Out != nullptr && count < Room)
                Out[count] = InterfaceSummary{i->bInterfaceNumber, i->bAlternateSetting, i->bNumEndpoints};
            ++count;
        }
        lastNumber = i->bInterfaceNumber;
        return true;
    });
    return count;
}

}  // namespace

// The entry size is fixed here from MaxIsochPackets at the moment of the call. Initialising the
// list cannot fail, so this always returns success.
NTSTATUS InitUrbLookaside(PDEVICE_EXTENSION Extension)
{
    ExInitializeNPagedLookasideList(&Extension->UrbLookaside, nullptr, nullptr, 0,
                                    LookasideEntrySize(Extension->MaxIsochPackets), SARNIC_URB_TAG, 0);
    Extension->UrbLookasideReady = 1;
    return STATUS_SUCCESS;
}

PURB_BLOCK AllocateUrb(PDEVICE_EXTENSION Extension, int Kind)
{
    // Kind is checked only for its range. Every accepted kind gets an entry of the same size.
    if (Kind < UrbKindDescriptor || Kind > UrbKindIsoch)
        return nullptr;
    auto* block = static_cast<PURB_BLOCK>(ExAllocateFromNPagedLookasideList(&Extension->UrbLookaside));
    if (block == nullptr)
        return nullptr;
    // The whole entry is zeroed, so every URB field the builders leave unset reads as zero.
    std::memset(block, 0, LookasideEntrySize(Extension->MaxIsochPackets));
    // Completion routines such as FrameNumberDone and IsochTransferComplete find the extension
    // through this field, taken from their context.
    block->DeviceObject = Extension->DeviceObject;
    return block;
}

void FreeUrb(PDEVICE_EXTENSION Extension, PURB_BLOCK Block)
{
    // Where a block came from is judged by its URB function. Select-configuration and
    // select-interface blocks are pool allocations of varying size; every other function goes back
    // to the lookaside list. The header's Function must therefore stay as set until the block is
    // freed.
    const USHORT function = Block->Urb.UrbHeader.Function;
    if (function == URB_FUNCTION_SELECT_CONFIGURATION || function == URB_FUNCTION_SELECT_INTERFACE)
        ExFreePoolWithTag(Block, SARNIC_POOL_TAG);
    else
        ExFreeToNPagedLookasideList(&Extension->UrbLookaside, Block);
}

NTSTATUS SubmitUrb(PDEVICE_EXTENSION Extension, PURB_BLOCK Block, PIRP Irp, PIO_COMPLETION_ROUTINE Routine,
                   PVOID Context)
{
    // The asynchronous path is taken only when both Irp and Routine are given; with either one
    // null, the synchronous path runs and Irp is unused. The caller's IRP is sent down through its
    // next stack location. The routine runs on success, error and cancel, with the block as its
    // context by default. This path returns STATUS_PENDING whatever IoCallDriver returns, and the
    // routine sees the outcome.
    if (Irp != nullptr && Routine != nullptr) {
        PIO_STACK_LOCATION next = IoGetNextIrpStackLocation(Irp);
        next->MajorFunction = IRP_MJ_INTERNAL_DEVICE_CONTROL;
        next->Parameters.DeviceIoControl.IoControlCode = IOCTL_INTERNAL_USB_SUBMIT_URB;
        next->Parameters.Others.Argument1 = &Block->Urb;
        IoSetCompletionRoutine(Irp, Routine, Context != nullptr ? Context : Block, TRUE, TRUE, TRUE);
        IoCallDriver(Extension->LowerDeviceObject, Irp);
        return STATUS_PENDING;
    }
    KEVENT done;
    KeInitializeEvent(&done, NotificationEvent, FALSE);
    IO_STATUS_BLOCK ioStatus{};
    // An internal device-control IRP is built that signals done and fills ioStatus when it
    // completes; the I/O manager releases it after completion.
    PIRP irp = IoBuildDeviceIoControlRequest(IOCTL_INTERNAL_USB_SUBMIT_URB, Extension->LowerDeviceObject, nullptr, 0,
                                             nullptr, 0, TRUE, &done, &ioStatus);
    if (irp == nullptr)
        return STATUS_INSUFFICIENT_RESOURCES;
    IoGetNextIrpStackLocation(irp)->Parameters.Others.Argument1 = &Block->Urb;
    // The I/O count covers the call and the wait, so a remove that waits on the count cannot pass
    // while this request is with the bus.
    IncrementIoCount(Extension);
    const NTSTATUS status = IoCallDriver(Extension->LowerDeviceObject, irp);
    if (!NT_SUCCESS(status)) {
        DecrementIoCount(Extension);
        return status;
    }
    // Any non-failure status, pending included, is followed by a wait; the result then comes from
    // the completed IRP, not from IoCallDriver.
    KeWaitForSingleObject(&done, Executive, KernelMode, FALSE, nullptr);
    DecrementIoCount(Extension);
    return ioStatus.Status;
}

NTSTATUS OnStartDevice(PDEVICE_OBJECT DeviceObject)
{
    PDEVICE_EXTENSION extension = ExtensionOf(DeviceObject);
    // The pipe table is cleared before the start, so no read or write pipe of an earlier
    // configuration stays selected if this start fails.
    ResetPipeTable(extension);
    const NTSTATUS status = StartUsbDevice(extension);
    if (NT_SUCCESS(status))
        SetDefaultPipes(extension);
    else
        ForgetConfiguration(extension);  // nothing of an earlier start answers for the failed one
    return status;
}

NTSTATUS OnStopDevice(PDEVICE_OBJECT DeviceObject, bool DeviceGone)
{
    // The result of Deconfigure is dropped; a stop always reports success.
    Deconfigure(ExtensionOf(DeviceObject), DeviceGone);
    return STATUS_SUCCESS;
}

NTSTATUS StartUsbDevice(PDEVICE_EXTENSION Extension)
{
    ULONG received = 0;
    // The device descriptor is read before the configuration. DeviceDescriptorLength records the
    // bytes that arrived, which may be fewer than the field holds.
    NTSTATUS status = ReadDescriptor(Extension, USB_DEVICE_DESCRIPTOR_TYPE, Extension->DeviceDescriptor,
                                     sizeof Extension->DeviceDescriptor, &received);
    if (!NT_SUCCESS(status))
        return status;
    Extension->DeviceDescriptorLength = received;
    return ReadConfigDescriptor(Extension);
}

NTSTATUS ReadConfigDescriptor(PDEVICE_EXTENSION Extension)
{
    // The held descriptor is freed first, so a failure below leaves the extension holding none.
    if (Extension->ConfigDescriptor != nullptr) {
        ExFreePoolWithTag(Extension->ConfigDescriptor, SARNIC_POOL_TAG);
        Extension->ConfigDescriptor = nullptr;
        Extension->ConfigDescriptorLength = 0;
    }
    ULONG size = INITIAL_CONFIG_SIZE;
    for (;;) {
        auto* buffer = static_cast<PUSB_CONFIGURATION_DESCRIPTOR>(
            ExAllocatePoolWithTag(NonPagedPool, size, SARNIC_POOL_TAG));
        if (buffer == nullptr)
            return STATUS_NO_MEMORY;
        ULONG received = 0;
        NTSTATUS status = ReadDescriptor(Extension, USB_CONFIGURATION_DESCRIPTOR_TYPE, buffer, size, &received);
        if (NT_SUCCESS(status) && received < sizeof(USB_CONFIGURATION_DESCRIPTOR))
            status = STATUS_UNSUCCESSFUL;  // not even the configuration's own header arrived
        if (!NT_SUCCESS(status)) {
            ExFreePoolWithTag(buffer, SARNIC_POOL_TAG);
            return status;
        }
        const ULONG total = buffer->wTotalLength;
        // The buffer is kept once it holds the whole configuration, or once the device sent less
        // than asked for. Otherwise the read is repeated at wTotalLength. Example: size 9,
        // wTotalLength 32 and 9 bytes received give a second read of 32. That read, receiving 32,
        // is kept with length 32.
        if (total <= size || received < size) {
            Extension->ConfigDescriptor = buffer;
            // The length held is the smaller of what arrived and what the descriptor claims, so
            // later walks never cross either bound.
            Extension->ConfigDescriptorLength = std::min(total, received);
            break;
        }
        ExFreePoolWithTag(buffer, SARNIC_POOL_TAG);
        size = total;
    }
    // A failed selection frees the descriptor again, so a failed start holds no configuration.
    const NTSTATUS status = SelectConfiguration(Extension);
    if (!NT_SUCCESS(status)) {
        ExFreePoolWithTag(Extension->ConfigDescriptor, SARNIC_POOL_TAG);
        Extension->ConfigDescriptor = nullptr;
        Extension->ConfigDescriptorLength = 0;
    }
    return status;
}

NTSTATUS SelectConfiguration(PDEVICE_EXTENSION Extension)
{
    // Two passes are made: this one counts the interfaces, and a second one below fills the array
    // sized by that count.
    const ULONG count = CollectInterfaces(Extension, nullptr, 0);
    if (count == 0)
        return STATUS_UNSUCCESSFUL;
    auto* interfaces = static_cast<InterfaceSummary*>(
        ExAllocatePoolWithTag(NonPagedPool, sizeof(InterfaceSummary) * count, SARNIC_POOL_TAG));
    if (interfaces == nullptr)
        return STATUS_NO_MEMORY;
    CollectInterfaces(Extension, interfaces, count);

    // The URB is the select-configuration header followed by one interface-information entry per
    // interface, each sized for its endpoint count. It is built in pool memory rather than the
    // lookaside list because its size varies, and FreeUrb recognises it by its function.
    std::size_t urbSize = UrbSelectConfigurationHeaderSize();
    for (ULONG i = 0; i < count; ++i)
        urbSize += UsbdInterfaceInformationSize(interfaces[i].Endpoints);
    auto* block = static_cast<PURB_BLOCK>(ExAllocatePoolWithTag(NonPagedPool, UrbBlockSize(urbSize), SARNIC_POOL_TAG));
    if (block == nullptr) {
        ExFreePoolWithTag(interfaces, SARNIC_POOL_TAG);
        return STATUS_NO_MEMORY;
    }
    std::memset(block, 0, UrbBlockSize(urbSize));
    block->DeviceObject = Extension->DeviceObject;
    SetHeader(&block->Urb, urbSize, URB_FUNCTION_SELECT_CONFIGURATION);
    block->Urb.UrbSelectConfiguration.ConfigurationDescriptor = Extension->ConfigDescriptor;
    auto* entry = reinterpret_cast<UCHAR*>(&block->Urb.UrbSelectConfiguration.Interface);
    for (ULONG i = 0; i < count; ++i) {
        auto* info = reinterpret_cast<PUSBD_INTERFACE_INFORMATION>(entry);
        info->Length = static_cast<USHORT>(UsbdInterfaceInformationSize(interfaces[i].Endpoints));
        info->InterfaceNumber = interfaces[i].Number;
        info->AlternateSetting = interfaces[i].Alternate;
        for (ULONG p = 0; p < interfaces[i].Endpoints; ++p)
            info->Pipes[p].MaximumTransferSize = PIPE_MAX_TRANSFER;
        // Entries are packed back to back: each one starts Length bytes after the one before it.
        entry += info->Length;
    }
    ExFreePoolWithTag(interfaces, SARNIC_POOL_TAG);

    NTSTATUS status = SubmitUrb(Extension, block, nullptr, nullptr, nullptr);
    if (NT_SUCCESS(status) && !USBD_SUCCESS(block->Urb.UrbHeader.Status))
        status = block->Urb.UrbHeader.Status;
    if (NT_SUCCESS(status)) {
        // After the request, the bus has filled in the entries, pipe handles included. Only the
        // first interface's entry is copied into InterfaceInfo, and the earlier copy is freed
        // before it is replaced.
        const auto* first = &block->Urb.UrbSelectConfiguration.Interface;
        if (Extension->InterfaceInfo != nullptr)
            ExFreePoolWithTag(Extension->InterfaceInfo, SARNIC_POOL_TAG);
        Extension->InterfaceInfo =
            static_cast<PUSBD_INTERFACE_INFORMATION>(ExAllocatePoolWithTag(NonPagedPool, first->Length, SARNIC_POOL_TAG));
        if (Extension->InterfaceInfo == nullptr)
            status = STATUS_NO_MEMORY;
        else
            std::memcpy(Extension->InterfaceInfo, first, first->Length);
        // The handle is stored even when copying the interface entry failed.
        Extension->ConfigurationHandle = block->Urb.UrbSelectConfiguration.ConfigurationHandle;
    }
    FreeUrb(Extension, block);
    return status;
}

NTSTATUS Deconfigure(PDEVICE_EXTENSION Extension, bool DeviceGone)
{
    // Nothing is sent when the device is gone or was never configured. The handle is not cleared
    // here.
    if (DeviceGone || Extension->ConfigurationHandle == nullptr)
        return STATUS_SUCCESS;
    const std::size_t urbSize = UrbSelectConfigurationHeaderSize();
    auto* block = static_cast<PURB_BLOCK>(ExAllocatePoolWithTag(NonPagedPool, UrbBlockSize(urbSize), SARNIC_POOL_TAG));
    if (block == nullptr)
        return STATUS_NO_MEMORY;
    std::memset(block, 0, UrbBlockSize(urbSize));
    block->DeviceObject = Extension->DeviceObject;
    SetHeader(&block->Urb, urbSize, URB_FUNCTION_SELECT_CONFIGURATION);
    // A select-configuration request with no descriptor asks the bus to put the device in its
    // unconfigured state.
    block->Urb.UrbSelectConfiguration.ConfigurationDescriptor = nullptr;
    block->Urb.UrbSelectConfiguration.ConfigurationHandle = Extension->ConfigurationHandle;
    const NTSTATUS status = SubmitUrb(Extension, block, nullptr, nullptr, nullptr);
    FreeUrb(Extension, block);
    return status;
}

ULONG PipeCount(PDEVICE_EXTENSION Extension)
{
    if (Extension->InterfaceInfo == nullptr)
        return 0;
    // The count is capped at MAX_PIPES, so an index below it stays inside PipeType and
    // PipeTransfer. It is zero before any interface is held.
    return std::min<ULONG>(Extension->InterfaceInfo->NumberOfPipes, MAX_PIPES);
}

void ResetPipeTable(PDEVICE_EXTENSION Extension)
{
    Extension->ReadPipe = NO_PIPE;
    Extension->WritePipe = NO_PIPE;
    for (int i = 0; i < MAX_PIPES; ++i) {
        // Type 0 is not isochronous, bulk or interrupt, so a pipe never typed by SetDefaultPipes
        // passes none of those checks.
        Extension->PipeType[i] = 0;
        Extension->PipeTransfer[i].Remaining = 0;
    }
}

void ForgetConfiguration(PDEVICE_EXTENSION Extension)
{
    // Both configuration buffers are freed and their lengths zeroed; ConfigurationHandle is left
    // as it stands.
    if (Extension->InterfaceInfo != nullptr) {
        ExFreePoolWithTag(Extension->InterfaceInfo, SARNIC_POOL_TAG);
        Extension->InterfaceInfo = nullptr;
    }
    if (Extension->ConfigDescriptor != nullptr) {
        ExFreePoolWithTag(Extension->ConfigDescriptor, SARNIC_POOL_TAG);
        Extension->ConfigDescriptor = nullptr;
    }
    Extension->ConfigDescriptorLength = 0;
    Extension->DeviceDescriptorLength = 0;
}

void SetDefaultPipes(PDEVICE_EXTENSION Extension)
{
    // Pipe i is typed from the i-th endpoint descriptor of the selected interface.
    for (ULONG i = 0; i < PipeCount(Extension); ++i) {
        PUSB_ENDPOINT_DESCRIPTOR endpoint = FindEndpointDescriptor(Extension, i);
        if (endpoint == nullptr)
            continue;
        const UCHAR type = endpoint->bmAttributes;
        // Only an attribute byte equal to one of the three types counts; if any other bits are
        // set, the pipe is left untyped.
        if (type != UsbdPipeTypeIsochronous && type != UsbdPipeTypeBulk && type != UsbdPipeTypeInterrupt)
            continue;
        Extension->PipeType[i] = type;
        const bool in = (endpoint->bEndpointAddress & USB_ENDPOINT_DIRECTION_MASK) != 0;
        // The first IN pipe becomes the read pipe and the first OUT pipe the write pipe. Example:
        // endpoints 0x81 bulk, 0x02 bulk and 0x83 interrupt give read 0 and write 1; pipe 2 is
        // typed but not selected.
        if (in && Extension->ReadPipe == NO_PIPE)
            Extension->ReadPipe = static_cast<UCHAR>(i);
        else if (!in && Extension->WritePipe == NO_PIPE)
            Extension->WritePipe = static_cast<UCHAR>(i);
    }
}

PUSB_INTERFACE_DESCRIPTOR FindInterfaceDescriptor(PDEVICE_EXTENSION Extension)
{
    if (Extension->ConfigDescriptor == nullptr)
        return nullptr;
    PUSB_INTERFACE_DESCRIPTOR found = nullptr;
    // With nothing selected yet, the result is the descriptor right after the configuration
    // header, provided it fits in the bytes held.
    if (Extension->InterfaceInfo == nullptr) {
        const ULONG header = Extension->ConfigDescriptor->bLength;
        if (header + sizeof(USB_INTERFACE_DESCRIPTOR) > Extension->ConfigDescriptorLength)
            return nullptr;
        return reinterpret_cast<PUSB_INTERFACE_DESCRIPTOR>(reinterpret_cast<UCHAR*>(Extension->ConfigDescriptor) + header);
    }
    // Once a selection exists, the walk looks for the interface number and alternate setting
    // recorded in InterfaceInfo.
    WalkConfiguration(Extension, 0, [&](UCHAR* d, UCHAR length, UCHAR type) {
        if (type != USB_INTERFACE_DESCRIPTOR_TYPE || length < sizeof(USB_INTERFACE_DESCRIPTOR))
            return true;
        auto* i = reinterpret_cast<PUSB_INTERFACE_DESCRIPTOR>(d);
        if (i->bInterfaceNumber == Extension->InterfaceInfo->InterfaceNumber &&
            i->bAlternateSetting == Extension->InterfaceInfo->AlternateSetting) {
            found = i;
            return false;
        }
        return true;
    });
    return found;
}

PUSB_ENDPOINT_DESCRIPTOR FindEndpointDescriptor(PDEVICE_EXTENSION Extension, ULONG Index)
{
    PUSB_INTERFACE_DESCRIPTOR interface = FindInterfaceDescriptor(Extension);
    // The index must lie within both the interface's endpoint count and the pipe table.
    if (interface == nullptr || Index >= interface->bNumEndpoints || Index >= static_cast<ULONG>(MAX_PIPES))
        return nullptr;
    const ULONG from = static_cast<ULONG>(reinterpret_cast<UCHAR*>(interface) -
                                          reinterpret_cast<UCHAR*>(Extension->ConfigDescriptor)) +
                       interface->bLength;
    PUSB_ENDPOINT_DESCRIPTOR found = nullptr;
    ULONG seen = 0;
    // The walk starts just past the interface descriptor. Other descriptor types are skipped, and
    // it stops at the next interface descriptor, so endpoints of another interface or alternate
    // setting are never counted.
    WalkConfiguration(Extension, from, [&](UCHAR* d, UCHAR length, UCHAR type) {
        if (type == USB_INTERFACE_DESCRIPTOR_TYPE)
            return false;
        if (type != USB_ENDPOINT_DESCRIPTOR_TYPE || length < sizeof(USB_ENDPOINT_DESCRIPTOR))
            return true;
        if (seen++ == Index) {
            found = reinterpret_cast<PUSB_ENDPOINT_DESCRIPTOR>(d);
            return false;
        }
        return true;
    });
    return found;
}

namespace {

// A pipe request (URB_FUNCTION_RESET_PIPE or URB_FUNCTION_ABORT_PIPE), carried out
// synchronously.
NTSTATUS PipeRequest(PDEVICE_EXTENSION Extension, ULONG Pipe, USHORT Function)
{
    // The block comes from the lookaside list under the reset-pipe kind for both functions. Pipe
    // is not checked here; ResetPipe and StartPipesAfresh keep it below PipeCount.
    PURB_BLOCK block = AllocateUrb(Extension, UrbKindResetPipe);
    if (block == nullptr)
        return STATUS_NO_MEMORY;
    SetHeader(&block->Urb, sizeof(URB_PIPE_REQUEST), Function);
    block->Urb.UrbPipeRequest.PipeHandle = Extension->InterfaceInfo->Pipes[Pipe].PipeHandle;
    NTSTATUS status = SubmitUrb(Extension, block, nullptr, nullptr, nullptr);
    if (NT_SUCCESS(status) && !USBD_SUCCESS(block->Urb.UrbHeader.Status))
        status = block->Urb.UrbHeader.Status;
    FreeUrb(Extension, block);
    return status;
}

}  // namespace

NTSTATUS ResetPipe(PDEVICE_EXTENSION Extension, ULONG Pipe)
{
    if (Pipe >= PipeCount(Extension))
        return STATUS_INVALID_PARAMETER;
    // The pipe is first reset on the host side. Only when that succeeds is the endpoint's halt
    // feature cleared on the device.
    NTSTATUS status = PipeRequest(Extension, Pipe, URB_FUNCTION_RESET_PIPE);
    if (!NT_SUCCESS(status))
        return status;

    PURB_BLOCK block = AllocateUrb(Extension, UrbKindClearHalt);
    if (block == nullptr)
        return STATUS_NO_MEMORY;
    SetHeader(&block->Urb, sizeof(URB_CONTROL_FEATURE_REQUEST), URB_FUNCTION_CLEAR_FEATURE_TO_ENDPOINT);
    block->Urb.UrbControlFeatureRequest.FeatureSelector = USB_FEATURE_ENDPOINT_STALL;
    // For an endpoint feature, the request's Index carries the endpoint address.
    block->Urb.UrbControlFeatureRequest.Index = Extension->InterfaceInfo->Pipes[Pipe].EndpointAddress;
    status = SubmitUrb(Extension, block, nullptr, nullptr, nullptr);
    if (NT_SUCCESS(status) && !USBD_SUCCESS(block->Urb.UrbHeader.Status))
        status = block->Urb.UrbHeader.Status;
    FreeUrb(Extension, block);
    return status;
}

void StartPipesAfresh(PDEVICE_EXTENSION Extension)
{
    for (ULONG pipe = 0; pipe < PipeCount(Extension); ++pipe) {
        // Each pipe that IsTransferPipe accepts has its outstanding transfers aborted and is then
        // reset. Failures are not reported; a pipe whose abort fails is left as it is.
        if (IsTransferPipe(Extension->PipeType[pipe]) &&
            NT_SUCCESS(PipeRequest(Extension, pipe, URB_FUNCTION_ABORT_PIPE)))
            ResetPipe(Extension, pipe);
    }
}

NTSTATUS ReadStringDescriptor(PDEVICE_EXTENSION Extension, USHORT LanguageId, ULONG Index, PUNICODE_STRING String)
{
    String->Length = 0;
    // The index goes in the low byte of wValue, so values above 255 cannot be expressed.
    if (Index > 255)
        return STATUS_INVALID_PARAMETER;
    const auto value = static_cast<USHORT>((USB_STRING_DESCRIPTOR_TYPE << 8) | Index);
    UCHAR head[2] = {0, 0};
    ULONG received = 0;
    // The first read asks only for the two header bytes; head[0] gives the descriptor's full
    // length.
    NTSTATUS status = ControlRequestSync(Extension, head, 2, URB_FUNCTION_GET_DESCRIPTOR_FROM_DEVICE, 0, value,
                                         LanguageId, true, &received);
    if (!NT_SUCCESS(status))
        return status;
    const ULONG b = received >= 1 ? head[0] : 0;
    // A descriptor of two bytes or fewer holds no characters, and the call succeeds with an empty
    // string.
    if (b <= 2)
        return STATUS_SUCCESS;

    auto* buffer = static_cast<UCHAR*>(ExAllocatePoolWithTag(PagedPool, b, SARNIC_POOL_TAG));
    if (buffer == nullptr)
        return STATUS_INSUFFICIENT_RESOURCES;
    // The string buffer is replaced only when it is missing or too small for b bytes plus two for
    // a terminator.
    if (String->Buffer == nullptr || String->MaximumLength < b + 2) {
        FreeUnicodeString(String);
        String->Buffer = static_cast<WCHAR*>(ExAllocatePoolWithTag(PagedPool, b + 2, SARNIC_POOL_TAG));
        if (String->Buffer == nullptr) {
            ExFreePoolWithTag(buffer, SARNIC_POOL_TAG);
            return STATUS_INSUFFICIENT_RESOURCES;
        }
        String->MaximumLength = static_cast<USHORT>(b + 2);
    }
    status = ControlRequestSync(Extension, buffer, b, URB_FUNCTION_GET_DESCRIPTOR_FROM_DEVICE, 0, value, LanguageId,
                                true, &received);
    if (!NT_SUCCESS(status)) {
        ExFreePoolWithTag(buffer, SARNIC_POOL_TAG);
        return status;
    }
    // Only what arrived, after the header, in whole UTF-16 units.
    const ULONG arrived = std::min(received, b);
    // The two header bytes are dropped and an odd trailing byte is cut. Example: 11 bytes arrive
    // with b 11, so length is 8, which is four characters.
    ULONG length = arrived > 2 ? ((arrived - 2) & ~1u) : 0;
    std::memcpy(String->Buffer, buffer + 2, length);
    // A trailing null character is not counted in Length. The buffer is always terminated, and b +
    // 2 bytes leave room for it.
    if (length >= 2 && String->Buffer[length / 2 - 1] == 0)
        length -= 2;
    String->Length = static_cast<USHORT>(length);
    String->Buffer[length / 2] = 0;
    ExFreePoolWithTag(buffer, SARNIC_POOL_TAG);
    return STATUS_SUCCESS;
}

namespace {

NTSTATUS FrameNumberDone(PDEVICE_OBJECT, PIRP, PVOID Context)
{
    // This balances the IncrementIoCount made before the frame-number URB is sent. Returning
    // more-processing keeps the IRP, which the extension owns and reuses, from being completed
    // further or freed.
    DecrementIoCount(ExtensionOf(static_cast<PURB_BLOCK>(Context)->DeviceObject));
    return STATUS_MORE_PROCESSING_REQUIRED;
}

}  // namespace

ULONGLONG GetCurrentFrameNumber(PDEVICE_EXTENSION Extension)
{
    KIRQL irql;
    // The lock serialises callers on the single URB and IRP held in the extension; both are
    // created on first use and kept.
    KeAcquireSpinLock(&Extension->FrameNumberLock, &irql);
    if (Extension->FrameNumberUrb == nullptr) {
        PURB_BLOCK block = AllocateUrb(Extension, UrbKindControl);
        Extension->FrameNumberUrb = block != nullptr ? &block->Urb : nullptr;
    }
    if (Extension->FrameNumberIrp == nullptr)
        Extension->FrameNumberIrp = IoAllocateIrp(Extension->DeviceObject->StackSize, FALSE);
    // If either one cannot be allocated, the frame number reported is 0.
    if (Extension->FrameNumberUrb == nullptr || Extension->FrameNumberIrp == nullptr) {
        KeReleaseSpinLock(&Extension->FrameNumberLock, irql);
        return 0;
    }
    PURB_BLOCK block = CONTAINING_RECORD(Extension->FrameNumberUrb, URB_BLOCK, Urb);
    SetHeader(&block->Urb, sizeof(URB_GET_CURRENT_FRAME_NUMBER), URB_FUNCTION_GET_CURRENT_FRAME_NUMBER);
    // The IRP is reset so that it can be sent down again.
    IoReuseIrp(Extension->FrameNumberIrp, STATUS_SUCCESS);
    IncrementIoCount(Extension);
    SubmitUrb(Extension, block, Extension->FrameNumberIrp, FrameNumberDone, block);
    const ULONGLONG frame = block->Urb.UrbGetCurrentFrameNumber.FrameNumber;
    KeReleaseSpinLock(&Extension->FrameNumberLock, irql);
    return frame;
}

NTSTATUS SubmitBulkTransfer(PDEVICE_EXTENSION Extension, PURB_BLOCK Block, PVOID Buffer, ULONG Length, ULONG Pipe,
                            PIRP Irp, PIO_COMPLETION_ROUTINE Routine)
{
    // A completion routine is required: bulk and interrupt transfers are only submitted
    // asynchronously, and the routine receives the block as its context.
    if (Routine == nullptr)
        return STATUS_INVALID_PARAMETER;
    const USBD_PIPE_INFORMATION& pipe = Extension->InterfaceInfo->Pipes[Pipe];
    auto& r = Block->Urb.UrbBulkOrInterruptTransfer;
    SetHeader(&Block->Urb, sizeof r, URB_FUNCTION_BULK_OR_INTERRUPT_TRANSFER);
    r.PipeHandle = pipe.PipeHandle;
    r.TransferBuffer = Buffer;
    r.TransferBufferLength = Length;
    r.TransferBufferMDL = nullptr;
    // The direction comes from the endpoint address bit. Short transfers are allowed, so a device
    // that sends less than Length completes the request instead of failing it.
    r.TransferFlags = (pipe.EndpointAddress & USB_ENDPOINT_DIRECTION_MASK)
                          ? (USBD_TRANSFER_DIRECTION_IN | USBD_SHORT_TRANSFER_OK)
                          : USBD_SHORT_TRANSFER_OK;
    return SubmitUrb(Extension, Block, Irp, Routine, Block);
}

NTSTATUS SubmitIsochTransfer(PDEVICE_EXTENSION Extension, PIRP Irp, ULONG Pipe, ULONG Packets,
                             PIO_COMPLETION_ROUTINE Routine, PVOID Buffer, ULONG StartFrame, ULONG PacketSize)
{
    // More packets than MaxIsochPackets would overflow the lookaside entry and are refused.
    if (Packets > Extension->MaxIsochPackets)
        return STATUS_NO_MEMORY;
    PURB_BLOCK block = AllocateUrb(Extension, UrbKindIsoch);
    if (block == nullptr)
        return STATUS_NO_MEMORY;
    const USBD_PIPE_INFORMATION& pipe = Extension->InterfaceInfo->Pipes[Pipe];
    // A packet size of 0 falls back to the pipe's maximum packet size.
    const ULONG size = PacketSize == 0 ? pipe.MaximumPacketSize : PacketSize;
    const bool in = (pipe.EndpointAddress & USB_ENDPOINT_DIRECTION_MASK) != 0;
    auto& r = block->Urb.UrbIsochronousTransfer;
    SetHeader(&block->Urb, UrbIsochTransferSize(Packets), URB_FUNCTION_ISOCH_TRANSFER);
    r.PipeHandle = pipe.PipeHandle;
    r.TransferBuffer = Buffer;
    r.TransferBufferLength = size * Packets;  // the caller checked it fits the buffer
    r.TransferBufferMDL = nullptr;
    r.NumberOfPackets = Packets;
    r.StartFrame = StartFrame;
    r.TransferFlags = USBD_SHORT_TRANSFER_OK | (StartFrame == 0 ? USBD_START_ISO_TRANSFER_ASAP : 0) |
                      (in ? USBD_TRANSFER_DIRECTION_IN : 0);
    // Packets lie back to back in the buffer. IN packets start with length 0 for the bus to fill
    // in; OUT packets carry a full packet each. Example: 3 packets of 192 bytes lie at offsets 0,
    // 192 and 384, a total of 576 bytes.
    for (ULONG i = 0; i < Packets; ++i) {
        r.IsoPacket[i].Offset = i * size;
        r.IsoPacket[i].Length = in ? 0 : size;
    }
    // The caller's IRP is marked pending before it goes down, since the completion routine
    // finishes it.
    IoMarkIrpPending(Irp);
    return SubmitUrb(Extension, block, Irp, Routine, block);
}

namespace {

PURB_BLOCK BuildControlRequest(PDEVICE_EXTENSION Extension, PVOID Buffer, ULONG Length, USHORT Function, UCHAR Request,
                               USHORT Value, USHORT Index, bool DirectionIn)
{
    // A descriptor request takes its type from Value's high byte and its index from the low byte,
    // with Index as the language ID; Request and DirectionIn are unused on that path. Any other
    // function builds a vendor or class URB.
    const bool descriptor = Function == URB_FUNCTION_GET_DESCRIPTOR_FROM_DEVICE;
    PURB_BLOCK block = AllocateUrb(Extension, descriptor ? UrbKindDescriptor : UrbKindControl);
    if (block == nullptr)
        return nullptr;
    if (descriptor) {
        auto& r = block->Urb.UrbControlDescriptorRequest;
        SetHeader(&block->Urb, sizeof r, Function);
        r.DescriptorType = static_cast<UCHAR>(Value >> 8);
        r.Index = static_cast<UCHAR>(Value & 0xFF);
        r.LanguageId = Index;
        r.TransferBuffer = Buffer;
        r.TransferBufferLength = Length;
        return block;
    }
    auto& r = block->Urb.UrbControlVendorClassRequest;
    SetHeader(&block->Urb, sizeof r, Function);
    r.TransferFlags = DirectionIn ? (USBD_TRANSFER_DIRECTION_IN | USBD_SHORT_TRANSFER_OK) : USBD_SHORT_TRANSFER_OK;
    r.TransferBuffer = Buffer;
    r.TransferBufferLength = Length;
    r.Request = Request;
    r.Value = Value;
    r.Index = Index;
    return block;
}

ULONG TransferredOf(PURB Urb)
{
    // This reads the length field of the same URB layout that BuildControlRequest chose for the
    // function.
    return Urb->UrbHeader.Function == URB_FUNCTION_GET_DESCRIPTOR_FROM_DEVICE
               ? Urb->UrbControlDescriptorRequest.TransferBufferLength
               : Urb->UrbControlVendorClassRequest.TransferBufferLength;
}

}  // namespace

NTSTATUS ControlRequestSync(PDEVICE_EXTENSION Extension, PVOID Buffer, ULONG Length, USHORT Function, UCHAR Request,
                            USHORT Value, USHORT Index, bool DirectionIn, ULONG* OutLength)
{
    *OutLength = 0;
    PURB_BLOCK block = BuildControlRequest(Extension, Buffer, Length, Function, Request, Value, Index, DirectionIn);
    if (block == nullptr)
        return STATUS_NO_MEMORY;
    NTSTATUS status = SubmitUrb(Extension, block, nullptr, nullptr, nullptr);
    // The USB status is checked even when the submission itself failed, and a USB failure takes
    // precedence over the submission's result.
    if (!USBD_SUCCESS(block->Urb.UrbHeader.Status))
        status = block->Urb.UrbHeader.Status;
    if (NT_SUCCESS(status))
        *OutLength = std::min(TransferredOf(&block->Urb), Length);
    FreeUrb(Extension, block);
    return status;
}

NTSTATUS ControlRequestAsync(PDEVICE_EXTENSION Extension, PVOID Buffer, ULONG Length, USHORT Function, UCHAR Request,
                             USHORT Value, USHORT Index, bool DirectionIn, PIRP Irp, PIO_COMPLETION_ROUTINE Routine)
{
    PURB_BLOCK block = BuildControlRequest(Extension, Buffer, Length, Function, Request, Value, Index, DirectionIn);
    if (block == nullptr)
        return STATUS_NO_MEMORY;
    // The IRP is marked pending before it goes down. The block travels as the completion context
    // and is not freed here.
    IoMarkIrpPending(Irp);
    return SubmitUrb(Extension, block, Irp, Routine, block);
}
