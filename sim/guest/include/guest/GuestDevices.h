#pragma once
// The devices a guest test can plug, by kind:
//
//   r41                  the simulated R41 with its firmware (instrument options as
//                        r41-devhost takes them: --serial, --point-ms, --reset-ms, ...)
//   loopback             the simulated R41 echoing OUT 0 to IN 1 and OUT 2 to IN 3
//   abc-zlp-def          a loopback R41 whose IN 1 first sends "abc", a zero-length
//                        packet, then "def", three transfers
//   config-zero          the R41 with a configuration value of 0
//   endpoint-in-two-interfaces  IN 0x81 in interface 0 and again in interface 1
//   endpoint-twice       OUT 0x01 twice in one interface
//   max-packet-zero      IN 0x81 with a maximum packet size of 0
//   interrupt-only       the R41's identity with one interrupt IN endpoint only
//
// The odd ones carry the R41's identity (2e41:0041), so a device host asked for it
// meets them.

#include "kernel/UsbDeviceModel.h"

#include <memory>
#include <string>
#include <vector>

namespace sim {
class SimulatedR41;
}

namespace guest {

struct GuestDevice {
    std::shared_ptr<kernel::usb::DeviceModel> model;
    std::shared_ptr<sim::SimulatedR41> r41;  // the simulated R41 inside, for its faults
};

// The device of a kind, or a null model with `error` set.
GuestDevice makeGuestDevice(const std::string& kind, std::vector<std::string> options, std::string& error);

}  // namespace guest
