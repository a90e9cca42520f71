#pragma once
// A device model on QEMU's usb-redir channel: the device side of a virtual machine's
// USB port. libusbredirparser parses what QEMU sends and frames what this side
// answers; every control, bulk, interrupt and isochronous packet is answered by the
// model, so a guest's kernel enumerates and drives the model as a device on its own
// bus. A model that re-enumerates is disconnected and connected again (the guest
// gives it a new address); closing the channel is a pulled cable.
//
// Everything on the channel runs on one thread of this object's own. The model is
// called from that thread only; it may signal its HostPort from any thread.

#include "kernel/UsbDeviceModel.h"

#include <functional>
#include <memory>
#include <string>

namespace sim {

class UsbRedirDevice final : public kernel::usb::HostPort {
public:
    // Closes the channel instead of answering a control request the predicate
    // picks (a device pulled out while the host waits for its answer).
    using ControlPredicate = std::function<bool(const kernel::usb::SetupPacket&)>;

    explicit UsbRedirDevice(std::shared_ptr<kernel::usb::DeviceModel> model);
    ~UsbRedirDevice() override;  // close()
    UsbRedirDevice(const UsbRedirDevice&) = delete;
    UsbRedirDevice& operator=(const UsbRedirDevice&) = delete;

    // Serves the model on a connected stream socket (owned from now on); the device
    // is announced once QEMU's hello has arrived. False when already serving.
    bool serve(int socket);
    // The channel is closed and the model detached; waits for the thread to end.
    void close();
    // Whether the channel is open (false after the peer closed it too).
    bool connected() const;
    // Arms a one-shot departure at the next control request the predicate picks.
    void closeOnControl(ControlPredicate predicate);

    // kernel::usb::HostPort
    void endpointReady(int endpointAddress) override;
    void reenumerate(int delayMs) override;

private:
    class Channel;
    std::shared_ptr<kernel::usb::DeviceModel> model_;
    std::unique_ptr<Channel> channel_;
};

}  // namespace sim
