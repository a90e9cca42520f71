/*
 * Models a USB host controller and its bus driver. Each plugged device model gets a PDO whose
 * extension points at a Port, and the BusDispatch routines serve that PDO's PnP, power and URB
 * requests. Control URBs are answered at once by calling the model outside the bus lock. Bulk,
 * interrupt and isochronous transfers are queued per endpoint. They are served either inline by
 * the submitting thread or by a bus thread, which takes an endpoint's front entry when it is
 * fresh, when its endpoint was signalled ready, or when its retry time has come. One mutex guards
 * ports, queues, pipes and power states. One condition variable wakes the bus thread and every
 * waiter: disconnect, deletePdo, cancelEndpoint, drain and the power-down hold. Cancels,
 * disconnects and pipe aborts coordinate through the ownership rule described on Pending.
 */
#include "UsbBus.h"

#include "Internal.h"
#include "kernel/Usb.h"
#include "kernel/Verifier.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <deque>
#include <set>

namespace kernel {

using Clock = std::chrono::steady_clock;

// A transfer on the bus, from its submission until its request is completed.
// One owner completes it: while the bus thread (or a submitting thread that
// answers inline) works on it, `inService` holds from before the device model
// is asked until its request is completed or it waits again, however often
// the bus lock is dropped on the way (to ask the model, to tell it of a cancel,
// to complete the request). Meanwhile a cancel only marks it
// (`cancelRequested`), a disconnect and a pipe's abort leave it to that owner,
// and deletePdo waits for it to leave its queue; and the owner touches no
// request that someone else completed. An entry not in service is completed by
// whoever takes it off its queue under the lock.
struct UsbBus::Pending {
    PIRP irp = nullptr;
    PURB urb = nullptr;
    int endpoint = 0;
    bool in = false;
    bool isoch = false;
    USHORT maxPacket = 0;
    // True until the entry is first served. A fresh entry is served without waiting for a ready
    // signal, and takeCancelled treats it as never having reached the device.
    bool fresh = true;
    bool inService = false;
    bool cancelRequested = false;
    // Set once the outcome is fixed, either by the device's answer or by a disconnect. serviceOne
    // and drain then leave the entry to whoever completes it.
    bool hasResult = false;
    bool packetsAnswered = false;  // isochronous: the device answered every packet
    USBD_STATUS usbStatus = USBD_STATUS_SUCCESS;
    // Bytes moved; applyResult writes this into the URB just before completion.
    ULONG length = 0;
    // max means the entry waits only for the model's endpointReady signal. Otherwise it is set
    // from a Nak's retryAfterMs.
    Clock::time_point retryAt = Clock::time_point::max();
};

// The bus side of one plugged device and the HostPort the model calls back into. ports_ holds it
// through a shared_ptr, so workers that copy that pointer keep it alive while the lock is dropped.
struct UsbBus::Port final : usb::HostPort {
    struct Pipe {
        UCHAR address = 0;
        UCHAR type = 0;
        USHORT maxPacket = 0;
    };
    UsbBus* bus = nullptr;
    int number = 0;
    PDEVICE_OBJECT pdo = nullptr;
    std::shared_ptr<usb::DeviceModel> model;
    PlugOptions options;
    // Set once by disconnect and never cleared. A replugged device gets a new Port.
    bool gone = false;
    // disconnect waits for this count to reach 0 before it completes requests and detaches the
    // model.
    int callsRunning = 0;  // calls into the model outside the bus lock
    // FIFO per endpoint address. Only the front entry is ever served, so transfers on one endpoint
    // run in submission order.
    std::map<int, std::deque<std::shared_ptr<Pending>>> queues;
    // Endpoints the model has signalled. An endpoint leaves the set when its front entry is next
    // served.
    std::set<int> ready;
    // Keyed by the pipeHandle value. selectConfiguration replaces the whole map, and deconfiguring
    // empties it.
    std::map<std::uintptr_t, Pipe> pipes;
    // Frames count milliseconds since the plug. Example: 2.5 s after createPdo, currentFrame gives
    // 2500.
    Clock::time_point pluggedAt = Clock::now();
    DEVICE_POWER_STATE power = PowerDeviceD0;
    PowerFaults powerFaults;
    // Power-down requests held pending, in arrival order, until releaseDelayedPowerDown or
    // disconnect completes them.
    std::vector<PIRP> delayedPower;  // power-downs held until released

    ULONG currentFrame() const
    {
        return static_cast<ULONG>(
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - pluggedAt).count());
    }

    // The model may call this from any thread; signal takes the bus lock itself.
    void endpointReady(int endpoint) override { bus->signal(*this, endpoint); }
    // The handler is copied under the lock and called outside it, so the handler may call back
    // into the bus.
    void reenumerate(int delayMs) override
    {
        std::function<void(int, int)> handler;
        {
            std::lock_guard lock(bus->mutex_);
            handler = bus->reenumerate_;
        }
        if (handler)
            handler(number, delayMs);
    }
    std::uintptr_t pipeHandle(UCHAR address) const
    {
        // Example: port 3 with endpoint address 0x81 gives 0x30181. Address 0 gives the port's
        // base, 0x30100, which interface and configuration handles build on.
        return static_cast<std::uintptr_t>(number) * 0x10000u + 0x100u + address;
    }
};

namespace {


// Any other failure, a stall for example, becomes STATUS_UNSUCCESSFUL.
NTSTATUS statusFor(USBD_STATUS usb)
{
    if (USBD_SUCCESS(usb))
        return STATUS_SUCCESS;
    if (usb == USBD_STATUS_CANCELED)
        return STATUS_CANCELLED;
    if (usb == USBD_STATUS_DEVICE_GONE)
        return STATUS_DEVICE_NOT_CONNECTED;
    if (usb == USBD_STATUS_NOT_SUPPORTED)
        return STATUS_NOT_SUPPORTED;
    if (usb == USBD_STATUS_INVALID_PARAMETER || usb == USBD_STATUS_INVALID_PIPE_HANDLE ||
        usb == USBD_STATUS_INVALID_URB_FUNCTION)
        return STATUS_INVALID_PARAMETER;
    return STATUS_UNSUCCESSFUL;
}

// A Nak reaches this function only as a final answer, as in control transfers; service handles a
// bulk Nak itself, as a retry.
USBD_STATUS usbStatusFor(usb::Handshake handshake)
{
    switch (handshake) {
    case usb::Handshake::Ack: return USBD_STATUS_SUCCESS;
    case usb::Handshake::Stall: return USBD_STATUS_STALL_PID;
    case usb::Handshake::Error: return USBD_STATUS_XACT_ERROR;
    case usb::Handshake::Nak: return USBD_STATUS_DEV_NOT_RESPONDING;
    }
    return USBD_STATUS_XACT_ERROR;
}

// The bytes a transfer URB reports as moved.
void setTransferred(PURB urb, ULONG bytes)
{
    // URBs of other functions carry no length and are left unchanged.
    switch (urb->UrbHeader.Function) {
    case URB_FUNCTION_BULK_OR_INTERRUPT_TRANSFER: urb->UrbBulkOrInterruptTransfer.TransferBufferLength = bytes; break;
    case URB_FUNCTION_ISOCH_TRANSFER: urb->UrbIsochronousTransfer.TransferBufferLength = bytes; break;
    case URB_FUNCTION_GET_DESCRIPTOR_FROM_DEVICE: urb->UrbControlDescriptorRequest.TransferBufferLength = bytes; break;
    case URB_FUNCTION_VENDOR_DEVICE:
    case URB_FUNCTION_VENDOR_INTERFACE:
    case URB_FUNCTION_VENDOR_ENDPOINT:
    case URB_FUNCTION_VENDOR_OTHER: urb->UrbControlVendorClassRequest.TransferBufferLength = bytes; break;
    default: break;
    }
}

// Packets a bus schedules in one isochronous transfer at most.
constexpr ULONG kMaxBusIsochPackets = 1024;

// The room of packet i: up to the next packet's offset, the last one to the end of
// the buffer.
ULONG isochPacketRoom(const URB_ISOCH_TRANSFER& t, ULONG i)
{
    // Relies on the offsets being non-decreasing and within the buffer, which isochTransferIsValid
    // checks first. Example: offsets 0, 100 and 250 in a 300-byte buffer give rooms of 100, 150
    // and 50.
    const ULONG end = i + 1 < t.NumberOfPackets ? t.IsoPacket[i + 1].Offset : t.TransferBufferLength;
    return end - t.IsoPacket[i].Offset;
}

// The URB holds its packets; each starts within the buffer, not before the one
// before it; an OUT packet fits its room and the pipe's maximum packet size.
bool isochTransferIsValid(PURB urb, bool in, USHORT maxPacket)
{
    const auto& t = urb->UrbIsochronousTransfer;
    // The header's length must cover the packet array that NumberOfPackets claims before any
    // IsoPacket entry is read.
    if (t.NumberOfPackets == 0 || t.NumberOfPackets > kMaxBusIsochPackets ||
        urb->UrbHeader.Length < UrbIsochTransferSize(t.NumberOfPackets))
        return false;
    if (t.TransferBuffer == nullptr && t.TransferBufferLength != 0)
        return false;
    ULONG previous = 0;
    for (ULONG i = 0; i < t.NumberOfPackets; ++i) {
        const ULONG offset = t.IsoPacket[i].Offset;
        // Keeping offsets non-decreasing and within the buffer keeps every packet's room from
        // wrapping below zero.
        if (offset < previous || offset > t.TransferBufferLength)
            return false;
        previous = offset;
    }
    // The lengths of IN packets are outputs and are not checked. Each OUT packet must fit both its
    // room and the pipe's maximum packet size.
    for (ULONG i = 0; !in && i < t.NumberOfPackets; ++i)
        if (t.IsoPacket[i].Length > isochPacketRoom(t, i) || t.IsoPacket[i].Length > maxPacket)
            return false;
    return true;
}

// Every packet of an isochronous transfer that did not take place.
void losePackets(PURB urb, USBD_STATUS usb)
{
    auto& t = urb->UrbIsochronousTransfer;
    // Every packet counts as an error and reports the entry's status.
    t.ErrorCount = t.NumberOfPackets;
    for (ULONG i = 0; i < t.NumberOfPackets; ++i) {
        t.IsoPacket[i].Status = usb;
        t.IsoPacket[i].Length = 0;
    }
}

// Completes a URB's request at DISPATCH_LEVEL, as a bus driver's completion does.
// A transfer that failed moved nothing.
NTSTATUS completeUrb(PIRP irp, PURB urb, USBD_STATUS usb)
{
    // A failure zeroes the byte count before the header status is set.
    if (!USBD_SUCCESS(usb))
        setTransferred(urb, 0);
    urb->UrbHeader.Status = usb;
    irp->IoStatus.Status = statusFor(usb);
    irp->IoStatus.Information = 0;
    KIRQL old = KeGetCurrentIrql();
    // The IRQL is raised only when it is below DISPATCH_LEVEL and is restored afterwards; a caller
    // already at DISPATCH_LEVEL stays there.
    const bool raise = old < DISPATCH_LEVEL;
    if (raise)
        KeRaiseIrql(DISPATCH_LEVEL, &old);
    // The status is read before IoCompleteRequest, after which the request belongs to its owner
    // again.
    const NTSTATUS status = irp->IoStatus.Status;
    IoCompleteRequest(irp, IO_NO_INCREMENT);
    if (raise)
        KeLowerIrql(old);
    return status;
}

// The extension holds only the Port pointer that createPdo stores in it.
UsbBus::Port* portOf(PDEVICE_OBJECT pdo) { return *static_cast<UsbBus::Port**>(pdo->DeviceExtension); }

// Writes an entry's outcome into its URB before completion: the bytes moved, and
// for an isochronous transfer that never reached the device, every packet lost.
void applyResult(const UsbBus::Pending& entry)
{
    // An isochronous entry the device never answered loses every packet, with the entry's status.
    // An answered one keeps its per-packet results.
    if (entry.isoch && !entry.packetsAnswered)
        losePackets(entry.urb, entry.usbStatus);
    setTransferred(entry.urb, entry.length);
}

// An entry a cancel has taken off its queue: it ends cancelled unless the device
// had answered it already, and its outcome is written into its URB. True when
// the device may be working on it (it answered Nak before), so that the device
// model is told.
bool takeCancelled(UsbBus::Pending& entry, bool portGone)
{
    // Example: an entry that got a Nak once (not fresh, no result) on a present port yields true.
    // A fresh entry never reached the model, one with a result is finished, and a gone port has no
    // model to tell.
    const bool atDevice = !entry.fresh && !entry.hasResult && !portGone;
    // A result that is already fixed stays, even though the entry was cancelled.
    if (!entry.hasResult) {
        entry.usbStatus = USBD_STATUS_CANCELED;
        entry.length = 0;
    }
    applyResult(entry);
    return atDevice;
}

// The configuration descriptor as the device gives it.
std::vector<std::uint8_t> readConfiguration(usb::DeviceModel& model)
{
    // Up to 0xFFFF bytes are asked for, so the whole configuration comes back in one answer.
    usb::SetupPacket setup{0x80, usb::request::GetDescriptor, static_cast<std::uint16_t>(USB_CONFIGURATION_DESCRIPTOR_TYPE << 8), 0,
                           0xFFFF};
    auto answer = model.control(setup, {});
    // An answer that is not Ack, or one too short for the header, gives an empty vector, which
    // selectConfiguration turns into USBD_STATUS_XACT_ERROR.
    if (answer.handshake != usb::Handshake::Ack || answer.data.size() < sizeof(USB_CONFIGURATION_DESCRIPTOR))
        return {};
    // wTotalLength, bytes 2 and 3, little-endian. Example: a total of 32 with 40 bytes received
    // keeps 32; a total of 50 with 40 received keeps 40.
    const std::size_t total = answer.data[2] | (answer.data[3] << 8);
    answer.data.resize(std::min(total, answer.data.size()));
    return answer.data;
}

// The interface descriptor with this number and alternate setting, and the
// endpoint descriptors after it (before the next interface descriptor).
bool findInterface(const std::vector<std::uint8_t>& config, UCHAR number, UCHAR alternate,
                   USB_INTERFACE_DESCRIPTOR& found, std::vector<USB_ENDPOINT_DESCRIPTOR>& endpoints)
{
    bool inside = false;
    // Steps from descriptor to descriptor by each one's length byte. A length under 2, or one that
    // runs past the end, stops the walk.
    for (std::size_t at = 0; at + 2 <= config.size();) {
        const UCHAR length = config[at];
        const UCHAR type = config[at + 1];
        if (length < 2 || at + length > config.size())
            break;
        if (type == USB_INTERFACE_DESCRIPTOR_TYPE && length >= sizeof(USB_INTERFACE_DESCRIPTOR)) {
            // The next interface descriptor after the match ends its endpoint list. Returning here
            // keeps found from being overwritten.
            if (inside)
                return true;
            std::memcpy(&found, &config[at], sizeof found);
            inside = found.bInterfaceNumber == number && found.bAlternateSetting == alternate;
        } else if (inside && type == USB_ENDPOINT_DESCRIPTOR_TYPE && length >= sizeof(USB_ENDPOINT_DESCRIPTOR)) {
            USB_ENDPOINT_DESCRIPTOR endpoint;
            std::memcpy(&endpoint, &config[at], sizeof endpoint);
            endpoints.push_back(endpoint);
        }
        at += length;
    }
    // True only when the match was the last interface. On false, found may hold a different
    // interface's descriptor.
    return inside;
}

}  // namespace

// The bus driver's dispatch routines.
struct BusDispatch {
    using Port = UsbBus::Port;
    static UsbBus& busOf(PDEVICE_OBJECT pdo) { return *portOf(pdo)->bus; }

    static NTSTATUS complete(PIRP irp, NTSTATUS status)
    {
        irp->IoStatus.Status = status;
        IoCompleteRequest(irp, IO_NO_INCREMENT);
        return status;
    }

    static NTSTATUS pnp(PDEVICE_OBJECT pdo, PIRP irp)
    {
        auto* sl = IoGetCurrentIrpStackLocation(irp);
        switch (sl->MinorFunction) {
        case IRP_MN_START_DEVICE: {
            // A started device is powered.
            Port& port = *portOf(pdo);
            {
                std::lock_guard lock(port.bus->mutex_);
                // serviceOne skips ports that are not in D0, so starting the device sets D0 and
                // wakes the bus thread.
                port.power = PowerDeviceD0;
            }
            port.bus->changed_.notify_all();
            return complete(irp, STATUS_SUCCESS);
        }
        case IRP_MN_QUERY_STOP_DEVICE:
        case IRP_MN_STOP_DEVICE:
        case IRP_MN_CANCEL_STOP_DEVICE:
        case IRP_MN_QUERY_REMOVE_DEVICE:
        case IRP_MN_CANCEL_REMOVE_DEVICE:
        case IRP_MN_SURPRISE_REMOVAL:
        case IRP_MN_REMOVE_DEVICE:
            return complete(irp, STATUS_SUCCESS);
        case IRP_MN_QUERY_CAPABILITIES: {
            auto* caps = sl->Parameters.DeviceCapabilities.Capabilities;
            caps->Removable = 1;
            caps->Address = static_cast<ULONG>(portOf(pdo)->number);
            return complete(irp, STATUS_SUCCESS);
        }
        default:
            // Unhandled PnP requests keep the status they arrived with.
            return complete(irp, irp->IoStatus.Status);
        }
    }

    // Completes a device power request, at DISPATCH_LEVEL when the port's faults
    // say so.
    static NTSTATUS completePower(PIRP irp, NTSTATUS status, bool atDispatch)
    {
        // Called for every device power request before it completes, which is the call
        // checkPowerRequestEnded looks for.
        PoStartNextPowerIrp(irp);
        irp->IoStatus.Status = status;
        KIRQL old = KeGetCurrentIrql();
        const bool raise = atDispatch && old < DISPATCH_LEVEL;
        if (raise)
            KeRaiseIrql(DISPATCH_LEVEL, &old);
        IoCompleteRequest(irp, IO_NO_INCREMENT);
        if (raise)
            KeLowerIrql(old);
        return status;
    }

    // System requests succeed; a device set request records the port's new state.
    // The port's faults may refuse a power-up, or hold the query and the set of a
    // power-down.
    static NTSTATUS power(PDEVICE_OBJECT pdo, PIRP irp)
    {
        auto* sl = IoGetCurrentIrpStackLocation(irp);
        const bool set = sl->MinorFunction == IRP_MN_SET_POWER;
        // Other minor functions and system power requests succeed with no change to the port.
        if ((!set && sl->MinorFunction != IRP_MN_QUERY_POWER) || sl->Parameters.Power.Type != DevicePowerState) {
            PoStartNextPowerIrp(irp);
            return complete(irp, STATUS_SUCCESS);
        }
        Port& port = *portOf(pdo);
        UsbBus& bus = *port.bus;
        const DEVICE_POWER_STATE target = sl->Parameters.Power.State.DeviceState;
        PowerFaults faults;
        bool refused = false;
        {
            std::lock_guard lock(bus.mutex_);
            faults = port.powerFaults;
            // A lower DEVICE_POWER_STATE value means more power, so target < port.power is a
            // power-up. Example: a set from D3 to D0 with refusePowerUp fails and the port stays
            // in D3. A query for a power-up is never refused.
            if (set && target < port.power && faults.refusePowerUp) {
                refused = true;
            } else if (target > port.power && faults.delayPowerDown && !port.gone) {
                IoMarkIrpPending(irp);
                port.delayedPower.push_back(irp);
                bus.changed_.notify_all();
                return STATUS_PENDING;
            } else if (set) {
                // Only a set changes the state; a query just succeeds.
                port.power = target;
            }
        }
        // Waking the bus thread lets transfers held while the port slept go on.
        if (set && target == PowerDeviceD0)
            bus.changed_.notify_all();  // transfers held while it slept may go on
        // faults was copied under the lock, so the completion uses the settings that were in force
        // when the request arrived.
        return completePower(irp, refused ? STATUS_UNSUCCESSFUL : STATUS_SUCCESS, faults.completeAtDispatch);
    }

    static NTSTATUS passStatus(PDEVICE_OBJECT, PIRP irp) { return complete(irp, irp->IoStatus.Status); }

    static NTSTATUS refuse(PDEVICE_OBJECT, PIRP irp) { return complete(irp, STATUS_INVALID_DEVICE_REQUEST); }

    static NTSTATUS internalControl(PDEVICE_OBJECT pdo, PIRP irp)
    {
        auto* sl = IoGetCurrentIrpStackLocation(irp);
        if (sl->Parameters.DeviceIoControl.IoControlCode != IOCTL_INTERNAL_USB_SUBMIT_URB || UrbOf(sl) == nullptr)
            return complete(irp, STATUS_INVALID_DEVICE_REQUEST);
        Port& port = *portOf(pdo);
        PURB urb = UrbOf(sl);
        bool gone;
        DEVICE_POWER_STATE power;
        {
            std::lock_guard lock(port.bus->mutex_);
            // This is a snapshot. submitTransfer checks gone again under the lock, and the model
            // calls check it through callModel.
            gone = port.gone;
            power = port.power;
        }
        if (gone)
            return completeUrb(irp, urb, USBD_STATUS_DEVICE_GONE);
        // The URB is reported and fails as not responding, and the model is never asked.
        if (power != PowerDeviceD0 && reachesTheDevice(urb)) {
            Verifier::report("URB function " + std::to_string(urb->UrbHeader.Function) + " sent to the device at port " +
                             std::to_string(port.number) + " while it is powered down (D" +
                             std::to_string(power - PowerDeviceD0) + ")");
            return completeUrb(irp, urb, USBD_STATUS_DEV_NOT_RESPONDING);
        }
        switch (urb->UrbHeader.Function) {
        case URB_FUNCTION_BULK_OR_INTERRUPT_TRANSFER:
        case URB_FUNCTION_ISOCH_TRANSFER:
            // Transfers are queued and may complete later. Everything else is answered here, on
            // the caller's thread.
            return busOf(pdo).submitTransfer(port, irp, urb);
        default:
            return completeUrb(irp, urb, controlUrb(port, urb));
        }
    }

    // Deconfiguring, a pipe's abort and the frame number are the bus's own
    // business: they may be sent while the device sleeps. Everything else goes to
    // the device.
    static bool reachesTheDevice(PURB urb)
    {
        const USHORT function = urb->UrbHeader.Function;
        if (function == URB_FUNCTION_GET_CURRENT_FRAME_NUMBER || function == URB_FUNCTION_ABORT_PIPE)
            return false;
        return !(function == URB_FUNCTION_SELECT_CONFIGURATION &&
                 urb->UrbSelectConfiguration.ConfigurationDescriptor == nullptr);
    }

    // Runs a model call outside the bus lock; false when the device is gone.
    template <typename Call>
    static bool callModel(Port& port, Call&& call)
    {
        // callsRunning makes disconnect wait until this call returns. The local shared_ptr keeps
        // the model alive while the lock is dropped.
        UsbBus& bus = *port.bus;
        std::shared_ptr<usb::DeviceModel> model;
        {
            std::lock_guard lock(bus.mutex_);
            if (port.gone)
                return false;
            ++port.callsRunning;
            model = port.model;
        }
        call(*model);
        {
            std::lock_guard lock(bus.mutex_);
            --port.callsRunning;
        }
        // Wakes disconnect, which may be waiting for callsRunning to reach 0.
        bus.changed_.notify_all();
        return true;
    }

    static USBD_STATUS control(Port& port, const usb::SetupPacket& setup, std::span<const std::uint8_t> out,
                               std::vector<std::uint8_t>* in)
    {
        usb::Answer answer;
        if (!callModel(port, [&](usb::DeviceModel& m) { answer = m.control(setup, out); }))
            return USBD_STATUS_DEVICE_GONE;
        // Data is taken only from an Ack; otherwise *in is left as it was.
        if (answer.handshake == usb::Handshake::Ack && in != nullptr)
            *in = std::move(answer.data);
        return usbStatusFor(answer.handshake);
    }

    static USBD_STATUS controlUrb(Port& port, PURB urb)
    {
        switch (urb->UrbHeader.Function) {
        case URB_FUNCTION_GET_DESCRIPTOR_FROM_DEVICE: {
            auto& r = urb->UrbControlDescriptorRequest;
            usb::SetupPacket setup{0x80, usb::request::GetDescriptor,
                                   static_cast<std::uint16_t>((r.DescriptorType << 8) | r.Index), r.LanguageId,
                                   static_cast<std::uint16_t>(std::min<ULONG>(r.TransferBufferLength, 0xFFFF))};
            std::vector<std::uint8_t> data;
            const USBD_STATUS status = control(port, setup, {}, &data);
            // An answer longer than the buffer is cut to the buffer's length.
            const std::size_t n = std::min<std::size_t>(data.size(), r.TransferBufferLength);
            if (n > 0)
                std::memcpy(r.TransferBuffer, data.data(), n);
            // A failure reports 0 bytes even if some data arrived.
            r.TransferBufferLength = USBD_SUCCESS(status) ? static_cast<ULONG>(n) : 0;
            return status;
        }
        case URB_FUNCTION_VENDOR_DEVICE:
        case URB_FUNCTION_VENDOR_INTERFACE:
        case URB_FUNCTION_VENDOR_ENDPOINT:
        case URB_FUNCTION_VENDOR_OTHER:
            return vendor(port, urb);
        case URB_FUNCTION_CLEAR_FEATURE_TO_ENDPOINT: {
            auto& r = urb->UrbControlFeatureRequest;
            return control(port, usb::SetupPacket{0x02, usb::request::ClearFeature, r.FeatureSelector, r.Index, 0}, {}, nullptr);
        }
        case URB_FUNCTION_RESET_PIPE:
            return resetPipe(port, urb);
        case URB_FUNCTION_ABORT_PIPE:
            return abortPipe(port, urb);
        case URB_FUNCTION_SELECT_CONFIGURATION:
            return selectConfiguration(port, urb);
        case URB_FUNCTION_GET_CURRENT_FRAME_NUMBER:
            urb->UrbGetCurrentFrameNumber.FrameNumber = port.currentFrame();
            return USBD_STATUS_SUCCESS;
        default:
            return USBD_STATUS_INVALID_URB_FUNCTION;
        }
    }

    static USBD_STATUS vendor(Port& port, PURB urb)
    {
        auto& r = urb->UrbControlVendorClassRequest;
        // The recipient bits come from the function's distance from URB_FUNCTION_VENDOR_DEVICE;
        // URB_FUNCTION_VENDOR_OTHER uses 3 instead.
        const UCHAR recipient = static_cast<UCHAR>(urb->UrbHeader.Function - URB_FUNCTION_VENDOR_DEVICE);
        const bool in = (r.TransferFlags & USBD_TRANSFER_DIRECTION_IN) != 0;
        const UCHAR recipientBits = urb->UrbHeader.Function == URB_FUNCTION_VENDOR_OTHER ? 3 : recipient;
        // bmRequestType is the direction bit, the vendor type, the recipient and the caller's
        // reserved bits ORed together.
        usb::SetupPacket setup{static_cast<std::uint8_t>((in ? 0x80 : 0) | 0x40 | recipientBits |
                                                         r.RequestTypeReservedBits),
                               r.Request, r.Value, r.Index,
                               static_cast<std::uint16_t>(std::min<ULONG>(r.TransferBufferLength, 0xFFFF))};
        std::span<const std::uint8_t> out;
        // An OUT transfer with a null buffer sends no data.
        if (!in && r.TransferBuffer != nullptr)
            out = {static_cast<const std::uint8_t*>(r.TransferBuffer), r.TransferBufferLength};
        std::vector<std::uint8_t> data;
        const USBD_STATUS status = control(port, setup, out, in ? &data : nullptr);
        if (in) {
            const std::size_t n = std::min<std::size_t>(data.size(), r.TransferBufferLength);
            if (n > 0)
                std::memcpy(r.TransferBuffer, data.data(), n);
            r.TransferBufferLength = USBD_SUCCESS(status) ? static_cast<ULONG>(n) : 0;
        } else if (!USBD_SUCCESS(status)) {
            r.TransferBufferLength = 0;
        }
        return status;
    }

    // The endpoint a pipe handle of the port stands for; -1 for none.
    static int endpointOf(Port& port, USBD_PIPE_HANDLE handle)
    {
        std::lock_guard lock(port.bus->mutex_);
        auto it = port.pipes.find(reinterpret_cast<std::uintptr_t>(handle));
        // Returns -1 for an unknown handle, including every handle after a deconfigure empties the
        // pipe map.
        return it != port.pipes.end() ? it->second.address : -1;
    }

    static USBD_STATUS resetPipe(Port& port, PURB urb)
    {
        const int address = endpointOf(port, urb->UrbPipeRequest.PipeHandle);
        if (address < 0)
            return USBD_STATUS_INVALID_PIPE_HANDLE;
        // The model is told, but queued transfers on the pipe are left as they are.
        if (!callModel(port, [&](usb::DeviceModel& m) { m.resetEndpoint(address); }))
            return USBD_STATUS_DEVICE_GONE;
        return USBD_STATUS_SUCCESS;
    }

    static USBD_STATUS abortPipe(Port& port, PURB urb)
    {
        const int address = endpointOf(port, urb->UrbPipeRequest.PipeHandle);
        if (address < 0)
            return USBD_STATUS_INVALID_PIPE_HANDLE;
        // The queued transfers end first: cancelEndpoint returns only after each one, including
        // any in service, has left the queue or the port is gone. Only then does the model hear of
        // the abort.
        port.bus->cancelEndpoint(port, address);
        if (!callModel(port, [&](usb::DeviceModel& m) { m.pipeAborted(address); }))
            return USBD_STATUS_DEVICE_GONE;
        return USBD_STATUS_SUCCESS;
    }

    static USBD_STATUS selectConfiguration(Port& port, PURB urb)
    {
        auto& r = urb->UrbSelectConfiguration;
        if (r.ConfigurationDescriptor == nullptr) {
            // The pipe map is emptied whatever status the control transfer returns.
            const USBD_STATUS status = control(port, usb::SetupPacket{0x00, usb::request::SetConfiguration, 0, 0, 0}, {}, nullptr);
            std::lock_guard lock(port.bus->mutex_);
            port.pipes.clear();
            return status;
        }
        std::vector<std::uint8_t> config;
        if (!callModel(port, [&](usb::DeviceModel& m) { config = readConfiguration(m); }))
            return USBD_STATUS_DEVICE_GONE;
        if (config.empty())
            return USBD_STATUS_XACT_ERROR;
        // Byte 5 of the configuration descriptor is its bConfigurationValue, which
        // SetConfiguration sends to the device.
        const UCHAR value = config[5];
        USBD_STATUS status = control(port, usb::SetupPacket{0x00, usb::request::SetConfiguration, value, 0, 0}, {}, nullptr);
        if (!USBD_SUCCESS(status))
            return status;

        std::map<std::uintptr_t, Port::Pipe> pipes;
        // The interface entries follow one another from Interface up to the end of the URB that
        // the header's length gives, each advanced by its own Length.
        auto* const begin = reinterpret_cast<std::uint8_t*>(&r.Interface);
        auto* const end = reinterpret_cast<std::uint8_t*>(urb) + urb->UrbHeader.Length;
        for (std::uint8_t* at = begin; at < end;) {
            auto* info = reinterpret_cast<USBD_INTERFACE_INFORMATION*>(at);
            // The fixed part is checked to fit before its fields are read. A Length of 0 is
            // rejected, which also keeps the loop from never advancing.
            if (at + offsetof(USBD_INTERFACE_INFORMATION, Pipes) > end || info->Length == 0 || at + info->Length > end)
                return USBD_STATUS_INVALID_PARAMETER;
            USB_INTERFACE_DESCRIPTOR descriptor{};
            std::vector<USB_ENDPOINT_DESCRIPTOR> endpoints;
            if (!findInterface(config, info->InterfaceNumber, info->AlternateSetting, descriptor, endpoints))
                return USBD_STATUS_INVALID_PARAMETER;
            // The caller's entry must have room for one pipe entry per endpoint the interface has.
            if (info->Length < UsbdInterfaceInformationSize(static_cast<ULONG>(endpoints.size())))
                return USBD_STATUS_INVALID_PARAMETER;
            // Alternate setting 0 is the one a device uses after SetConfiguration, so SetInterface
            // is sent only for other settings.
            if (info->AlternateSetting != 0) {
                status = control(port,
                                 usb::SetupPacket{0x01, usb::request::SetInterface, info->AlternateSetting,
                                                  info->InterfaceNumber, 0},
                                 {}, nullptr);
                if (!USBD_SUCCESS(status))
                    return status;
            }
            info->Class = descriptor.bInterfaceClass;
            info->SubClass = descriptor.bInterfaceSubClass;
            info->Protocol = descriptor.bInterfaceProtocol;
            // Example: port 1, interface 2 gives 0x10102.
            info->InterfaceHandle = reinterpret_cast<USBD_INTERFACE_HANDLE>(port.pipeHandle(0) + info->InterfaceNumber);
            info->NumberOfPipes = static_cast<ULONG>(endpoints.size());
            for (std::size_t i = 0; i < endpoints.size(); ++i) {
                auto& pipe = info->Pipes[i];
                pipe.MaximumPacketSize = endpoints[i].wMaxPacketSize;
                pipe.EndpointAddress = endpoints[i].bEndpointAddress;
                pipe.Interval = endpoints[i].bInterval;
                // The low two bits of bmAttributes are the transfer type.
                pipe.PipeType = static_cast<USBD_PIPE_TYPE>(endpoints[i].bmAttributes & 3);
                pipe.PipeHandle = reinterpret_cast<USBD_PIPE_HANDLE>(port.pipeHandle(pipe.EndpointAddress));
                // Pipes collect in a local map and are published only after every interface has
                // succeeded, so a rejected entry leaves the previous pipe table in place.
                pipes[port.pipeHandle(pipe.EndpointAddress)] =
                    Port::Pipe{pipe.EndpointAddress, static_cast<UCHAR>(pipe.PipeType), pipe.MaximumPacketSize};
            }
            at += info->Length;
        }
        // Example: port 1 gives 0x10100 | 0x8000 = 0x18100.
        r.ConfigurationHandle = reinterpret_cast<USBD_CONFIGURATION_HANDLE>(port.pipeHandle(0) | 0x8000u);
        std::lock_guard lock(port.bus->mutex_);
        port.pipes = std::move(pipes);
        return USBD_STATUS_SUCCESS;
    }

    static void cancelRoutine(PDEVICE_OBJECT pdo, PIRP irp)
    {
        // The cancel spin lock is released first, because cancel takes the bus mutex and may
        // complete the request.
        IoReleaseCancelSpinLock(irp->CancelIrql);
        busOf(pdo).cancel(irp);
    }
};

UsbBus::UsbBus()
{
    driver_ = new DRIVER_OBJECT{};
    driver_->DriverExtension = new DRIVER_EXTENSION{driver_, nullptr};
    // Every major function is refused except the four set below.
    for (auto& routine : driver_->MajorFunction)
        routine = BusDispatch::refuse;
    driver_->MajorFunction[IRP_MJ_PNP] = BusDispatch::pnp;
    driver_->MajorFunction[IRP_MJ_POWER] = BusDispatch::power;
    driver_->MajorFunction[IRP_MJ_SYSTEM_CONTROL] = BusDispatch::passStatus;
    driver_->MajorFunction[IRP_MJ_INTERNAL_DEVICE_CONTROL] = BusDispatch::internalControl;
    // Started last, once the driver object is ready. It runs loop until the destructor sets
    // stopping_.
    thread_ = std::thread([this] { loop(); });
}

UsbBus::~UsbBus()
{
    {
        std::lock_guard lock(mutex_);
        // Set under the lock, so loop cannot check the flag and then sleep through the notify.
        stopping_ = true;
    }
    changed_.notify_all();
    thread_.join();
    delete driver_->DriverExtension;
    delete driver_;
}

PDEVICE_OBJECT UsbBus::createPdo(int number, std::shared_ptr<usb::DeviceModel> model, PlugOptions options)
{
    PDEVICE_OBJECT pdo = nullptr;
    // The extension only has room for one Port pointer.
    if (!NT_SUCCESS(IoCreateDevice(driver_, sizeof(Port*), nullptr, FILE_DEVICE_USB, 0, FALSE, &pdo)))
        return nullptr;
    // The initialising flag is cleared at once, so drivers can attach to the PDO right away.
    pdo->Flags &= ~DO_DEVICE_INITIALIZING;
    auto port = std::make_shared<Port>();
    port->bus = this;
    port->number = number;
    port->pdo = pdo;
    port->model = std::move(model);
    port->options = options;
    *static_cast<Port**>(pdo->DeviceExtension) = port.get();
    {
        std::lock_guard lock(mutex_);
        // ports_ shares ownership of the port until deletePdo erases it.
        ports_[pdo] = port;
    }
    // Called outside the lock after the port is registered, so the model's calls back, such as
    // endpointReady, can take the lock.
    port->model->attached(*port);
    return pdo;
}

void UsbBus::disconnect(PDEVICE_OBJECT pdo)
{
    std::shared_ptr<Port> port;
    std::vector<std::shared_ptr<Pending>> failed;
    {
        std::unique_lock lock(mutex_);
        // std::map::at throws for a PDO this bus does not know. A second disconnect returns at
        // once.
        port = ports_.at(pdo);
        if (port->gone)
            return;
        port->gone = true;
        for (auto& [endpoint, queue] : port->queues) {
            for (auto it = queue.begin(); it != queue.end();) {
                auto& entry = *it;
                // The owner handles it when its model call returns: a Nak then becomes
                // USBD_STATUS_DEVICE_GONE, and any other answer stands.
                if (entry->inService) {
                    ++it;  // the bus thread fails it when the model call returns
                    continue;
                }
                // A result already fixed is kept, and the entry is completed with it.
                if (!entry->hasResult) {
                    entry->hasResult = true;
                    entry->usbStatus = USBD_STATUS_DEVICE_GONE;
                    entry->length = 0;
                }
                // The disconnect may complete an entry only if it took back the cancel routine, or
                // if the entry was marked cancelled and left for whoever takes it off its queue.
                if (IoSetCancelRoutine(entry->irp, nullptr) != nullptr || entry->cancelRequested) {
                    failed.push_back(entry);
                    it = queue.erase(it);
                } else {
                    ++it;  // its cancel routine is on the way and completes it
                }
            }
        }
        // Waits, with the lock released, until model calls made outside the lock have returned.
        // Requests are then completed and the model is detached.
        changed_.wait(lock, [&] { return port->callsRunning == 0; });
    }
    for (auto& entry : failed) {
        applyResult(*entry);
        completeUrb(entry->irp, entry->urb, entry->usbStatus);
    }
    // Held power-downs are completed so they do not stay pending. The model is detached last.
    completeDelayedPower(*port);
    port->model->detached();
}

void UsbBus::deletePdo(PDEVICE_OBJECT pdo)
{
    // After the disconnect, entries that were in service or had a cancel routine on the way leave
    // their queues as their owners complete them. The wait below lasts until every queue is empty.
    disconnect(pdo);
    {
        std::unique_lock lock(mutex_);
        auto port = ports_.at(pdo);
        changed_.wait(lock, [&] {
            for (auto& [endpoint, queue] : port->queues)
                if (!queue.empty())
                    return false;
            return true;
        });
        // This drops the bus's reference; a worker holding its own copy keeps the Port alive until
        // it is done.
        ports_.erase(pdo);
    }
    IoDeleteDevice(pdo);
}

void UsbBus::setReenumerateHandler(std::function<void(int, int)> handler)
{
    std::lock_guard lock(mutex_);
    reenumerate_ = std::move(handler);
}

DEVICE_POWER_STATE UsbBus::devicePower(PDEVICE_OBJECT pdo)
{
    std::lock_guard lock(mutex_);
    return ports_.at(pdo)->power;
}

void UsbBus::setPowerFaults(PDEVICE_OBJECT pdo, PowerFaults faults)
{
    std::lock_guard lock(mutex_);
    ports_.at(pdo)->powerFaults = faults;
}

std::shared_ptr<UsbBus::Port> UsbBus::portNumbered(int number)
{
    // The caller must hold the lock. Gone ports are skipped, so the port that is found for a
    // replugged number is the new one.
    for (auto& [pdo, port] : ports_)
        if (port->number == number && !port->gone)
            return port;
    return nullptr;
}

bool UsbBus::waitForDelayedPowerDown(int number, std::chrono::milliseconds timeout)
{
    std::unique_lock lock(mutex_);
    // The predicate runs again on each wake. The result is false when the timeout passes with
    // nothing held.
    return changed_.wait_for(lock, timeout, [&] {
        auto port = portNumbered(number);
        return port && !port->delayedPower.empty();
    });
}

void UsbBus::releaseDelayedPowerDown(int number)
{
    std::shared_ptr<Port> port;
    {
        std::lock_guard lock(mutex_);
        port = portNumbered(number);
    }
    if (port)
        completeDelayedPower(*port);
}

void UsbBus::completeDelayedPower(Port& port)
{
    std::vector<PIRP> held;
    bool atDispatch;
    {
        std::lock_guard lock(mutex_);
        // The held requests are swapped out under the lock, so a second release finds nothing.
        // Each held set applies its state before any request completes.
        held.swap(port.delayedPower);
        atDispatch = port.powerFaults.completeAtDispatch;
        for (PIRP irp : held) {
            const IO_STACK_LOCATION& sl = *IoGetCurrentIrpStackLocation(irp);
            if (sl.MinorFunction == IRP_MN_SET_POWER)
                port.power = sl.Parameters.Power.State.DeviceState;
        }
    }
    // The held requests complete outside the lock, all with success.
    for (PIRP irp : held)
        BusDispatch::completePower(irp, STATUS_SUCCESS, atDispatch);
}

void UsbBus::signal(Port& port, int endpoint)
{
    {
        std::lock_guard lock(mutex_);
        // service removes the endpoint from the set when it next takes the endpoint's front entry.
        port.ready.insert(endpoint);
    }
    changed_.notify_all();
}

NTSTATUS UsbBus::submitTransfer(Port& port, PIRP irp, PURB urb)
{
    auto entry = std::make_shared<Pending>();
    entry->irp = irp;
    entry->urb = urb;
    std::unique_lock lock(mutex_);
    // A gone port completes the request at once and returns STATUS_DEVICE_NOT_CONNECTED.
    if (port.gone) {
        lock.unlock();
        completeUrb(irp, urb, USBD_STATUS_DEVICE_GONE);
        return STATUS_DEVICE_NOT_CONNECTED;
    }
    entry->isoch = urb->UrbHeader.Function == URB_FUNCTION_ISOCH_TRANSFER;
    const USBD_PIPE_HANDLE handle =
        entry->isoch ? urb->UrbIsochronousTransfer.PipeHandle : urb->UrbBulkOrInterruptTransfer.PipeHandle;
    auto pipe = port.pipes.find(reinterpret_cast<std::uintptr_t>(handle));
    // An isochronous URB needs an isochronous pipe, and a bulk or interrupt URB accepts either a
    // bulk or an interrupt pipe. An unknown handle fails too.
    const bool typeFits = pipe != port.pipes.end() &&
                          (entry->isoch ? pipe->second.type == UsbdPipeTypeIsochronous
                                        : pipe->second.type == UsbdPipeTypeBulk || pipe->second.type == UsbdPipeTypeInterrupt);
    if (!typeFits) {
        lock.unlock();
        return completeUrb(irp, urb, USBD_STATUS_INVALID_PIPE_HANDLE);
    }
    entry->endpoint = pipe->second.address;
    // The direction bit of the endpoint address decides whether the transfer is IN or OUT.
    entry->in = (pipe->second.address & USB_ENDPOINT_DIRECTION_MASK) != 0;
    entry->maxPacket = pipe->second.maxPacket;
    if (entry->isoch) {
        if (!isochTransferIsValid(urb, entry->in, entry->maxPacket)) {
            lock.unlock();
            return completeUrb(irp, urb, USBD_STATUS_INVALID_PARAMETER);
        }
        auto& t = urb->UrbIsochronousTransfer;
        // USBD_START_ISO_TRANSFER_ASAP sets StartFrame to the current millisecond frame.
        if (t.TransferFlags & USBD_START_ISO_TRANSFER_ASAP)
            t.StartFrame = port.currentFrame();
    }
    // Marked pending before the request is queued, because once the lock drops any of several
    // parties may complete it.
    IoMarkIrpPending(irp);
    auto& queue = port.queues[entry->endpoint];
    // Inline service only happens when the queue was empty, so the new entry is the front and the
    // FIFO order holds.
    const bool serveHere = port.options.completeInline && queue.empty();
    queue.push_back(entry);
    urb->UrbHeader.Status = USBD_STATUS_PENDING;
    // The routine is set while the lock is held and the entry is queued, so the routine's call to
    // cancel finds the entry.
    IoSetCancelRoutine(irp, BusDispatch::cancelRoutine);
    // Cancel was already set when the routine went in. Taking the routine back means no one else
    // will call it, so the request is completed here. If taking it back fails, the routine runs
    // and completes the request through cancel.
    if (irp->Cancel.load() && IoSetCancelRoutine(irp, nullptr) != nullptr) {
        std::erase(queue, entry);
        lock.unlock();
        completeUrb(irp, urb, USBD_STATUS_CANCELED);
        return STATUS_PENDING;
    }
    if (serveHere) {
        // inService_ makes drain wait for inline service as well.
        ++inService_;
        service(lock, port, entry);
        --inService_;
    }
    lock.unlock();
    // Wakes the bus thread, which serves the new entry.
    changed_.notify_all();
    return STATUS_PENDING;
}

// Asks the model for one transfer; entered and left with the bus lock held.
void UsbBus::service(std::unique_lock<std::mutex>& lock, Port& port, const std::shared_ptr<Pending>& entry)
{
    if (entry->isoch) {
        serviceIsoch(lock, port, entry);
        return;
    }
    entry->inService = true;
    entry->fresh = false;
    // The ready signal is used up by this service; after a later Nak, the model must signal again
    // or set a retry time.
    port.ready.erase(entry->endpoint);
    // callsRunning makes disconnect wait for this model call; the local model pointer is used
    // outside the lock.
    ++port.callsRunning;
    auto model = port.model;
    auto& transfer = entry->urb->UrbBulkOrInterruptTransfer;
    lock.unlock();
    usb::Answer answer = entry->in
                             ? model->bulkIn(entry->endpoint, transfer.TransferBufferLength)
                             : model->bulkOut(entry->endpoint,
                                              {static_cast<const std::uint8_t*>(transfer.TransferBuffer),
                                               transfer.TransferBufferLength});
    lock.lock();
    --port.callsRunning;
    // An answer the device gave stands even when it left the bus right after.
    if (answer.handshake == usb::Handshake::Nak && port.gone) {
        entry->usbStatus = USBD_STATUS_DEVICE_GONE;
        entry->length = 0;
    } else if (answer.handshake == usb::Handshake::Nak) {
        if (!entry->cancelRequested) {
            // A negative retryAfterMs waits only for endpointReady. Example: 5 makes loop's timed
            // wait take the entry again about 5 ms later.
            entry->retryAt = answer.retryAfterMs < 0
                                 ? Clock::time_point::max()
                                 : Clock::now() + std::chrono::milliseconds(answer.retryAfterMs);
            // The entry stays at the front of its queue, where a cancel or a disconnect can now
            // take it.
            entry->inService = false;  // it waits again, for anyone to take
            return;
        }
        entry->usbStatus = USBD_STATUS_CANCELED;
        entry->length = 0;
        // Cancelled while the device answered Nak: the device hears it was given up.
        lock.unlock();
        BusDispatch::callModel(port, [&](usb::DeviceModel& m) { m.transferCancelled(entry->endpoint); });
        lock.lock();
    } else if (answer.handshake == usb::Handshake::Ack) {
        entry->usbStatus = USBD_STATUS_SUCCESS;
        if (entry->in) {
            // An IN Ack copies at most the buffer's length and reports the bytes copied. An OUT
            // Ack reports the whole buffer as sent.
            const std::size_t n = std::min<std::size_t>(answer.data.size(), transfer.TransferBufferLength);
            if (n > 0)
                std::memcpy(transfer.TransferBuffer, answer.data.data(), n);
            entry->length = static_cast<ULONG>(n);
        } else {
            entry->length = transfer.TransferBufferLength;
        }
    } else {
        entry->usbStatus = usbStatusFor(answer.handshake);
        entry->length = 0;
    }
    entry->hasResult = true;
    finishEntry(lock, port, entry);
}

// Completes an entry in service that has its result, unless its cancel routine
// is on the way (that routine then takes it, out of service, and completes it).
// Entered and left with the bus lock held.
void UsbBus::finishEntry(std::unique_lock<std::mutex>& lock, Port& port, const std::shared_ptr<Pending>& entry)
{
    entry->inService = false;
    // A null routine with no cancel mark means IoCancelIrp took the routine. That routine's call
    // to cancel finds the entry out of service and completes it, and takeCancelled keeps its
    // result.
    if (IoSetCancelRoutine(entry->irp, nullptr) == nullptr && !entry->cancelRequested)
        return;
    // The entry leaves the queue under the lock before completing. The completion runs outside the
    // lock because it may submit another transfer.
    std::erase(port.queues[entry->endpoint], entry);
    applyResult(*entry);
    lock.unlock();
    completeUrb(entry->irp, entry->urb, entry->usbStatus);
    lock.lock();
    // Wakes deletePdo, cancelEndpoint and drain, which wait for queues to shrink.
    changed_.notify_all();
}

// One isochronous transfer: the device answers every packet at once. Entered and
// left with the bus lock held.
void UsbBus::serviceIsoch(std::unique_lock<std::mutex>& lock, Port& port, const std::shared_ptr<Pending>& entry)
{
    entry->inService = true;
    entry->fresh = false;
    ++port.callsRunning;
    auto model = port.model;
    auto& t = entry->urb->UrbIsochronousTransfer;
    auto* buffer = static_cast<std::uint8_t*>(t.TransferBuffer);
    const ULONG packets = t.NumberOfPackets;
    lock.unlock();
    std::vector<usb::IsochPacket> in;
    std::vector<usb::Handshake> out;
    if (entry->in) {
        std::vector<std::size_t> lengths(packets);
        // Each IN packet asks for the smaller of its room and the maximum packet size. Example: a
        // room of 1000 with a maximum of 512 asks for 512.
        for (ULONG i = 0; i < packets; ++i)
            lengths[i] = std::min<std::size_t>(isochPacketRoom(t, i), entry->maxPacket);
        in = model->isochIn(entry->endpoint, lengths);
        // Packets the model did not answer count as errors; extra answers are dropped.
        in.resize(packets, usb::IsochPacket{usb::Handshake::Error, {}});
        for (ULONG i = 0; i < packets; ++i) {
            const bool ok = in[i].handshake == usb::Handshake::Ack;
            // Ack data longer than what was asked for is cut to the asked length.
            const std::size_t n = ok ? std::min(in[i].data.size(), lengths[i]) : 0;
            if (n > 0)
                std::memcpy(buffer + t.IsoPacket[i].Offset, in[i].data.data(), n);
            t.IsoPacket[i].Length = static_cast<ULONG>(n);
            t.IsoPacket[i].Status = ok ? USBD_STATUS_SUCCESS : USBD_STATUS_XACT_ERROR;
        }
    } else {
        std::vector<std::span<const std::uint8_t>> data(packets);
        for (ULONG i = 0; i < packets; ++i)
            data[i] = {buffer + t.IsoPacket[i].Offset, t.IsoPacket[i].Length};
        out = model->isochOut(entry->endpoint, data);
        // Missing OUT handshakes count as errors in the same way.
        out.resize(packets, usb::Handshake::Error);
        for (ULONG i = 0; i < packets; ++i)
            t.IsoPacket[i].Status = out[i] == usb::Handshake::Ack ? USBD_STATUS_SUCCESS : USBD_STATUS_XACT_ERROR;
    }
    lock.lock();
    --port.callsRunning;
    ULONG moved = 0;
    ULONG lost = 0;
    // moved sums the lengths of packets that succeeded; for OUT these are the lengths the caller
    // gave.
    for (ULONG i = 0; i < packets; ++i) {
        if (USBD_SUCCESS(t.IsoPacket[i].Status))
            moved += t.IsoPacket[i].Length;
        else
            ++lost;
    }
    t.ErrorCount = lost;
    entry->packetsAnswered = true;
    // The request fails only when every packet failed. Example: 8 packets with 3 errors succeed,
    // with ErrorCount 3 and the bytes of the other 5.
    entry->usbStatus = lost == packets ? USBD_STATUS_ISOCH_REQUEST_FAILED : USBD_STATUS_SUCCESS;
    entry->length = lost == packets ? 0 : moved;
    entry->hasResult = true;
    finishEntry(lock, port, entry);
}

namespace {

// Completes an entry takeCancelled took, once the bus lock is released; the
// device model hears of it first when it may be working on it.
void completeCancelled(UsbBus::Port& port, const UsbBus::Pending& entry, bool atDevice)
{
    // The model hears of the cancel before the request completes.
    if (atDevice)
        BusDispatch::callModel(port, [&](usb::DeviceModel& m) { m.transferCancelled(entry.endpoint); });
    completeUrb(entry.irp, entry.urb, entry.usbStatus);
}

}  // namespace

void UsbBus::cancel(PIRP irp)
{
    std::unique_lock lock(mutex_);
    // Searches every port's queues. A request that is not found was already taken by its owner,
    // and nothing is done.
    for (auto& [pdo, port] : ports_) {
        for (auto& [endpoint, queue] : port->queues) {
            auto it = std::find_if(queue.begin(), queue.end(), [&](auto& e) { return e->irp == irp; });
            if (it == queue.end())
                continue;
            auto entry = *it;
            if (entry->inService) {
                // The entry's owner ends it cancelled when its model call returns with a Nak; any
                // other answer stands.
                entry->cancelRequested = true;
                return;
            }
            queue.erase(it);
            const bool atDevice = takeCancelled(*entry, port->gone);
            // The local copy keeps the port alive while the lock is dropped.
            auto keep = port;
            lock.unlock();
            completeCancelled(*keep, *entry, atDevice);
            changed_.notify_all();
            return;
        }
    }
}

// Each transfer queued for the endpoint ends as a cancel of its request would end
// it, all of them at once: one the device is answering when its answer comes, one
// whose cancel routine is on the way by that routine, the others here.
void UsbBus::cancelEndpoint(Port& port, int endpoint)
{
    std::unique_lock lock(mutex_);
    std::vector<std::pair<std::shared_ptr<Pending>, bool>> ended;  // and whether it was at the device
    std::vector<std::shared_ptr<Pending>> ending;                   // those that end by other hands
    auto& queue = port.queues[endpoint];
    for (auto it = queue.begin(); it != queue.end();) {
        const std::shared_ptr<Pending> entry = *it;
        // Every entry is marked, so entries left to other hands also end cancelled when nothing
        // else fixed their result.
        entry->cancelRequested = true;
        // Entries in service, or whose cancel routine is already on the way, stay queued for their
        // owners.
        if (entry->inService || IoSetCancelRoutine(entry->irp, nullptr) == nullptr) {
            ending.push_back(entry);
            ++it;
            continue;
        }
        it = queue.erase(it);
        ended.emplace_back(entry, takeCancelled(*entry, port.gone));
    }
    lock.unlock();
    for (const auto& [entry, atDevice] : ended)
        completeCancelled(port, *entry, atDevice);
    lock.lock();
    changed_.notify_all();
    // Transfers queued after the abort began (a completion may start the next) go on.
    changed_.wait(lock, [&] {
        const auto& left = port.queues[endpoint];
        return port.gone || std::none_of(ending.begin(), ending.end(), [&](const auto& entry) {
                   return std::find(left.begin(), left.end(), entry) != left.end();
               });
    });
}

bool UsbBus::serviceOne(std::unique_lock<std::mutex>& lock)
{
    const auto now = Clock::now();
    for (auto& [pdo, port] : ports_) {
        // Gone ports and ports that are not in D0 are skipped.
        if (port->gone || port->power != PowerDeviceD0)
            continue;  // a sleeping device's transfers wait for it
        for (auto& [endpoint, queue] : port->queues) {
            // Only the front entry is considered. A front that is in service or has a result is
            // left to its owner.
            if (queue.empty() || queue.front()->inService || queue.front()->hasResult)
                continue;
            auto entry = queue.front();
            // The entry is served when it is fresh, its endpoint was signalled, or its retry time
            // has come.
            if (entry->fresh || port->ready.count(endpoint) != 0 || entry->retryAt <= now) {
                auto keep = port;
                ++inService_;
                service(lock, *keep, entry);
                --inService_;
                // One entry per call. The lock was dropped during service, so loop scans again
                // from the start.
                return true;
            }
        }
    }
    return false;
}

void UsbBus::loop()
{
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        if (serviceOne(lock))
            continue;
        // Notifies before sleeping, so drain re-checks when nothing is left to serve.
        changed_.notify_all();
        // The sleep lasts until the earliest retry time among front entries, or until woken when
        // there is none.
        auto wake = Clock::time_point::max();
        for (auto& [pdo, port] : ports_)
            for (auto& [endpoint, queue] : port->queues)
                if (!queue.empty())
                    wake = std::min(wake, queue.front()->retryAt);
        if (wake == Clock::time_point::max())
            changed_.wait(lock);
        else
            changed_.wait_until(lock, wake);
    }
}

void UsbBus::drain()
{
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] {
        // drain returns when nothing is in service and no front entry could be served now. Entries
        // waiting for a later retry, a ready signal, or a sleeping port do not hold it.
        if (inService_ != 0)
            return false;
        const auto now = Clock::now();
        for (auto& [pdo, port] : ports_) {
            if (port->gone || port->power != PowerDeviceD0)
                continue;
            for (auto& [endpoint, queue] : port->queues)
                if (!queue.empty() && !queue.front()->hasResult &&
                    (queue.front()->fresh || port->ready.count(endpoint) != 0 || queue.front()->retryAt <= now))
                    return false;
        }
        return true;
    });
}

}  // namespace kernel
