#pragma once
// Checks of the descriptors a device on the bus sends, before anything above the bus
// sees them. A device can send anything; each check either passes the descriptor on
// (cut where it overruns or carries more than it declares, with a note saying what
// was cut) or refuses it with the reason. The result is always well formed: checking
// it again passes it unchanged.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace hostusb {

struct Checked {
    bool refused = false;
    std::string reason;               // why it was refused
    std::vector<std::uint8_t> bytes;  // what is passed on (empty when refused)
    std::vector<std::string> notes;   // what was cut, one line each
};

struct EndpointInfo {
    std::uint8_t address = 0;
    std::uint8_t attributes = 0;  // the transfer type in bits 0-1
    std::uint16_t maxPacket = 0;  // bytes a packet (bits 0-10 of wMaxPacketSize)
    std::uint8_t interval = 0;

    bool in() const { return (address & 0x80) != 0; }
    int type() const { return attributes & 3; }
};

struct InterfaceInfo {
    std::uint8_t number = 0;
    std::uint8_t alternate = 0;
    std::vector<EndpointInfo> endpoints;
};

struct ConfigurationInfo {
    std::uint8_t value = 0;
    std::vector<InterfaceInfo> interfaces;  // every alternate setting, in descriptor order

    // The endpoint with this address in any interface, or null.
    const EndpointInfo* endpoint(int address) const;
    // The interface numbers, each once.
    std::vector<std::uint8_t> interfaceNumbers() const;
};

// A pipe a driver needs of a device: the endpoint at this position among the
// endpoints of the configuration's first interface (the driver's pipe index), in
// this direction, and bulk or interrupt (an attributes byte of exactly 2 or 3).
struct NeededPipe {
    std::size_t index = 0;
    bool in = false;
};

// What the configuration's first interface lacks of the pipes needed, one phrase
// a pipe ("pipe 1, a bulk or interrupt IN endpoint (it has none)") joined by "; ";
// empty when it has them all.
std::string missingPipes(const ConfigurationInfo& configuration, std::span<const NeededPipe> needed);

// The 18-byte device descriptor. Refused when it is shorter, is not a device
// descriptor or says control packets of a size USB does not allow; bytes after
// the 18 are cut.
Checked checkDeviceDescriptor(std::span<const std::uint8_t> sent);

// A whole configuration descriptor with its interfaces and endpoints. A total
// length beyond what arrived, and a descriptor that runs past the end, are cut;
// endpoints beyond an interface's declared count, and endpoints outside any
// interface, are left out; an interface that declares more endpoints than follow
// it is told the number that do. Refused: a header that is not one, a descriptor
// shorter than two bytes, an interface or endpoint descriptor shorter than its
// fields, an endpoint of maximum packet size 0, an endpoint address twice in one
// interface setting or in two interfaces (the alternate settings of one interface
// may share one), a configuration value of 0 (SET_CONFIGURATION 0 unconfigures a
// device), or no interface at all. `info` gets the parsed result.
Checked checkConfiguration(std::span<const std::uint8_t> sent, ConfigurationInfo* info = nullptr);

// A string descriptor (or the language list of string 0) read with a request for
// `asked` bytes. More than asked is cut to it. A bLength beyond what arrived is
// cut to what arrived unless the device sent all that was asked (a read of the
// first bytes only); bytes after bLength are cut; an odd length is cut to whole
// UTF-16 units. Refused when it is not a string descriptor or is shorter than its
// two-byte head.
Checked checkStringDescriptor(std::span<const std::uint8_t> sent, std::size_t asked);

}  // namespace hostusb
