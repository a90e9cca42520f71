#pragma once
// How the test devices answer control transfers on endpoint 0.

#include "kernel/UsbDeviceModel.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace kernel_test {

// GET_DESCRIPTOR gives the descriptor that `descriptor(type, index)` finds, cut to
// the length asked, and stalls when there is none; every other request (SET_
// CONFIGURATION, CLEAR_FEATURE, vendor requests) is accepted with no data.
template <typename Lookup>
kernel::usb::Answer answerControl(const kernel::usb::SetupPacket& setup, Lookup&& descriptor)
{
    kernel::usb::Answer answer;
    if (setup.bRequest != kernel::usb::request::GetDescriptor)
        return answer;
    const std::optional<std::vector<std::uint8_t>> found = descriptor(setup.wValue >> 8, setup.wValue & 0xFF);
    if (!found) {
        answer.handshake = kernel::usb::Handshake::Stall;
        return answer;
    }
    answer.data = *found;
    if (answer.data.size() > setup.wLength)
        answer.data.resize(setup.wLength);
    return answer;
}

}  // namespace kernel_test
