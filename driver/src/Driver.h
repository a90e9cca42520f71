#pragma once
// Sarnic: the function driver of the R41's USB interface. Per-device state and the
// routines its parts share.

#include "kernel/Usb.h"
#include "kernel/Wdm.h"
#include "sarnic/IoControl.h"

#include <atomic>

constexpr ULONG SARNIC_POOL_TAG = MakePoolTag('S', 'r', 'n', 'c');
constexpr ULONG SARNIC_URB_TAG = MakePoolTag('S', 'r', 'n', 'U');

constexpr DEVICE_TYPE FILE_DEVICE_QUILLON = 0x8000;
constexpr int MAX_PIPES = sarnic::MAX_PIPES;
constexpr UCHAR NO_PIPE = 255;
constexpr ULONG MAX_ISOCH_PACKETS = 128;
constexpr ULONG PIPE_MAX_TRANSFER = 0xFFFFFFFF;
constexpr ULONG INITIAL_CONFIG_SIZE = 265;
constexpr ULONG ISOCH_HEADER_SIZE = 8;  // packet size and packet count before an isochronous buffer's data

enum DEVICE_PNP_STATE : LONG {
    NotStarted = 0,
    Started = 1,
    StopPending = 2,
    Stopped = 3,
    RemovePending = 4,
    Removed = 5,
    SurpriseRemoved = 6,
    StartFailed = 7
};

// A queue of requests started one at a time with the driver's start routine
// (DriverStartIo); every field changes under the cancel spin lock.
//
// One owner for a request at a time, whoever lets the lock go on the way:
// - A request waiting in the queue belongs to the queue: its cancel routine
//   (QueuedIrpCancel), or the queue's clean-up (CancelQueuedRequests, at the
//   close of its handle or the device's removal), takes it out and completes it.
// - The request the queue hands to the start routine (CurrentIrp) belongs to the
//   start path alone, until that path completes it (StartNextAndComplete): the
//   queue takes its cancel routine away under the lock, before it lets the lock
//   go. A cancel, the clean-up of its handle or a removal meanwhile only marks it
//   cancelled and cancels what the bus holds of it; the start routine ends a
//   request so marked. Nothing else completes or frees it.
// - Starts never nest: a request that ends while the queue is starting (in its
//   own start, when the bus fails it at once) leaves the next start to the loop
//   that is starting, so however many requests wait, each is started and
//   completed at the same depth of the stack.
struct IRP_QUEUE {
    PDEVICE_OBJECT DeviceObject;
    KDEVICE_QUEUE Waiting;
    PIRP CurrentIrp;
    BOOLEAN Starting;   // a thread is in the start routine for CurrentIrp
    BOOLEAN StartNext;  // the request being started ended meanwhile: that thread starts the next
};

// Progress of the one transfer under way on a pipe.
struct PIPE_TRANSFER {
    UCHAR* Buffer;
    ULONG Remaining;
    ULONG Transferred;
    // The request the transfer carries, from its start until its last piece is
    // back: set and cleared under the cancel spin lock, before the pipe is free
    // again, so that whoever holds that lock and finds it here holds a request
    // not yet completed (the clean-up of its handle, CancelPipeTransfers).
    PIRP Irp;
};

struct DEVICE_EXTENSION {
    PDEVICE_OBJECT PhysicalDeviceObject;
    PDEVICE_OBJECT LowerDeviceObject;
    volatile LONG PnpState;
    volatile LONG PreviousPnpState;  // the state a granted query-remove left, for its cancel
    KSPIN_LOCK IoCountLock;  // keeps IoCount and IdleEvent changing together
    KEVENT IdleEvent;
    volatile LONG IoCount;
    volatile LONG OpenCount;
    volatile LONG OpensInProgress;  // opens not yet decided: power-downs wait for them as for handles
    volatile LONG NotStarted;
    LIST_ENTRY HeldRequests;
    KSPIN_LOCK HeldRequestsLock;
    volatile LONG DevicePower;
    volatile LONG SystemPower;
    volatile LONG PowerDownAllowed;
    volatile LONG HoldForPower;
    volatile LONG PowerUpFailed;  // the last power-up was refused: requests fail instead of being held
    UCHAR Attached;
    PIO_WORKITEM DeferredDeleteItem;
    UCHAR UnexpectedRemove;
    UCHAR SurpriseRemovalOk;
    PKEVENT PowerRequestEvent;
    NTSTATUS PowerRequestStatus;
    volatile LONG PowerRequestBusy;
    PIRP PendingSystemPowerIrp;
    KEVENT PowerLock;
    KSPIN_LOCK OpenLock;  // the sharing decision of an open is made under it
    KEVENT OpenGate;      // opens are carried out one at a time (the first starts the pipes afresh)
    UCHAR ExclusiveOpen;
    PDRIVER_OBJECT DriverObject;
    PDEVICE_OBJECT DeviceObject;
    UNICODE_STRING ShortName;
    UNICODE_STRING SymbolicLinkName;
    PIO_WORKITEM PowerUpItem;
    PIO_WORKITEM ReplayItem;     // replays held requests after a power-up, outside its completion
    volatile LONG ReplayQueued;  // ReplayItem is queued and has not started yet
    IRP_QUEUE MainQueue;
    UCHAR DeviceDescriptor[sizeof(USB_DEVICE_DESCRIPTOR)];
    ULONG DeviceDescriptorLength;  // bytes the device really sent
    PUSB_CONFIGURATION_DESCRIPTOR ConfigDescriptor;
    ULONG ConfigDescriptorLength;  // bytes held: the smaller of wTotalLength and what arrived
    PUSBD_INTERFACE_INFORMATION InterfaceInfo;
    USBD_CONFIGURATION_HANDLE ConfigurationHandle;
    PURB FrameNumberUrb;
    PIRP FrameNumberIrp;
    KSPIN_LOCK FrameNumberLock;
    NPAGED_LOOKASIDE_LIST UrbLookaside;
    UCHAR UrbLookasideReady;
    ULONG MaxIsochPackets;
    UCHAR ReadPipe;
    UCHAR WritePipe;
    UCHAR PipeType[MAX_PIPES];
    PIPE_TRANSFER PipeTransfer[MAX_PIPES];
    volatile LONG PipeBusy[MAX_PIPES];  // a transfer is under way on the pipe
    IRP_QUEUE IsochReadQueue;
    IRP_QUEUE IsochWriteQueue;
};
using PDEVICE_EXTENSION = DEVICE_EXTENSION*;

// Every URB the driver builds lives in a block that begins with its device object.
struct URB_BLOCK {
    PDEVICE_OBJECT DeviceObject;
    URB Urb;
};
using PURB_BLOCK = URB_BLOCK*;

inline PDEVICE_EXTENSION ExtensionOf(PDEVICE_OBJECT device) { return static_cast<PDEVICE_EXTENSION>(device->DeviceExtension); }
inline LONG ReadLong(volatile LONG* value) { return InterlockedCompareExchange(value, 0, 0); }
// The start has finished: descriptors, configuration and pipe table are set up
// (they are written before the state becomes started, and not read before it is).
inline bool IsStarted(PDEVICE_EXTENSION Extension) { return ReadLong(&Extension->PnpState) == Started; }

// Driver entry, naming and open rules
extern "C" NTSTATUS DriverEntry(PDRIVER_OBJECT DriverObject, PUNICODE_STRING RegistryPath);
NTSTATUS AddDevice(PDRIVER_OBJECT DriverObject, PDEVICE_OBJECT PhysicalDeviceObject);
NTSTATUS CreateDeviceObject(PDRIVER_OBJECT DriverObject, PDEVICE_OBJECT PhysicalDeviceObject, const WCHAR* LinkName,
                            ULONG Instance, PDEVICE_OBJECT* DeviceObject);
NTSTATUS DispatchCreate(PDEVICE_OBJECT DeviceObject, PIRP Irp);
NTSTATUS DispatchClose(PDEVICE_OBJECT DeviceObject, PIRP Irp);
void DeleteDevice(PDEVICE_OBJECT DeviceObject);
void DriverUnload(PDRIVER_OBJECT DriverObject);

// Counted strings in the driver's pool
NTSTATUS AppendUnicodeText(PUNICODE_STRING String, const WCHAR* Text);
NTSTATUS AppendUnicodeNumber(PUNICODE_STRING String, ULONG Number);
void FreeUnicodeString(PUNICODE_STRING String);

// Plug and Play, counting, held requests
void IncrementIoCount(PDEVICE_EXTENSION Extension);
void DecrementIoCount(PDEVICE_EXTENSION Extension);
NTSTATUS CompleteRequest(PDEVICE_EXTENSION Extension, PIRP Irp, NTSTATUS Status);
bool CheckDeviceState(PDEVICE_EXTENSION Extension, PIRP Irp, NTSTATUS* Status);
void ReplayHeldRequests(PDEVICE_EXTENSION Extension);
// Replays the held requests on a work item (passive level, no lock of the caller's held).
void QueueHeldReplay(PDEVICE_EXTENSION Extension);
// Completes as cancelled the held requests of the file object.
void CancelHeldRequests(PDEVICE_EXTENSION Extension, PFILE_OBJECT FileObject);
// Completes every held request with the status.
void FailHeldRequests(PDEVICE_EXTENSION Extension, NTSTATUS Status);
NTSTATUS ForwardRequest(PDEVICE_EXTENSION Extension, PIRP Irp, bool Wait);
NTSTATUS DispatchPnp(PDEVICE_OBJECT DeviceObject, PIRP Irp);
// The clean-up of a handle (its file object's last handle closed) ends every
// request the handle has under way in the driver: those waiting in a queue or held
// (for power or Plug and Play) are completed as cancelled, and those started, the
// ones the queues handed over and the per-pipe transfers alike, are marked
// cancelled and cancelled at the bus, and end through the path that started them.
// A request of the handle that was on its way meanwhile (a held request being
// replayed) finds its handle cleaned up where it would wait or start, and ends as
// cancelled there. So a read left waiting for data when a program closes its
// handle ends, the close that waits for the handle's requests comes, and the
// device is free for the next program.
NTSTATUS DispatchCleanup(PDEVICE_OBJECT DeviceObject, PIRP Irp);
NTSTATUS DispatchSystemControl(PDEVICE_OBJECT DeviceObject, PIRP Irp);

// Queues
void InitializeQueue(PDEVICE_OBJECT DeviceObject, IRP_QUEUE* Queue);
void StartPacket(IRP_QUEUE* Queue, PIRP Irp, PDRIVER_CANCEL CancelRoutine);
void StartNextPacket(IRP_QUEUE* Queue);
void StartNextAndComplete(IRP_QUEUE* Queue, PIRP Irp, NTSTATUS Status);
// Completes as cancelled the waiting requests of the file object (of every file
// object when null) and marks the one started, cancelling what the bus holds of it.
void CancelQueuedRequests(IRP_QUEUE* Queue, PFILE_OBJECT FileObject);
// Marks cancelled the pipe transfers under way for the file object and cancels
// them at the bus; each then ends through its completion.
void CancelPipeTransfers(PDEVICE_EXTENSION Extension, PFILE_OBJECT FileObject);
// The clean-up of the file object's handle has begun (MarkCleanedUp): from then on
// each of its requests, wherever it would wait or start, is taken as cancelled.
// Both under the cancel spin lock; the mark is the driver's own use of FsContext2.
void MarkCleanedUp(PFILE_OBJECT FileObject);
// Whether the request's handle is cleaned up; marks it cancelled when it is, so
// that whoever holds it (a queue, the held list, the bus) ends it as cancelled.
bool CancelIfCleanedUp(PIRP Irp);
// Marks a started request cancelled and calls the cancel routine it has (the
// bus's, while the bus holds it); called with the cancel spin lock held, which the
// routine lets go on its way, and returns with it held.
void CancelStartedRequest(PIRP Irp, KIRQL* Irql);
void AbortAllQueues(PDEVICE_OBJECT DeviceObject);
void QueuedIrpCancel(PDEVICE_OBJECT DeviceObject, PIRP Irp);
// The queue that started or holds a request (set by StartPacket).
inline IRP_QUEUE* QueueOf(PIRP Irp) { return static_cast<IRP_QUEUE*>(Irp->Tail.Overlay.DriverContext[0]); }

// Power policy
NTSTATUS DispatchPower(PDEVICE_OBJECT DeviceObject, PIRP Irp);
NTSTATUS PowerUpForOpen(PDEVICE_EXTENSION Extension, DEVICE_POWER_STATE State);
NTSTATUS PowerDownWhenIdle(PDEVICE_EXTENSION Extension, DEVICE_POWER_STATE State);
NTSTATUS RequestDevicePower(PDEVICE_EXTENSION Extension, UCHAR MinorFunction, DEVICE_POWER_STATE State);
NTSTATUS ChangeDevicePower(PDEVICE_EXTENSION Extension, DEVICE_POWER_STATE State);
NTSTATUS ForwardPowerRequest(PDEVICE_EXTENSION Extension, PIRP Irp, PIO_COMPLETION_ROUTINE Routine);
DEVICE_POWER_STATE SystemToDevicePower(PDEVICE_EXTENSION Extension, SYSTEM_POWER_STATE State);

// USB configuration and request blocks
enum URB_KIND { UrbKindDescriptor = 0, UrbKindBulk = 1, UrbKindClearHalt = 2, UrbKindControl = 3, UrbKindResetPipe = 4, UrbKindIsoch = 5 };
NTSTATUS InitUrbLookaside(PDEVICE_EXTENSION Extension);
PURB_BLOCK AllocateUrb(PDEVICE_EXTENSION Extension, int Kind);
void FreeUrb(PDEVICE_EXTENSION Extension, PURB_BLOCK Block);
NTSTATUS SubmitUrb(PDEVICE_EXTENSION Extension, PURB_BLOCK Block, PIRP Irp, PIO_COMPLETION_ROUTINE Routine, PVOID Context);
NTSTATUS OnStartDevice(PDEVICE_OBJECT DeviceObject);
NTSTATUS OnStopDevice(PDEVICE_OBJECT DeviceObject, bool DeviceGone);
NTSTATUS StartUsbDevice(PDEVICE_EXTENSION Extension);
NTSTATUS ReadConfigDescriptor(PDEVICE_EXTENSION Extension);
NTSTATUS SelectConfiguration(PDEVICE_EXTENSION Extension);
NTSTATUS Deconfigure(PDEVICE_EXTENSION Extension, bool DeviceGone);
void SetDefaultPipes(PDEVICE_EXTENSION Extension);
void ResetPipeTable(PDEVICE_EXTENSION Extension);
// Lets go of the descriptors and configuration of an earlier start.
void ForgetConfiguration(PDEVICE_EXTENSION Extension);
PUSB_INTERFACE_DESCRIPTOR FindInterfaceDescriptor(PDEVICE_EXTENSION Extension);
PUSB_ENDPOINT_DESCRIPTOR FindEndpointDescriptor(PDEVICE_EXTENSION Extension, ULONG Index);
ULONG PipeCount(PDEVICE_EXTENSION Extension);
NTSTATUS ResetPipe(PDEVICE_EXTENSION Extension, ULONG Pipe);
// The first open of the device starts its pipes afresh: each bulk and interrupt
// pipe is aborted (nothing of an earlier handle's transfers is wanted) and reset
// (a halt the device was left in is cleared, so the program's first transfer does
// not meet it). Failures are left to the program's own transfers to meet.
void StartPipesAfresh(PDEVICE_EXTENSION Extension);
NTSTATUS ReadStringDescriptor(PDEVICE_EXTENSION Extension, USHORT LanguageId, ULONG Index, PUNICODE_STRING String);
ULONGLONG GetCurrentFrameNumber(PDEVICE_EXTENSION Extension);
NTSTATUS SubmitBulkTransfer(PDEVICE_EXTENSION Extension, PURB_BLOCK Block, PVOID Buffer, ULONG Length, ULONG Pipe,
                            PIRP Irp, PIO_COMPLETION_ROUTINE Routine);
NTSTATUS SubmitIsochTransfer(PDEVICE_EXTENSION Extension, PIRP Irp, ULONG Pipe, ULONG Packets,
                             PIO_COMPLETION_ROUTINE Routine, PVOID Buffer, ULONG StartFrame, ULONG PacketSize);
NTSTATUS ControlRequestSync(PDEVICE_EXTENSION Extension, PVOID Buffer, ULONG Length, USHORT Function, UCHAR Request,
                            USHORT Value, USHORT Index, bool DirectionIn, ULONG* OutLength);
NTSTATUS ControlRequestAsync(PDEVICE_EXTENSION Extension, PVOID Buffer, ULONG Length, USHORT Function, UCHAR Request,
                             USHORT Value, USHORT Index, bool DirectionIn, PIRP Irp, PIO_COMPLETION_ROUTINE Routine);

// I/O control interface and bulk transfers
NTSTATUS DispatchDeviceControl(PDEVICE_OBJECT DeviceObject, PIRP Irp);
bool IsTransferPipe(UCHAR Type);
// Starts the one transfer a bulk or interrupt pipe carries at a time (the pipe's
// PIPE_TRANSFER); STATUS_DEVICE_BUSY while another is under way on it.
NTSTATUS StartPipeTransfer(PDEVICE_EXTENSION Extension, PIRP Irp, ULONG Pipe, UCHAR* Buffer, ULONG Length);
NTSTATUS StartBulkTransfer(PDEVICE_EXTENSION Extension, PIRP Irp, PIPE_TRANSFER* Transfer, ULONG Pipe);
NTSTATUS TransferComplete(PDEVICE_OBJECT DeviceObject, PIRP Irp, PVOID Context);
NTSTATUS ContinueTransfer(PDEVICE_EXTENSION Extension, PIRP Irp, PIPE_TRANSFER* Transfer, ULONG Pipe, ULONG Moved);

// Plain reads and writes and isochronous transfers
NTSTATUS DispatchRead(PDEVICE_OBJECT DeviceObject, PIRP Irp);
NTSTATUS DispatchWrite(PDEVICE_OBJECT DeviceObject, PIRP Irp);
void StartIoTransfer(PDEVICE_OBJECT DeviceObject, PIRP Irp);
NTSTATUS StartIsochTransfer(PDEVICE_EXTENSION Extension, PIRP Irp, ULONG Pipe, UCHAR* Buffer, ULONG Length);
NTSTATUS IsochTransferComplete(PDEVICE_OBJECT DeviceObject, PIRP Irp, PVOID Context);
PVOID GetBufferAddress(PMDL Mdl);
// The pipe plain reads (or writes) use now; NO_PIPE when none is selected.
inline UCHAR SelectedPipe(PDEVICE_EXTENSION Extension, bool Read)
{
    return std::atomic_ref<UCHAR>(Read ? Extension->ReadPipe : Extension->WritePipe).load();
}
inline void SelectPipe(PDEVICE_EXTENSION Extension, bool Read, UCHAR Pipe)
{
    std::atomic_ref<UCHAR>(Read ? Extension->ReadPipe : Extension->WritePipe).store(Pipe);
}
