#pragma once
// Emulated usbfs device nodes for simulated instruments: the test bed behind
// --via-usbfs. It needs umockdev (and with it GLib), which a device host that serves
// real instruments must not need, so it lives in a module of its own that the host
// loads only when asked for it (EmulatedUsbModule.h).

#include <memory>
#include <string>

namespace kernel::usb {
class DeviceModel;
}

namespace devhost {

class EmulatedUsb {
public:
    // One emulated device: its physical port, its address and its node.
    struct Node {
        int port = 0;  // 0: it could not be plugged
        int address = 0;
        std::string devnode;  // /dev/bus/usb/001/005
    };

    virtual ~EmulatedUsb() = default;

    // The bus the emulated devices are on.
    virtual int bus() const = 0;
    // Plugs a device in behind a node of its own (one the host may not open when
    // `denyAccess`) and announces it, as a device plugged into a free port.
    virtual Node plug(std::shared_ptr<kernel::usb::DeviceModel> model, bool denyAccess) = 0;
    // The device at the physical port leaves the bus.
    virtual void unplug(int port) = 0;
};

// What the module gives the device host, through its one exported symbol
// (kEmulatedUsbEntrySymbol, a function returning this table).
struct EmulatedUsbEntry {
    // True when the library that shows this process the emulated nodes is loaded.
    bool (*preloadActive)();
    // Starts the program again (the same arguments) with that library loaded;
    // returns only on failure, having said why on standard error.
    void (*restartWithPreload)(char** argv);
    // A test bed, or null with the reason.
    EmulatedUsb* (*create)(std::string* error);
};

inline constexpr const char* kEmulatedUsbEntrySymbol = "r41_emulated_usb_entry";
using EmulatedUsbEntryFunction = const EmulatedUsbEntry* (*)();

}  // namespace devhost
