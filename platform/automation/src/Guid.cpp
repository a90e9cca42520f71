/*
 * Formats the 16 stored bytes as uppercase hex in braces, with a dash before bytes 4, 6, 8 and 10,
 * in stored order.
 */
#include "automation/Guid.h"

namespace r41::automation {

std::string Guid::toString() const
{
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string out = "{";
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10)
            out += '-';
        out += digits[bytes[i] >> 4];
        out += digits[bytes[i] & 0x0F];
    }
    out += '}';
    return out;
}

}  // namespace r41::automation
