/*
 * Wraps another device model so that a test can make it misbehave: a standard GET_DESCRIPTOR whose
 * descriptor type has a replacement, and an IN transfer whose endpoint has queued script entries,
 * are answered here, and every other call goes unchanged to the wrapped model. The replacement map
 * and the script queues are filled from the test's thread and read from whichever thread calls the
 * model, so one mutex guards both.
 */
#include "sim/OddDevice.h"

namespace sim {

using kernel::usb::Answer;

OddDevice::OddDevice(std::shared_ptr<kernel::usb::DeviceModel> inner) : inner_(std::move(inner)) {}

void OddDevice::replaceDescriptor(std::uint8_t type, Bytes bytes)
{
    std::lock_guard lock(mutex_);
    descriptors_[type] = std::move(bytes);
}

void OddDevice::scriptIn(int endpointAddress, std::vector<Bytes> transfers)
{
    std::lock_guard lock(mutex_);
    // operator[] creates an empty queue for a new endpoint; repeated calls append, so their
    // transfers are answered back to back.
    auto& script = scripts_[endpointAddress];
    script.insert(script.end(), transfers.begin(), transfers.end());
}

void OddDevice::attached(kernel::usb::HostPort& port)
{
    inner_->attached(port);
}

void OddDevice::detached()
{
    inner_->detached();
}

Answer OddDevice::control(const kernel::usb::SetupPacket& setup, std::span<const std::uint8_t> outData)
{
    // Only a standard device-recipient IN request (0x80) matches; the high byte of wValue is the
    // descriptor type and the low byte (its index) is ignored, so every configuration index gets
    // the same bytes.
    if (setup.bmRequestType == 0x80 && setup.bRequest == kernel::usb::request::GetDescriptor) {
        std::lock_guard lock(mutex_);
        const auto found = descriptors_.find(static_cast<std::uint8_t>(setup.wValue >> 8));
        if (found != descriptors_.end())
            return kernel::usb::answerData(found->second, setup.wLength);
    }
    return inner_->control(setup, outData);
}

Answer OddDevice::bulkIn(int endpointAddress, std::size_t maxLength)
{
    {
        // The inner scope releases the lock before the inner model is asked, so the mutex is never
        // held across its call.
        std::lock_guard lock(mutex_);
        auto found = scripts_.find(endpointAddress);
        // A drained queue stays in the map and simply falls through to the inner model.
        if (found != scripts_.end() && !found->second.empty()) {
            Bytes transfer = std::move(found->second.front());
            found->second.pop_front();
            return kernel::usb::answerData(std::move(transfer), maxLength);
        }
    }
    return inner_->bulkIn(endpointAddress, maxLength);
}

Answer OddDevice::bulkOut(int endpointAddress, std::span<const std::uint8_t> data)
{
    return inner_->bulkOut(endpointAddress, data);
}

void OddDevice::resetEndpoint(int endpointAddress)
{
    inner_->resetEndpoint(endpointAddress);
}

void OddDevice::transferCancelled(int endpointAddress)
{
    inner_->transferCancelled(endpointAddress);
}

}  // namespace sim
