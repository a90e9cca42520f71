// Plain reads and writes: queued and started one at a time, on the read and write
// pipes selected; bulk and interrupt pipes through the transfer engine of the
// control codes, isochronous pipes with a header at the start of the buffer.

#include "Driver.h"

#include <algorithm>

namespace {

ULONG LittleEndian32(const UCHAR* Bytes)
{
    return static_cast<ULONG>(Bytes[0]) | (static_cast<ULONG>(Bytes[1]) << 8) | (static_cast<ULONG>(Bytes[2]) << 16) |
           (static_cast<ULONG>(Bytes[3]) << 24);
}

ULONG TransferLength(PIO_STACK_LOCATION Stack)
{
    return Stack->MajorFunction == IRP_MJ_READ ? Stack->Parameters.Read.Length : Stack->Parameters.Write.Length;
}

NTSTATUS DispatchTransfer(PDEVICE_OBJECT DeviceObject, PIRP Irp, bool Read)
{
    PDEVICE_EXTENSION extension = ExtensionOf(DeviceObject);
    NTSTATUS status;
    if (!CheckDeviceState(extension, Irp, &status))
        return status;
    Irp->IoStatus.Information = 0;
    if (!IsStarted(extension))
        return CompleteRequest(extension, Irp, STATUS_UNSUCCESSFUL);  // no pipe chosen before the start
    const ULONG length = TransferLength(IoGetCurrentIrpStackLocation(Irp));
    const UCHAR pipe = SelectedPipe(extension, Read);
    if (pipe != NO_PIPE && extension->PipeType[pipe] == UsbdPipeTypeIsochronous) {
        if (length < ISOCH_HEADER_SIZE)
            return CompleteRequest(extension, Irp, STATUS_INVALID_PARAMETER);
        StartPacket(Read ? &extension->IsochReadQueue : &extension->IsochWriteQueue, Irp, QueuedIrpCancel);
        return STATUS_PENDING;
    }
    if (length == 0)
        return CompleteRequest(extension, Irp, STATUS_INVALID_PARAMETER);
    StartPacket(&extension->MainQueue, Irp, QueuedIrpCancel);
    return STATUS_PENDING;
}

// Starts a request on the pipe selected now. The queue a request waits in was
// chosen by the pipe's kind when it arrived: a selection changed meanwhile to a
// pipe of the other kind fails it, so that a request is never started on a pipe
// its queue does not serve.
NTSTATUS StartOnSelectedPipe(PDEVICE_EXTENSION Extension, PIRP Irp, IRP_QUEUE* Queue)
{
    PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(Irp);
    if (stack->MajorFunction != IRP_MJ_READ && stack->MajorFunction != IRP_MJ_WRITE)
        return STATUS_INVALID_DEVICE_REQUEST;
    const UCHAR pipe = SelectedPipe(Extension, stack->MajorFunction == IRP_MJ_READ);
    if (pipe == NO_PIPE)
        return STATUS_UNSUCCESSFUL;
    const UCHAR type = Extension->PipeType[pipe];
    const bool isochQueue = Queue != &Extension->MainQueue;
    const bool fits = isochQueue ? type == UsbdPipeTypeIsochronous : IsTransferPipe(type);
    if (!fits)
        return STATUS_UNSUCCESSFUL;

    const ULONG length = TransferLength(stack);
    auto* buffer = static_cast<UCHAR*>(GetBufferAddress(Irp->MdlAddress));
    if (buffer == nullptr)
        return STATUS_INSUFFICIENT_RESOURCES;
    Irp->Tail.Overlay.DriverContext[1] = reinterpret_cast<PVOID>(static_cast<ULONG_PTR>(pipe));
    if (isochQueue)
        return StartIsochTransfer(Extension, Irp, pipe, buffer, length);
    return StartPipeTransfer(Extension, Irp, pipe, buffer, length);
}

}  // namespace

NTSTATUS DispatchRead(PDEVICE_OBJECT DeviceObject, PIRP Irp) { return DispatchTransfer(DeviceObject, Irp, true); }

NTSTATUS DispatchWrite(PDEVICE_OBJECT DeviceObject, PIRP Irp) { return DispatchTransfer(DeviceObject, Irp, false); }

// The queue hands a request over without its cancel routine and leaves it to this
// path alone: a cancel that came since only marked it, and it ends here. One that
// comes later finds the bus's routine, or the bus sees the mark.
void StartIoTransfer(PDEVICE_OBJECT DeviceObject, PIRP Irp)
{
    Irp->IoStatus.Information = 0;
    IRP_QUEUE* queue = QueueOf(Irp);
    const NTSTATUS status =
        Irp->Cancel.load() ? STATUS_CANCELLED : StartOnSelectedPipe(ExtensionOf(DeviceObject), Irp, queue);
    if (status != STATUS_PENDING)
        StartNextAndComplete(queue, Irp, status);
}

NTSTATUS StartIsochTransfer(PDEVICE_EXTENSION Extension, PIRP Irp, ULONG Pipe, UCHAR* Buffer, ULONG Length)
{
    // The header is read once; the caller may change its buffer meanwhile.
    const ULONG announced = LittleEndian32(Buffer);
    const ULONG packets = LittleEndian32(Buffer + 4);
    const ULONG packetSize = announced != 0 ? announced : Extension->InterfaceInfo->Pipes[Pipe].MaximumPacketSize;
    if (ULONGLONG{ISOCH_HEADER_SIZE} + ULONGLONG{packetSize} * packets > Length || packets == 0)
        return STATUS_INVALID_PARAMETER;
    const ULONG startFrame = static_cast<ULONG>(GetCurrentFrameNumber(Extension)) + 10;
    return SubmitIsochTransfer(Extension, Irp, Pipe, packets, IsochTransferComplete, Buffer + ISOCH_HEADER_SIZE,
                               startFrame, packetSize);
}

NTSTATUS IsochTransferComplete(PDEVICE_OBJECT, PIRP Irp, PVOID Context)
{
    if (Irp->PendingReturned)
        IoMarkIrpPending(Irp);
    auto* block = static_cast<PURB_BLOCK>(Context);
    PDEVICE_EXTENSION extension = ExtensionOf(block->DeviceObject);
    const auto& urb = block->Urb.UrbIsochronousTransfer;
    const USBD_STATUS usbStatus = urb.Hdr.Status;
    // What the packets carried, never more than the data part of the buffer.
    ULONGLONG carried = 0;
    for (ULONG i = 0; i < urb.NumberOfPackets; ++i)
        if (USBD_SUCCESS(urb.IsoPacket[i].Status))
            carried += urb.IsoPacket[i].Length;
    FreeUrb(extension, block);

    const ULONG room = TransferLength(IoGetCurrentIrpStackLocation(Irp)) - ISOCH_HEADER_SIZE;
    NTSTATUS result = STATUS_SUCCESS;
    if (!USBD_SUCCESS(usbStatus) || !NT_SUCCESS(Irp->IoStatus.Status)) {
        Irp->IoStatus.Information = 0;
        result = STATUS_UNSUCCESSFUL;
    } else {
        Irp->IoStatus.Information = static_cast<ULONG_PTR>(std::min<ULONGLONG>(carried, room));
    }
    StartNextAndComplete(QueueOf(Irp), Irp, result);
    return STATUS_MORE_PROCESSING_REQUIRED;
}

PVOID GetBufferAddress(PMDL Mdl)
{
    if (Mdl == nullptr)
        return nullptr;
    if (Mdl->MdlFlags & (MDL_MAPPED_TO_SYSTEM_VA | MDL_SOURCE_IS_NONPAGED_POOL))
        return Mdl->MappedSystemVa;
    return MmMapLockedPagesSpecifyCache(Mdl, KernelMode, MmNonCached, nullptr, FALSE, HighPagePriority);
}
