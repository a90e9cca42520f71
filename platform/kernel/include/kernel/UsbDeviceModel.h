#pragma once
// The device side of the emulated USB bus: what a device plugged into a port
// answers. The bus driver calls a model from its own thread (or, for a device
// plugged with inline completion, from the thread that submitted the request),
// never while holding a lock of its own, so a model may call back into its
// HostPort from inside any of these members.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace kernel::usb {

// Standard requests (a SetupPacket's bRequest) and descriptor types (the high byte
// of GET_DESCRIPTOR's wValue), as USB numbers them.
namespace request {
constexpr std::uint8_t ClearFeature = 1;
constexpr std::uint8_t GetDescriptor = 6;
constexpr std::uint8_t SetConfiguration = 9;
constexpr std::uint8_t SetInterface = 11;
}  // namespace request
namespace descriptor {
constexpr std::uint8_t Device = 1;
constexpr std::uint8_t Configuration = 2;
constexpr std::uint8_t String = 3;
constexpr std::uint8_t Interface = 4;
constexpr std::uint8_t Endpoint = 5;
}  // namespace descriptor

struct SetupPacket {
    std::uint8_t bmRequestType = 0;
    std::uint8_t bRequest = 0;
    std::uint16_t wValue = 0;
    std::uint16_t wIndex = 0;
    std::uint16_t wLength = 0;
};

// How the device answered one transaction.
enum class Handshake {
    Ack,    // data moved (for IN: `data` holds the transfer, a short packet ends it)
    Nak,    // nothing now; the host asks again when the device signals, or after retryAfterMs
    Stall,  // the endpoint is halted until the host clears it
    Error,  // a transmission error (the host gives up this transfer)
};

struct Answer {
    Handshake handshake = Handshake::Ack;
    std::vector<std::uint8_t> data;  // IN data (at most the length asked for)
    int retryAfterMs = -1;           // Nak: ask again after this long; -1 = only when signalled
};

// An answer that moves no data.
inline Answer answerWith(Handshake handshake, int retryAfterMs = -1)
{
    Answer answer;
    answer.handshake = handshake;
    answer.retryAfterMs = retryAfterMs;
    return answer;
}

// An IN answer of data, at most the length the host asked for.
inline Answer answerData(std::vector<std::uint8_t> data, std::size_t maxLength)
{
    if (data.size() > maxLength)
        data.resize(maxLength);
    Answer answer;
    answer.data = std::move(data);
    return answer;
}

// One packet of an isochronous transfer (one a frame): Ack with its data (IN: at
// most the length asked for, fewer for a short packet), or Error for a packet
// that was lost. Isochronous endpoints never NAK or stall.
struct IsochPacket {
    Handshake handshake = Handshake::Ack;
    std::vector<std::uint8_t> data;
};

// What the bus gives a plugged device.
class HostPort {
public:
    virtual ~HostPort() = default;
    // The device has something new for the host on this endpoint (IN data, or room
    // for OUT data): pending transfers are tried again.
    virtual void endpointReady(int endpointAddress) = 0;
    // The device leaves the bus and comes back after delayMs (a soft reset): the
    // host sees a surprise removal, then the same device plugged in again at the
    // same port. Returns at once; the device is detached and attached again later.
    virtual void reenumerate(int delayMs) { (void)delayMs; }
};

class DeviceModel {
public:
    virtual ~DeviceModel() = default;

    // The device is on the bus; it may signal the port until detached() returns.
    virtual void attached(HostPort& port) = 0;
    virtual void detached() = 0;

    // A control transfer on endpoint 0: standard requests (GET_DESCRIPTOR,
    // SET_CONFIGURATION, SET_INTERFACE, CLEAR_FEATURE) and vendor requests.
    // outData is the data stage of a host-to-device request.
    virtual Answer control(const SetupPacket& setup, std::span<const std::uint8_t> outData) = 0;

    // One bulk or interrupt transfer: IN asks for at most maxLength bytes.
    virtual Answer bulkIn(int endpointAddress, std::size_t maxLength) = 0;
    virtual Answer bulkOut(int endpointAddress, std::span<const std::uint8_t> data) = 0;

    // The host reset its pipe to this endpoint (data toggle, pending data kept).
    virtual void resetEndpoint(int endpointAddress) = 0;

    // The host gave up the transfer it last asked this endpoint for, which the
    // device had answered Nak: a device that keeps work of its own for a pending
    // transfer (an OUT transfer under way elsewhere) drops it. The host does not
    // ask about that transfer again.
    virtual void transferCancelled(int endpointAddress) { (void)endpointAddress; }

    // The host aborted its pipe to this endpoint: every transfer it had asked
    // there was given up. A device model that reads ahead for the host (a real
    // device on usbfs) drops what it holds that was meant for those transfers and
    // is no program's any more; the device itself keeps its own data.
    virtual void pipeAborted(int endpointAddress) { (void)endpointAddress; }

    // One isochronous transfer: IN asks for one packet of at most packetLengths[i]
    // bytes in each of packetLengths.size() frames; OUT hands over one packet a
    // frame. The answer has one entry per packet. A device without isochronous
    // endpoints loses every packet.
    virtual std::vector<IsochPacket> isochIn(int endpointAddress, const std::vector<std::size_t>& packetLengths)
    {
        (void)endpointAddress;
        return std::vector<IsochPacket>(packetLengths.size(), IsochPacket{Handshake::Error, {}});
    }
    virtual std::vector<Handshake> isochOut(int endpointAddress,
                                            const std::vector<std::span<const std::uint8_t>>& packets)
    {
        (void)endpointAddress;
        return std::vector<Handshake>(packets.size(), Handshake::Error);
    }
};

}  // namespace kernel::usb
