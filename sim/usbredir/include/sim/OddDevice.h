#pragma once
// A device that sends what no well-behaved device would, for the test beds: it
// stands in for another model and replaces its device or configuration
// descriptor, or answers an IN endpoint's transfers from a script first (each
// entry one transfer; an empty one is a zero-length packet). Everything else is the
// other model's.

#include "kernel/UsbDeviceModel.h"

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace sim {

class OddDevice final : public kernel::usb::DeviceModel {
public:
    using Bytes = std::vector<std::uint8_t>;

    explicit OddDevice(std::shared_ptr<kernel::usb::DeviceModel> inner);

    // GET_DESCRIPTOR of this type (device or configuration) is answered with these
    // bytes, cut to the length asked.
    void replaceDescriptor(std::uint8_t type, Bytes bytes);
    // The next IN transfers on the endpoint, answered in order before the other
    // model is asked again.
    void scriptIn(int endpointAddress, std::vector<Bytes> transfers);

    void attached(kernel::usb::HostPort& port) override;
    void detached() override;
    kernel::usb::Answer control(const kernel::usb::SetupPacket& setup, std::span<const std::uint8_t> outData) override;
    kernel::usb::Answer bulkIn(int endpointAddress, std::size_t maxLength) override;
    kernel::usb::Answer bulkOut(int endpointAddress, std::span<const std::uint8_t> data) override;
    void resetEndpoint(int endpointAddress) override;
    void transferCancelled(int endpointAddress) override;

private:
    const std::shared_ptr<kernel::usb::DeviceModel> inner_;
    std::mutex mutex_;
    std::map<std::uint8_t, Bytes> descriptors_;
    std::map<int, std::deque<Bytes>> scripts_;
};

}  // namespace sim
