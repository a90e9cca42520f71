#pragma once

#include "sarnic/IoControl.h"
#include "usermode/FakeDevice.h"

#include <cstdint>
#include <memory>
#include <string>

// Fake instruments for the link tests: each answers the descriptor requests
// as an R41 would, and its pipes are scripted by the test.
namespace FakeInstrument {

inline const std::uint32_t kRead1 = sarnic::IOCTL_QUILLON_READ_PIPE(1);
inline const std::uint32_t kWrite0 = sarnic::IOCTL_QUILLON_WRITE_PIPE(0);

// The 18-byte device descriptor; a serial-number string index of 0 means the
// device has no serial number.
inline std::string DeviceDescriptor(std::uint16_t vendor, std::uint16_t product, std::uint8_t serialIndex)
{
    std::string d(18, '\0');
    d[0] = 18;
    d[1] = 1;
    d[8] = char(vendor & 0xFF);
    d[9] = char(vendor >> 8);
    d[10] = char(product & 0xFF);
    d[11] = char(product >> 8);
    d[16] = char(serialIndex);
    d[17] = 1;
    return d;
}

// Plugs in an instrument as "Quillon<instance>" with the given serial number
// (none when empty).
inline std::shared_ptr<usermode::FakeDevice> Plug(usermode::FakeDeviceTransport& transport, int instance,
                                                  const std::string& serial, std::uint16_t vendor = 0x1234,
                                                  std::uint16_t product = 0xABCD)
{
    auto device = transport.addDevice("Quillon" + std::to_string(instance));
    device->answer(sarnic::IOCTL_QUILLON_GET_DEVICE_DESCRIPTOR, usermode::status::Success,
                   DeviceDescriptor(vendor, product, serial.empty() ? 0 : 3));
    device->respond(sarnic::IOCTL_QUILLON_GET_STRING_DESCRIPTOR,
                    [serial](std::span<const std::uint8_t> input, std::uint32_t room) {
                        usermode::FakeDevice::Answer answer;
                        if (input.size() != 8 || input[0] != 0x09 || input[1] != 0x04 || input[4] != 3) {
                            answer.status = usermode::status::InvalidParameter;
                            return answer;
                        }
                        for (char c : serial) {
                            answer.output.push_back(c);
                            answer.output.push_back('\0');
                        }
                        answer.output.resize(std::min<std::size_t>(answer.output.size(), room & ~1u));
                        return answer;
                    });
    return device;
}

}  // namespace FakeInstrument
