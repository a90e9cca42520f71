#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace devhost {

class DeviceRack;
class UnservedDevices;

// The device host's control channel, for tests and r41-devctl: one command line in,
// one reply out. Instruments are named by their device instance.
//
//   list                              one line per instrument: "instance=N port=P serial=S device=D"
//                                     (serial=- when it has no serial string); D is "simulated"
//                                     on the bus directly, else "usb bus=B address=A" for a device
//                                     on usbfs, followed by "emulated" for a simulated instrument
//                                     behind an emulated node; then one line per USB device found
//                                     and not served: "unserved bus=B address=A id=VID:PID
//                                     node=PATH: REASON; REMEDY" (UnservedDevices.h); when it
//                                     looks for USB devices and found none, the sentence that
//                                     says so and what to check (UnservedDevices::noneFound)
//   plug [serial=TEXT|noserial] [instance=N] [noaccess] [configure-delay=MS]
//                                     plugs a simulated instrument; replies "instance=N port=P";
//                                     noaccess: behind an emulated node the host may not open;
//                                     configure-delay: it answers SET_CONFIGURATION MS ms late, an
//                                     instrument slow to start (the reply waits for its start)
//   unplug INSTANCE                   surprise removal
//   unplug node=PATH                  the device behind an emulated node leaves, served or not
//   stall INSTANCE PIPE               the endpoint answers STALL until the host clears it
//   fail INSTANCE PIPE COUNT          the next COUNT transfers on the pipe fail
//   delay INSTANCE IN_MS OUT_MS       delays of IN answers and OUT acceptance
//   split INSTANCE SIZE[,SIZE...]     IN transfers at most these sizes, taken in turn
//   power INSTANCE                    the instrument's device power state: "instance=N power=D0"
//                                     (D3 while it is powered down)
//   sleep                             asks for system sleep; the system wakes again at once.
//                                     Refused while an instrument is open: the reply names it
class ControlCommands {
public:
    struct Reply {
        bool ok = false;
        std::string text;
    };

    ControlCommands(DeviceRack& rack, const UnservedDevices& unserved) : rack_(rack), unserved_(unserved) {}

    Reply run(std::string_view line);

    // Why the host serves no instrument, for a program that found none: one
    // sentence each, or none (UnservedDevices::reasons).
    std::vector<std::string> unservedReasons();
    // When the host looks for USB devices and found none: that sentence, with what
    // to check (UnservedDevices::noneFound).
    std::optional<std::string> noneFound();

private:
    bool usbServed();

    DeviceRack& rack_;
    const UnservedDevices& unserved_;
};

}  // namespace devhost
