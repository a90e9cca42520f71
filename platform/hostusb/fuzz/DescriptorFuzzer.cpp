// Any bytes as a device's device, configuration and string descriptors: the checks
// never read past what they are given, and what they pass on is well formed
// (checked again it passes unchanged, and its parse agrees with it), and what a
// configuration lacks of a driver's pipes is read from the parse alone.

#include "hostusb/DescriptorCheck.h"

#include <cstdlib>
#include <map>

namespace {

void require(bool condition)
{
    if (!condition)
        std::abort();
}

void checkConfigurationIsStable(std::span<const std::uint8_t> bytes)
{
    hostusb::ConfigurationInfo info;
    const hostusb::Checked checked = hostusb::checkConfiguration(bytes, &info);
    if (checked.refused) {
        require(checked.bytes.empty() && !checked.reason.empty());
        return;
    }
    require(checked.bytes.size() >= 9 &&
            static_cast<std::size_t>(checked.bytes[2] | (checked.bytes[3] << 8)) == checked.bytes.size());
    hostusb::ConfigurationInfo again;
    const hostusb::Checked second = hostusb::checkConfiguration(checked.bytes, &again);
    require(!second.refused && second.notes.empty() && second.bytes == checked.bytes);
    require(again.interfaces.size() == info.interfaces.size());
    require(info.value != 0);
    std::map<std::uint8_t, std::uint8_t> interfaceOf;  // no endpoint in two interfaces
    for (const auto& interface : info.interfaces)
        for (const auto& endpoint : interface.endpoints) {
            require(endpoint.maxPacket != 0 && (endpoint.address & 0x0F) != 0);
            require(interfaceOf.emplace(endpoint.address, interface.number).first->second == interface.number);
        }
    static constexpr hostusb::NeededPipe kNeeded[] = {{0, false}, {1, true}, {29, true}};
    const std::string missing = hostusb::missingPipes(info, kNeeded);
    require(missing.empty() == (hostusb::missingPipes(again, kNeeded).empty()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const std::span<const std::uint8_t> bytes(data + 1, size - 1);
    switch (data[0] % 3) {
    case 0: {
        const hostusb::Checked checked = hostusb::checkDeviceDescriptor(bytes);
        require(checked.refused ? checked.bytes.empty() : checked.bytes.size() == 18);
        break;
    }
    case 1: checkConfigurationIsStable(bytes); break;
    default: {
        const std::size_t asked = bytes.empty() ? 0 : bytes[0] + 1u;
        const hostusb::Checked checked = hostusb::checkStringDescriptor(bytes, asked);
        require(checked.bytes.size() <= asked);
        if (!checked.refused) {
            const hostusb::Checked again = hostusb::checkStringDescriptor(checked.bytes, asked);
            require(!again.refused && again.bytes == checked.bytes);
        }
        break;
    }
    }
    return 0;
}
