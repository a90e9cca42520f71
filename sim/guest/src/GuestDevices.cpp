/*
 * Builds the simulated device that a plug request names. The instrument's parser takes the options
 * first, and any option left over refuses the request. A SimulatedR41 is then made around either
 * the instrument model (kind r41) or a loopback function. For the odd kinds it is wrapped in an
 * OddDevice that either scripts an IN endpoint or replaces the configuration descriptor with an
 * edit taken from a table. On failure the device has no model, and error says why.
 */
#include "guest/GuestDevices.h"

#include "sim/Instrument.h"
#include "sim/LoopbackFunction.h"
#include "sim/OddDevice.h"
#include "sim/SimulatedR41.h"

#include <functional>
#include <map>

namespace guest {

namespace {

using Bytes = std::vector<std::uint8_t>;

// The R41's configuration with its total length set again after a change.
Bytes withTotal(Bytes bytes)
{
    // The total length is little-endian in bytes 2 and 3: the 46-byte layout below plus 16
    // appended bytes gives 62 and 0.
    bytes[2] = static_cast<std::uint8_t>(bytes.size());
    bytes[3] = static_cast<std::uint8_t>(bytes.size() >> 8);
    return bytes;
}

// Offsets in the R41's configuration: the header (9), interface 0 (9), then its
// endpoints 0x01, 0x81, 0x02, 0x82 (7 each).
constexpr std::size_t kValue = 5;
// Offset 4 in the header, just before the configuration value at 5.
constexpr std::size_t kInterfaceCount = 4;
// Index 0 gives offset 18; index 2 gives 32, the third endpoint.
std::size_t endpointAt(int index) { return 18 + 7 * static_cast<std::size_t>(index); }

// What each odd kind does to the R41's configuration.
const std::map<std::string, std::function<Bytes(Bytes)>>& oddConfigurations()
{
    // Built once, on first use.
    static const std::map<std::string, std::function<Bytes(Bytes)>> kinds = {
        {"config-zero",
         [](Bytes b) {
             b[kValue] = 0;
             return b;
         }},
        {"endpoint-in-two-interfaces",
         [](Bytes b) {
             b[kInterfaceCount] = 2;
             // 16 bytes are appended, so the total length has to be set again.
             b.insert(b.end(), {9, 4, 1, 0, 1, 0xFF, 0, 0, 0, 7, 5, 0x81, 2, 64, 0, 0});
             return withTotal(b);
         }},
        {"endpoint-twice",
         [](Bytes b) {
             // Byte 2 of an endpoint descriptor is its address.
             b[endpointAt(2) + 2] = 0x01;
             return b;
         }},
        {"max-packet-zero",
         [](Bytes b) {
             b[endpointAt(1) + 4] = 0;
             return b;
         }},
        {"interrupt-only",
         [](Bytes) {
             // The whole descriptor is replaced rather than edited, and its own total of 25 is
             // written in it, so withTotal is not needed.
             return Bytes{9, 2, 25, 0, 1, 1, 0, 0x80, 50,  //
                          9, 4, 0, 0, 1, 3, 1, 1, 0,       //
                          7, 5, 0x81, 3, 8, 0, 10};
         }},
    };
    return kinds;
}

}  // namespace

// The R41 wrapper is built for every kind before the kind is checked; an unknown kind is only
// found at the end, and its model is then cleared.
GuestDevice makeGuestDevice(const std::string& kind, std::vector<std::string> options, std::string& error)
{
    GuestDevice device;
    sim::InstrumentOptions instrument;
    // Leftover options are those no parser took, and only the first of them is named.
    if (!sim::takeInstrumentOptions(options, instrument, error))
        return device;
    if (!options.empty()) {
        error = "unknown option " + options.front();
        return device;
    }
    sim::R41UsbOptions usb;
    usb.serialNumber = instrument.serialNumber;
    std::shared_ptr<sim::FunctionModel> function;
    // Every kind but r41, including kinds not yet checked, runs on the loopback function.
    if (kind == "r41")
        function = std::shared_ptr<sim::FunctionModel>(sim::makeInstrument(instrument));
    else
        function = std::make_shared<sim::LoopbackFunction>();
    device.r41 = std::make_shared<sim::SimulatedR41>(function, usb);
    device.model = device.r41;
    if (kind == "r41" || kind == "loopback")
        return device;

    auto odd = std::make_shared<sim::OddDevice>(device.r41);
    device.model = odd;
    // Three transfers on IN 0x81, the middle one empty.
    if (kind == "abc-zlp-def") {
        odd->scriptIn(0x81, {{'a', 'b', 'c'}, {}, {'d', 'e', 'f'}});
        return device;
    }
    const auto found = oddConfigurations().find(kind);
    if (found == oddConfigurations().end()) {
        error = "no device of kind " + kind;
        device.model = nullptr;
        return device;
    }
    // The edit works on a copy of the R41's own configuration descriptor.
    odd->replaceDescriptor(kernel::usb::descriptor::Configuration, found->second(device.r41->configurationDescriptor()));
    return device;
}

}  // namespace guest
