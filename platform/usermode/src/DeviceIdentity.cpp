/*
 * Builds a text identity for an opened device from its 18-byte device descriptor. If the
 * descriptor names a serial string, the identity is that string descriptor's text. Otherwise it is
 * a text made of the vendor id, the product id and the instance number. devicePath builds the name
 * used to open a numbered instance.
 */
#include "usermode/DeviceIdentity.h"

#include "sarnic/IoControl.h"

#include <algorithm>
#include <array>
#include <cstdio>

namespace usermode {

namespace {

constexpr std::uint16_t kEnglishUS = 0x0409;
constexpr std::uint32_t kDeviceDescriptorLength = 18;
constexpr std::uint32_t kStringRoom = 256;

// Asks for string descriptor `index`, with the language id in request bytes 0-1 (low byte first)
// and the index in byte 4; the other bytes stay zero. Returns the bytes written, capped at `room`,
// or 0 when the call fails, so callers never read past their buffer.
std::uint32_t stringDescriptor(DeviceFile& device, std::uint8_t index, char16_t* buffer, std::uint32_t room)
{
    std::array<std::uint8_t, 8> request{};
    request[0] = kEnglishUS & 0xFF;
    request[1] = kEnglishUS >> 8;
    request[4] = index;
    const IoResult result = device.control(sarnic::IOCTL_QUILLON_GET_STRING_DESCRIPTOR, request.data(),
                                           std::uint32_t(request.size()), buffer, room);
    return result.ok ? std::min(result.bytes, room) : 0;
}

}  // namespace

bool queryDeviceIdentity(DeviceFile& device, int instance, std::u16string& identity)
{
    std::array<std::uint8_t, kDeviceDescriptorLength> descriptor{};
    const IoResult result = device.control(sarnic::IOCTL_QUILLON_GET_DEVICE_DESCRIPTOR, nullptr, 0,
                                           descriptor.data(), kDeviceDescriptorLength);
    if (!result.ok || result.bytes < kDeviceDescriptorLength)
        return false;
    // Byte 16 is taken as the serial string's index; zero means there is none, and the
    // vendor/product text is used instead.
    const std::uint8_t serialIndex = descriptor[16];
    if (serialIndex != 0) {
        std::array<char16_t, kStringRoom / 2> text{};
        const std::uint32_t bytes = stringDescriptor(device, serialIndex, text.data(), kStringRoom);
        // The identity gets bytes / 2 UTF-16 units, so an odd count drops the last byte; when the
        // string call fails the identity becomes empty and false is returned.
        identity.assign(text.data(), bytes / 2);
        return bytes != 0;
    }
    // Two bytes, low byte first: 0x34 at [8] and 0x12 at [9] give vendor 0x1234.
    const unsigned vendor = descriptor[8] | (descriptor[9] << 8);
    const unsigned product = descriptor[10] | (descriptor[11] << 8);
    char text[64];
    // E.g. vendor 0x1234, product 0xAB and instance 7 give "Vx1234:Px00AB:007".
    std::snprintf(text, sizeof text, "Vx%.4X:Px%.4X:%.3d", vendor, product, instance);
    identity.assign(text, text + std::char_traits<char>::length(text));
    return true;
}

std::string devicePath(std::string_view linkName, int instance)
{
    // linkName "Dev" with instance 3 gives the path \\.\Dev3.
    return "\\\\.\\" + std::string(linkName) + std::to_string(instance);
}

}  // namespace usermode
