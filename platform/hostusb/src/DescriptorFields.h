#pragma once
// Reading and naming the fields of what a USB device sends (inside this library).

#include <cstdint>
#include <cstdio>
#include <span>
#include <string>

namespace hostusb {

// A 16-bit field, little-endian as USB sends it.
inline std::uint16_t wordAt(std::span<const std::uint8_t> bytes, std::size_t at)
{
    return static_cast<std::uint16_t>(bytes[at] | (bytes[at + 1] << 8));
}

// An endpoint address as messages name it: "0x81".
inline std::string endpointText(unsigned address)
{
    char text[8];
    std::snprintf(text, sizeof text, "0x%02X", address & 0xFF);
    return text;
}

}  // namespace hostusb
