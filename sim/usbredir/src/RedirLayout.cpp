/*
 * Walks a configuration descriptor as a chain of length-prefixed descriptors, keeping each
 * interface descriptor of alternate setting 0 and the endpoint descriptors that follow it;
 * maxPacketOf then searches the collected endpoints.
 */
#include "RedirLayout.h"

namespace sim {

RedirLayout RedirLayout::of(std::span<const std::uint8_t> configuration)
{
    RedirLayout layout;
    std::uint8_t interface = 0;
    // Starts false so endpoint descriptors before any interface descriptor are skipped; each
    // interface descriptor resets it, so endpoints of other alternate settings are skipped too.
    bool firstSetting = false;
    std::size_t at = 0;
    while (at + 2 <= configuration.size()) {
        const std::size_t length = configuration[at];
        // A length of 0 would never advance the walk, and 1 cannot hold the type byte.
        if (length < 2 || at + length > configuration.size())
            break;
        const auto d = configuration.subspan(at, length);
        if (d[1] == 4 && length >= 9) {
            interface = d[2];
            firstSetting = d[3] == 0;
            if (firstSetting)
                layout.interfaces.push_back({d[2], d[5], d[6], d[7]});
        } else if (d[1] == 5 && length >= 7 && firstSetting) {
            // The low two bits of bmAttributes are the transfer type, which announce() copies
            // straight into the endpoint info. wMaxPacketSize keeps its low 11 bits: bytes 0x40
            // 0x10 give 0x1040 & 0x7FF = 64, dropping the extra-transactions bits.
            layout.endpoints.push_back({d[2], static_cast<std::uint8_t>(d[3] & 3), d[6], interface,
                                        static_cast<std::uint16_t>((d[4] | (d[5] << 8)) & 0x7FF)});
        }
        at += length;
    }
    return layout;
}

std::uint16_t RedirLayout::maxPacketOf(std::uint8_t address) const
{
    std::uint16_t maxPacket = 0;
    // No break, so the last matching entry wins.
    for (const Endpoint& e : endpoints)
        if (e.address == address)
            maxPacket = e.maxPacket;
    return maxPacket;
}

}  // namespace sim
