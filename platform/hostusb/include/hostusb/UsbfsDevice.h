#pragma once
// A real device on the kernel stand-in's USB bus: every transaction the bus asks
// of this device model is carried to the device through Linux usbfs (libusb-1.0).
//
// - Descriptors are read once when the device is opened, checked
//   (DescriptorCheck.h) and answered from what was kept; strings are read and
//   checked each time.
// - SET_CONFIGURATION and SET_INTERFACE go through libusb's own calls; the
//   configuration's interfaces are claimed (a kernel driver holding one is
//   detached, and given back when the device is released); CLEAR_FEATURE
//   (ENDPOINT_HALT) and a pipe reset clear the halt. Other control requests pass
//   through with a time-out; a STALL is answered as Stall.
// - SET_CONFIGURATION resets the device's halts and data toggles and ends what is
//   queued on its endpoints: this layer's transfers are ended first, and the
//   endpoints start afresh after it, with nothing held but the outcome of an OUT
//   transfer the bus still waits for (it went out, or it did not: never sent
//   twice). No halt is cleared while the configuration is set.
// - Bulk and interrupt IN: one transfer kept outstanding per IN endpoint the bus
//   asks about, as long as the bus's first request there in whole packets, at most
//   kHeldLimit; each transfer that arrives is held, as it arrived, until the bus
//   asks (Nak meanwhile, and the endpoint signalled when data arrives). The bus
//   gets one held transfer an answer, so a short or zero-length transfer ends a
//   read as it does on the wire; a bus request shorter than a held transfer takes
//   its first bytes and leaves the rest for the next.
// - Bulk and interrupt OUT: submitted when the bus first asks, Nak until the device
//   took it, then its real result (all moved, STALL, error). One at a time on an
//   endpoint: a transfer the bus gave up is cancelled, and the next waits (Nak)
//   until libusb has given the cancelled one back.
// - A bulk or interrupt transfer that ends with a STALL is handed on as Stall
//   (once), and the halt is cleared as a Linux driver clears it: this layer's
//   transfers on the endpoint cancelled and given back, then CLEAR_HALT, on the
//   host's worker thread; until then nothing more is started on the endpoint. The
//   read-ahead goes on once the STALL is handed on and the halt cleared.
// - A pipe's abort (the bus gave up every transfer it asked there; the driver
//   aborts its pipes when a program opens the device) drops a STALL or error met
//   on it and not handed on, and, when a STALL or error was handed on and no data
//   was taken after it, what was read ahead since: the rest of a stream that
//   failed. Other data read ahead is kept, as the device would keep it.
// - A pipe reset or CLEAR_FEATURE (ENDPOINT_HALT) first cancels this layer's
//   transfers on the endpoint and waits until libusb has given them back (a host
//   controller refuses to reset an endpoint with transfers queued, and the data
//   toggle would go out of step); what a cancelled IN transfer brought is kept.
//   Then the halt is cleared and the IN endpoint read ahead again.
// - Isochronous IN and OUT: one libusb transfer with one packet a frame, each
//   packet's status and length kept.
// - A device that goes away (a transfer ends with "no device") is reported once
//   through `departed`; what it sent before is still handed on, then every answer
//   is Error and nothing waits. A transfer that ends in a transmission error (as
//   those in flight do when a cable is pulled) is handed on as Error.
// - Transfers the kernel may still complete are never freed: when cancelled
//   transfers do not end within 5 s of a device being detached or released, that
//   is said once and the device's object is kept until libusb gives the last one
//   back (UsbHost::keepUntilReleased: the host's stop waits for it). Once the
//   host's stop has begun, every such wait ends by the stop's deadline.
// Device power requests stay with the bus: usbfs gives a program no control over
// one device's power state.

#include "hostusb/DescriptorCheck.h"
#include "hostusb/UsbHost.h"
#include "kernel/UsbDeviceModel.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

struct libusb_device_handle;
struct libusb_transfer;

namespace hostusb {

class UsbfsDevice final : public kernel::usb::DeviceModel, public std::enable_shared_from_this<UsbfsDevice> {
public:
    // Why a device was not opened: the node may not be opened, the device is gone,
    // its descriptors are refused, its first interface lacks a pipe needed, or
    // something else.
    enum class OpenFailure { None, NoAccess, Gone, Refused, LacksPipes, Other };

    // Opens a device the host found and reads its descriptors. Null with the
    // reason (and `failure` saying which kind) when it cannot be opened, sends
    // descriptors that are refused or lacks one of the `needed` pipes. `departed`
    // runs once, on the host's worker thread, when the device is found gone.
    static std::shared_ptr<UsbfsDevice> open(UsbHost& host, const FoundDevice& found,
                                             std::span<const NeededPipe> needed, std::function<void()> departed,
                                             OpenFailure& failure, std::string& error);

    const DeviceLocation& location() const { return location_; }
    UsbId id() const { return id_; }
    // The serial-number string, none when the device has none (or it could not be read).
    const std::optional<std::string>& serialNumber() const { return serial_; }
    const ConfigurationInfo& configuration() const { return configuration_; }

    // For a device that is leaving: waits until its IN transfers under way have
    // ended and the bus has taken what they brought (so that the device's last
    // words before it left reach the host), at most `limit`.
    bool waitUntilTaken(std::chrono::milliseconds limit);

    // How long a control request may take.
    static constexpr unsigned kControlTimeoutMs = 5000;
    // IN data held for the bus beyond which no further transfer is started.
    static constexpr std::size_t kHeldLimit = 64 * 1024;
    // How long cancelled transfers may take to be given back.
    static constexpr std::chrono::seconds kEndLimit{5};

    // kernel::usb::DeviceModel
    void attached(kernel::usb::HostPort& port) override;
    void detached() override;
    kernel::usb::Answer control(const kernel::usb::SetupPacket& setup,
                                std::span<const std::uint8_t> outData) override;
    kernel::usb::Answer bulkIn(int endpointAddress, std::size_t maxLength) override;
    kernel::usb::Answer bulkOut(int endpointAddress, std::span<const std::uint8_t> data) override;
    void resetEndpoint(int endpointAddress) override;
    void transferCancelled(int endpointAddress) override;
    void pipeAborted(int endpointAddress) override;
    std::vector<kernel::usb::IsochPacket> isochIn(int endpointAddress,
                                                  const std::vector<std::size_t>& packetLengths) override;
    std::vector<kernel::usb::Handshake> isochOut(int endpointAddress,
                                                 const std::vector<std::span<const std::uint8_t>>& packets) override;

private:
    struct Transfer;
    struct InEndpoint;
    struct OutEndpoint;

    UsbfsDevice(UsbHost& host, const FoundDevice& found, std::function<void()> departed);
    ~UsbfsDevice() override;
    // The deleter of the shared pointer `open` gives: ends the transfers, and
    // deletes the device once none is left in flight.
    static void release(UsbfsDevice* device);
    bool readDescriptors(std::span<const NeededPipe> needed, OpenFailure& failure, std::string& error);
    std::optional<std::string> readSerialNumber();
    std::vector<std::uint8_t> readString(std::uint8_t index, std::uint16_t language, std::size_t asked,
                                         int& status);

    kernel::usb::Answer controlTransfer(const kernel::usb::SetupPacket& setup, std::span<const std::uint8_t> outData);
    kernel::usb::Answer getDescriptor(const kernel::usb::SetupPacket& setup);
    kernel::usb::Answer setConfiguration(int value);
    kernel::usb::Answer setInterface(int interface, int alternate);
    // The bus's CLEAR_FEATURE (ENDPOINT_HALT) or pipe reset: a STALL not yet
    // handed on is dropped with the halt.
    kernel::usb::Answer clearHalt(int endpointAddress);
    // Empties the pipe and clears the halt; the caller holds `configuring_` and has
    // counted the endpoint in `emptying_`, which this gives back. With `dropStall`
    // a STALL not yet handed on goes with the halt.
    kernel::usb::Answer emptyAndClearHalt(int endpointAddress, bool dropStall);
    // Gives back the endpoint's count in `emptying_` (with the lock held).
    void doneEmptying(int endpointAddress);
    // A transfer on the endpoint ended with a STALL: nothing more is started there
    // until the halt is cleared, on the host's worker thread (with the lock held);
    // a SET_CONFIGURATION meanwhile has cleared it.
    void clearHaltAfterStall(int endpointAddress);
    // Ends this layer's bulk and interrupt transfers, their results not wanted,
    // and keeps new ones from starting until `endpointsAfresh`; false when they did
    // not end within kEndLimit.
    bool endEndpointTransfers();
    // Every bulk and interrupt endpoint starts afresh: nothing held, no halt or
    // error to hand on, but an OUT transfer's outcome the bus has not taken; the
    // bus is told to ask again.
    void endpointsAfresh();
    // When a wait for cancelled transfers begun now ends: kEndLimit from now, or
    // the host's stop deadline if that comes first.
    std::chrono::steady_clock::time_point endLimit() const;
    void releaseInterfaces();
    bool detachKernelDrivers(std::string& error);

    // Transfers (with the lock held).
    void fillTransfer(Transfer& transfer);
    bool submit(const std::shared_ptr<Transfer>& transfer);
    void startIn(InEndpoint& endpoint, int address);
    // Cancels this layer's bulk and interrupt transfers on the endpoint and waits
    // until they are given back; false when they were not within kEndLimit.
    bool emptyPipe(std::unique_lock<std::mutex>& lock, int address);
    static void completed(libusb_transfer* transfer);
    void finishIn(Transfer& transfer);
    // Keeps the first `length` bytes of an IN transfer for the bus, as one transfer.
    void hold(InEndpoint& endpoint, const Transfer& transfer, std::size_t length);
    void finishOut(Transfer& transfer);
    void signal(int endpointAddress);
    // The device is gone: remembered, and reported once (with the lock held).
    void noteGone();
    // True (and noted) when a libusb status says the device is gone.
    bool goneOn(int status);
    // Cancels every transfer in flight and waits until they end (at most kEndLimit,
    // and not again once they did not). False when some did not; with
    // `keepUntilEnded` the last of them to end then deletes the device.
    bool endTransfers(bool keepUntilEnded);

    kernel::usb::Answer gone() const;
    int transferTypeOf(int endpointAddress) const;

    UsbHost& host_;
    const DeviceLocation location_;
    const UsbId id_;
    std::function<void()> departed_;
    libusb_device_handle* handle_ = nullptr;

    std::vector<std::uint8_t> deviceDescriptor_;
    std::vector<std::uint8_t> configurationDescriptor_;
    ConfigurationInfo configuration_;
    std::optional<std::string> serial_;

    // Interfaces this model claimed, and those whose kernel driver it detached.
    std::set<int> claimed_;
    std::set<int> detachedDrivers_;

    // Held while the configuration is set and while a halt is cleared (before
    // mutex_): the two never interleave.
    std::mutex configuring_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    kernel::usb::HostPort* port_ = nullptr;
    bool gone_ = false;
    bool departureReported_ = false;
    std::map<int, InEndpoint> in_;
    std::map<int, OutEndpoint> out_;
    std::map<int, int> emptying_;  // endpoints being emptied for a reset, and how many resets
    bool reconfiguring_ = false;   // SET_CONFIGURATION under way: no transfer starts
    unsigned configurations_ = 0;  // SET_CONFIGURATIONs carried out
    std::set<std::shared_ptr<Transfer>> inFlight_;
    bool endStuck_ = false;        // cancelled transfers did not end in time (said once)
    bool keptForTransfers_ = false;  // released; the last transfer to end deletes it
};

}  // namespace hostusb
