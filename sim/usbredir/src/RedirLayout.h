#pragma once
// What the usb-redir channel tells QEMU of a device before it connects it: the
// interfaces of its configuration and the type, interval and packet size of each
// endpoint. Read from whatever descriptors the model sends, sound or not: a
// descriptor that runs past the end, or claims fewer than two bytes, ends the walk.

#include <cstdint>
#include <span>
#include <vector>

namespace sim {

struct RedirLayout {
    struct Interface {
        std::uint8_t number = 0, cls = 0, subclass = 0, protocol = 0;
    };
    struct Endpoint {
        std::uint8_t address = 0, type = 0, interval = 0, interface = 0;
        std::uint16_t maxPacket = 0;
    };
    std::vector<Interface> interfaces;  // alternate setting 0 of each
    std::vector<Endpoint> endpoints;    // of alternate setting 0

    static RedirLayout of(std::span<const std::uint8_t> configuration);
    // The packet size of an endpoint address, 0 when there is none; of the last one
    // listed when a device lists the address twice.
    std::uint16_t maxPacketOf(std::uint8_t address) const;
    // The channel's slot of an endpoint address: OUT 0-15, IN 16-31.
    static int slotOf(int address) { return ((address & 0x80) >> 3) | (address & 0x0F); }
};

}  // namespace sim
