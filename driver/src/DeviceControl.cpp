// The I/O control interface and the bulk and interrupt transfer engine.

#include "Driver.h"

#include <algorithm>
#include <cstring>

// Dispatches the driver's I/O control requests and runs its bulk and interrupt pipe transfers.
// DispatchDeviceControl answers the descriptor, pipe-selection, reset and string requests and
// passes per-pipe codes to StartPipeTransfer. StartPipeTransfer claims the pipe through PipeBusy,
// records the request in PipeTransfer and submits a first piece of at most PIPE_MAX_TRANSFER
// bytes. TransferComplete runs as each piece ends: it frees the URB, then either submits the next
// piece through ContinueTransfer or ends the pipe's transfer and completes the request. Each
// transfer's Irp field is written and read under the cancel spin lock, so CancelPipeTransfers can
// find and cancel a closing handle's requests.
bool IsTransferPipe(UCHAR Type) { return Type == UsbdPipeTypeBulk || Type == UsbdPipeTypeInterrupt; }

namespace {

// None marks a code that is no per-pipe code; Read and Write name the direction that StartPipeCode
// checks against the endpoint.
enum class PipeFamily { None, Read, Write };

// The request a pipe's transfer carries, as the clean-up of a handle finds it.
void SetTransferRequest(PIPE_TRANSFER* Transfer, PIRP Irp)
{
    KIRQL irql;
    // CancelPipeTransfers reads Transfer->Irp under this same lock, so clean-up sees either the
    // recorded request or null, never a half-done change.
    IoAcquireCancelSpinLock(&irql);
    // Only a request being recorded is checked against clean-up; clearing the field passes null.
    if (Irp != nullptr)
        CancelIfCleanedUp(Irp);  // the bus then ends it as cancelled
    Transfer->Irp = Irp;
    IoReleaseCancelSpinLock(irql);
}

// The pipe's transfer is over: its request is no longer to be found there (before
// anyone completes it), and the pipe takes the next.
void EndPipeTransfer(PDEVICE_EXTENSION Extension, ULONG Pipe)
{
    // The request is cleared before PipeBusy is released: in the other order a new transfer could
    // claim the pipe and record its request, which this null would then hide from clean-up.
    SetTransferRequest(&Extension->PipeTransfer[Pipe], nullptr);
    InterlockedExchange(&Extension->PipeBusy[Pipe], 0);
}

// A per-pipe code: exactly CTL_CODE(0x8000, 0x806 + i or 0x824 + i, METHOD_BUFFERED,
// FILE_ANY_ACCESS) with i below MAX_PIPES. Any other value is no family's.
PipeFamily FamilyOf(ULONG Code, ULONG* Pipe)
{
    // A linear search: code 0x80002020 is QuillonCode(0x808), which matches
    // IOCTL_QUILLON_READ_PIPE(2), so it gives Read with pipe 2.
    for (int i = 0; i < MAX_PIPES; ++i) {
        if (Code == sarnic::IOCTL_QUILLON_READ_PIPE(i)) {
            *Pipe = static_cast<ULONG>(i);
            return PipeFamily::Read;
        }
        if (Code == sarnic::IOCTL_QUILLON_WRITE_PIPE(i)) {
            *Pipe = static_cast<ULONG>(i);
            return PipeFamily::Write;
        }
    }
    // The loop stops at pipe 29, so 0x80002108, the value IOCTL_QUILLON_WRITE_PIPE(30) would give,
    // belongs to no family.
    return PipeFamily::None;
}

NTSTATUS HandleGetDeviceDescriptor(PDEVICE_EXTENSION Extension, PIRP Irp, PIO_STACK_LOCATION Stack)
{
    if (!IsStarted(Extension)) {
        // Succeeds with zero bytes rather than failing; a caller that needs all 18 bytes, as
        // probeInstrument does, sees a short answer.
        Irp->IoStatus.Information = 0;  // no descriptor before the start
        return STATUS_SUCCESS;
    }
    // The copy is bounded by bLength in byte 0, by the stored length and by the output. For
    // example, an 18-byte descriptor read into an 8-byte output gives 8 bytes.
    ULONG length = std::min<ULONG>(Extension->DeviceDescriptor[0], Extension->DeviceDescriptorLength);
    length = std::min(length, Stack->Parameters.DeviceIoControl.OutputBufferLength);
    if (length > 0)
        std::memcpy(Irp->AssociatedIrp.SystemBuffer, Extension->DeviceDescriptor, length);
    Irp->IoStatus.Information = length;
    return STATUS_SUCCESS;
}

NTSTATUS HandleGetConfigDescriptor(PDEVICE_EXTENSION Extension, PIRP Irp, PIO_STACK_LOCATION Stack)
{
    // Unlike the device descriptor, this request fails before the start.
    if (!IsStarted(Extension))
        return STATUS_UNSUCCESSFUL;
    // wTotalLength covers the whole configuration with its interfaces and endpoints, clamped to
    // what was stored.
    ULONG length = std::min<ULONG>(Extension->ConfigDescriptor->wTotalLength, Extension->ConfigDescriptorLength);
    length = std::min(length, Stack->Parameters.DeviceIoControl.OutputBufferLength);
    if (length > 0)
        std::memcpy(Irp->AssociatedIrp.SystemBuffer, Extension->ConfigDescriptor, length);
    Irp->IoStatus.Information = length;
    return STATUS_SUCCESS;
}

bool PipeQualifies(PDEVICE_EXTENSION Extension, UCHAR Pipe, bool WantIn)
{
    PUSB_ENDPOINT_DESCRIPTOR endpoint = FindEndpointDescriptor(Extension, Pipe);
    // A value that names no endpoint never qualifies.
    if (endpoint == nullptr)
        return false;
    // Bit 7 of the endpoint address is set for an IN endpoint.
    const bool in = (endpoint->bEndpointAddress & USB_ENDPOINT_DIRECTION_MASK) != 0;
    return in == WantIn && IsTransferPipe(endpoint->bmAttributes);
}

NTSTATUS HandleSelectPipes(PDEVICE_EXTENSION Extension, PIRP Irp, PIO_STACK_LOCATION Stack)
{
    if (!IsStarted(Extension))
        return STATUS_UNSUCCESSFUL;
    auto* buffer = static_cast<UCHAR*>(Irp->AssociatedIrp.SystemBuffer);
    const ULONG input = Stack->Parameters.DeviceIoControl.InputBufferLength;
    // Byte 0 proposes the IN pipe and byte 1 the OUT pipe. A byte that does not qualify is ignored
    // without error and leaves the current choice, which the answer then reports.
    if (input == 2) {
        if (PipeQualifies(Extension, buffer[0], true))
            SelectPipe(Extension, true, buffer[0]);
        if (PipeQualifies(Extension, buffer[1], false))
            SelectPipe(Extension, false, buffer[1]);
    } else if (input != 0) {
        return STATUS_INVALID_PARAMETER;
    }
    const UCHAR answer[2] = {SelectedPipe(Extension, true), SelectedPipe(Extension, false)};
    const ULONG length = std::min<ULONG>(2, Stack->Parameters.DeviceIoControl.OutputBufferLength);
    if (length > 0)
        std::memcpy(buffer, answer, length);
    Irp->IoStatus.Information = length;
    return STATUS_SUCCESS;
}

NTSTATUS HandleResetPipe(PDEVICE_EXTENSION Extension, PIRP Irp, PIO_STACK_LOCATION Stack)
{
    // The two bytes are a little-endian pipe number, so {0x01, 0x00} resets pipe 1.
    if (Stack->Parameters.DeviceIoControl.InputBufferLength != 2)
        return STATUS_INVALID_PARAMETER;
    if (!IsStarted(Extension))
        return STATUS_UNSUCCESSFUL;
    const auto* input = static_cast<const UCHAR*>(Irp->AssociatedIrp.SystemBuffer);
    return ResetPipe(Extension, static_cast<ULONG>(input[0] | (input[1] << 8)));
}

NTSTATUS HandleVendorRequest(PDEVICE_EXTENSION Extension, PIRP Irp, PIO_STACK_LOCATION Stack)
{
    if (Stack->Parameters.DeviceIoControl.InputBufferLength != 8)
        return STATUS_INVALID_PARAMETER;
    auto* setup = static_cast<UCHAR*>(Irp->AssociatedIrp.SystemBuffer);
    const UCHAR requestType = setup[0];
    const UCHAR request = setup[1];
    const auto value = static_cast<USHORT>(setup[2] | (setup[3] << 8));
    const auto index = static_cast<USHORT>(setup[4] | (setup[5] << 8));
    USHORT function;
    // The low five bits of bmRequestType are the recipient: 1 interface, 2 endpoint, 3 other, and
    // 0 or any other value the device.
    switch (requestType & 0x1F) {
    case 1: function = URB_FUNCTION_VENDOR_INTERFACE; break;
    case 2: function = URB_FUNCTION_VENDOR_ENDPOINT; break;
    case 3: function = URB_FUNCTION_VENDOR_OTHER; break;
    default: function = URB_FUNCTION_VENDOR_DEVICE; break;
    }
    const bool in = (requestType & 0x80) != 0;
    // A device-to-host request receives into the system buffer; a host-to-device
    // request has no data stage (the input holds only the setup packet).
    const ULONG length = in ? Stack->Parameters.DeviceIoControl.OutputBufferLength : 0;
    // The request pends. TransferPipeOf finds no pipe for this code, so TransferComplete ends it
    // through CompleteRequest.
    return ControlRequestAsync(Extension, in ? setup : nullptr, length, function, request, value, index, in, Irp,
                               TransferComplete);
}

NTSTATUS HandleGetStringDescriptor(PDEVICE_EXTENSION Extension, PIRP Irp, PIO_STACK_LOCATION Stack)
{
    if (Stack->Parameters.DeviceIoControl.InputBufferLength != 8)
        return STATUS_INVALID_PARAMETER;
    auto* input = static_cast<UCHAR*>(Irp->AssociatedIrp.SystemBuffer);
    // Layout of the input: bytes 0 and 1 hold the language, little-endian, and bytes 4 to 7 hold
    // the index as a ULONG; bytes 2 and 3 are not read.
    const auto language = static_cast<USHORT>(input[0] | (input[1] << 8));
    ULONG index;
    std::memcpy(&index, input + 4, sizeof index);
    UNICODE_STRING text{};
    const NTSTATUS status = ReadStringDescriptor(Extension, language, index, &text);
    // Whole UTF-16 units only, no more than the output holds.
    ULONG length = NT_SUCCESS(status) ? text.Length : 0;
    // Masking off bit 0 keeps whole UTF-16 units: 10 bytes of text into a 7-byte output gives 6
    // bytes, three characters.
    length = std::min(length, Stack->Parameters.DeviceIoControl.OutputBufferLength) & ~1u;
    if (length > 0)
        std::memcpy(input, text.Buffer, length);
    FreeUnicodeString(&text);
    Irp->IoStatus.Information = length;
    // A failed read returns its own status with zero bytes.
    return status;
}

NTSTATUS StartPipeCode(PDEVICE_EXTENSION Extension, PIRP Irp, PIO_STACK_LOCATION Stack, PipeFamily Family,
                       ULONG Pipe)
{
    // The pipe taken from the code is at most 29, but it may still lie past the pipes this
    // configuration has.
    if (!IsStarted(Extension) || Pipe >= PipeCount(Extension) || !IsTransferPipe(Extension->PipeType[Pipe]))
        return STATUS_UNSUCCESSFUL;
    const bool pipeIn = (Extension->InterfaceInfo->Pipes[Pipe].EndpointAddress & USB_ENDPOINT_DIRECTION_MASK) != 0;
    // A read code on an OUT pipe, or a write code on an IN pipe, is refused.
    if (pipeIn != (Family == PipeFamily::Read))
        return STATUS_INVALID_PARAMETER;
    // Under METHOD_BUFFERED both directions use the system buffer: a read takes the output length
    // as the bytes to receive, a write the input length as the bytes to send.
    return StartPipeTransfer(Extension, Irp, Pipe, static_cast<UCHAR*>(Irp->AssociatedIrp.SystemBuffer),
                             Family == PipeFamily::Read ? Stack->Parameters.DeviceIoControl.OutputBufferLength
                                                        : Stack->Parameters.DeviceIoControl.InputBufferLength);
}

bool IsPlainTransfer(PIO_STACK_LOCATION Stack)
{
    return Stack->MajorFunction == IRP_MJ_READ || Stack->MajorFunction == IRP_MJ_WRITE;
}

// The pipe transfer a completed request belongs to: a plain read or write the one
// it started on, a per-pipe code its pipe; none for vendor requests.
bool TransferPipeOf(PIRP Irp, PIO_STACK_LOCATION Stack, ULONG* Pipe)
{
    if (IsPlainTransfer(Stack)) {
        *Pipe = static_cast<ULONG>(reinterpret_cast<ULONG_PTR>(Irp->Tail.Overlay.DriverContext[1]));
        return true;
    }
    // Vendor requests and any other codes give false.
    return Stack->MajorFunction == IRP_MJ_DEVICE_CONTROL &&
           FamilyOf(Stack->Parameters.DeviceIoControl.IoControlCode, Pipe) != PipeFamily::None;
}

}  // namespace

NTSTATUS DispatchDeviceControl(PDEVICE_OBJECT DeviceObject, PIRP Irp)
{
    PDEVICE_EXTENSION extension = ExtensionOf(DeviceObject);
    NTSTATUS status;
    // When the device state refuses the request, the status comes from CheckDeviceState and is
    // returned at once.
    if (!CheckDeviceState(extension, Irp, &status))
        return status;
    // Cleared so that handlers which fail early report zero bytes.
    Irp->IoStatus.Information = 0;
    PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(Irp);
    const ULONG code = stack->Parameters.DeviceIoControl.IoControlCode;
    ULONG pipe = 0;
    switch (code) {
    case sarnic::IOCTL_QUILLON_GET_DEVICE_DESCRIPTOR: status = HandleGetDeviceDescriptor(extension, Irp, stack); break;
    case sarnic::IOCTL_QUILLON_GET_CONFIG_DESCRIPTOR: status = HandleGetConfigDescriptor(extension, Irp, stack); break;
    case sarnic::IOCTL_QUILLON_SELECT_PIPES: status = HandleSelectPipes(extension, Irp, stack); break;
    case sarnic::IOCTL_QUILLON_RESET_PIPE: status = HandleResetPipe(extension, Irp, stack); break;
    case sarnic::IOCTL_QUILLON_VENDOR_REQUEST: status = HandleVendorRequest(extension, Irp, stack); break;
    case sarnic::IOCTL_QUILLON_GET_STRING_DESCRIPTOR: status = HandleGetStringDescriptor(extension, Irp, stack); break;
    default: {
        const PipeFamily family = FamilyOf(code, &pipe);
        status = family == PipeFamily::None ? STATUS_NOT_IMPLEMENTED
                                            : StartPipeCode(extension, Irp, stack, family, pipe);
        break;
    }
    }
    // A pending request is completed later by TransferComplete; every other status is completed
    // here, exactly once.
    if (status != STATUS_PENDING)
        CompleteRequest(extension, Irp, status);
    return status;
}

NTSTATUS StartPipeTransfer(PDEVICE_EXTENSION Extension, PIRP Irp, ULONG Pipe, UCHAR* Buffer, ULONG Length)
{
    // One transfer per pipe at a time: a second request gets STATUS_DEVICE_BUSY without touching
    // PipeTransfer.
    if (InterlockedCompareExchange(&Extension->PipeBusy[Pipe], 1, 0) != 0)
        return STATUS_DEVICE_BUSY;
    PIPE_TRANSFER& transfer = Extension->PipeTransfer[Pipe];
    transfer.Buffer = Buffer;
    transfer.Remaining = Length;
    transfer.Transferred = 0;
    // The request is recorded before submission so that clean-up can find it while it runs.
    SetTransferRequest(&transfer, Irp);
    const NTSTATUS status = StartBulkTransfer(Extension, Irp, &transfer, Pipe);
    // A start that did not pend, such as one that got no URB, releases the pipe; the dispatch
    // routine then fails the request.
    if (status != STATUS_PENDING)
        EndPipeTransfer(Extension, Pipe);
    return status;
}

void CancelPipeTransfers(PDEVICE_EXTENSION Extension, PFILE_OBJECT FileObject)
{
    KIRQL irql;
    IoAcquireCancelSpinLock(&irql);
    for (PIPE_TRANSFER& transfer : Extension->PipeTransfer) {
        PIRP irp = transfer.Irp;
        // Only requests made through the handle being cleaned up are cancelled, on every pipe.
        if (irp != nullptr && irp->Tail.Overlay.OriginalFileObject == FileObject)
            CancelStartedRequest(irp, &irql);
    }
    IoReleaseCancelSpinLock(irql);
}

NTSTATUS StartBulkTransfer(PDEVICE_EXTENSION Extension, PIRP Irp, PIPE_TRANSFER* Transfer, ULONG Pipe)
{
    // The URB is had before the request is marked pending, so a request that
    // cannot start is failed by its dispatch routine, never left marked.
    PURB_BLOCK block = AllocateUrb(Extension, UrbKindBulk);
    if (block == nullptr)
        return STATUS_NO_MEMORY;
    // Remaining is reduced before submission. A length of two and a half times PIPE_MAX_TRANSFER
    // goes out as two full pieces and a half piece.
    const ULONG piece = std::min(Transfer->Remaining, PIPE_MAX_TRANSFER);
    Transfer->Remaining -= piece;
    // Marked pending only after the URB is in hand, as the comment above requires.
    IoMarkIrpPending(Irp);
    return SubmitBulkTransfer(Extension, block, Transfer->Buffer, piece, Pipe, Irp, TransferComplete);
}

NTSTATUS ContinueTransfer(PDEVICE_EXTENSION Extension, PIRP Irp, PIPE_TRANSFER* Transfer, ULONG Pipe, ULONG Moved)
{
    Transfer->Transferred += Moved;
    // A short piece ends the transfer even when bytes remain, so a device that sends less than was
    // asked ends the read with the total so far.
    if (Moved < PIPE_MAX_TRANSFER)
        Transfer->Remaining = 0;
    if (Transfer->Remaining == 0) {
        Irp->IoStatus.Information = Transfer->Transferred;
        return STATUS_SUCCESS;
    }
    Transfer->Buffer += Moved;
    return StartBulkTransfer(Extension, Irp, Transfer, Pipe);
}

NTSTATUS TransferComplete(PDEVICE_OBJECT DeviceObject, PIRP Irp, PVOID Context)
{
    if (Irp->PendingReturned)
        IoMarkIrpPending(Irp);
    auto* block = static_cast<PURB_BLOCK>(Context);
    // With no device object given, the one stored in the URB block is used.
    PDEVICE_EXTENSION extension = ExtensionOf(DeviceObject != nullptr ? DeviceObject : block->DeviceObject);
    const USBD_STATUS usbStatus = block->Urb.UrbHeader.Status;
    // The byte count comes from the bulk URB or, for vendor requests, from the control URB.
    const ULONG moved = block->Urb.UrbHeader.Function == URB_FUNCTION_BULK_OR_INTERRUPT_TRANSFER
                            ? block->Urb.UrbBulkOrInterruptTransfer.TransferBufferLength
                            : block->Urb.UrbControlVendorClassRequest.TransferBufferLength;
    Irp->IoStatus.Information = moved;
    FreeUrb(extension, block);

    PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(Irp);
    ULONG pipe = 0;
    const bool pipeTransfer = TransferPipeOf(Irp, stack, &pipe);
    NTSTATUS result = STATUS_SUCCESS;
    if (!USBD_SUCCESS(usbStatus) || !NT_SUCCESS(Irp->IoStatus.Status)) {
        // A failure stops the transfer without continuing, and Information keeps only this piece's
        // bytes. A stall maps to STATUS_IO_DEVICE_ERROR; every other failure maps to
        // STATUS_UNSUCCESSFUL.
        result = (usbStatus == USBD_STATUS_STALL_PID || usbStatus == USBD_STATUS_HALTED_STALL) ? STATUS_IO_DEVICE_ERROR
                                                                                                : STATUS_UNSUCCESSFUL;
    } else if (pipeTransfer && IsTransferPipe(extension->PipeType[pipe])) {
        result = ContinueTransfer(extension, Irp, &extension->PipeTransfer[pipe], pipe, moved);
        // The next piece is in flight, so the request stays with the driver.
        if (result == STATUS_PENDING)
            return STATUS_MORE_PROCESSING_REQUIRED;
    }
    // The pipe is freed on every ending, successful or failed.
    if (pipeTransfer)
        EndPipeTransfer(extension, pipe);
    if (IsPlainTransfer(stack))
        StartNextAndComplete(QueueOf(Irp), Irp, result);
    else
        CompleteRequest(extension, Irp, result);
    // The request has been either completed or resubmitted here, so the I/O manager must take no
    // further action on it.
    return STATUS_MORE_PROCESSING_REQUIRED;
}
