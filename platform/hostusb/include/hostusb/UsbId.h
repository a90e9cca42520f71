#pragma once
// A USB device's identity: vendor and product.

#include <cstdint>
#include <string>
#include <string_view>

namespace hostusb {

struct UsbId {
    std::uint16_t vendor = 0;
    std::uint16_t product = 0;
    bool operator==(const UsbId&) const = default;
};

// "2e41:0041" (hexadecimal, as lsusb shows them); false for anything else.
bool parseUsbId(std::string_view text, UsbId& id);
std::string usbIdText(UsbId id);

}  // namespace hostusb
