/*
 * Reads and prints USB ids as vendor:product in hexadecimal. parseUsbId splits at the first colon
 * and takes one to four hex digits on each side, in either case, so "1a2b:3c4d" and "1:2" both
 * parse; on any failure id is left unchanged. usbIdText prints four lowercase digits for each
 * part.
 */
#include "hostusb/UsbId.h"

#include <charconv>
#include <cstdio>

namespace hostusb {

namespace {

bool parseHex16(std::string_view text, std::uint16_t& value)
{
    // At most four digits, so the value fits in 16 bits.
    if (text.empty() || text.size() > 4)
        return false;
    unsigned parsed = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), parsed, 16);
    // Anything left over, such as a second colon, fails.
    if (ec != std::errc() || end != text.data() + text.size())
        return false;
    value = static_cast<std::uint16_t>(parsed);
    return true;
}

}  // namespace

bool parseUsbId(std::string_view text, UsbId& id)
{
    const auto colon = text.find(':');
    if (colon == std::string_view::npos)
        return false;
    UsbId parsed;
    if (!parseHex16(text.substr(0, colon), parsed.vendor) || !parseHex16(text.substr(colon + 1), parsed.product))
        return false;
    id = parsed;
    return true;
}

std::string usbIdText(UsbId id)
{
    char text[16];
    std::snprintf(text, sizeof text, "%04x:%04x", id.vendor, id.product);
    return text;
}

}  // namespace hostusb
