#pragma once
// The guest's side of the test bed: asks the host (GuestBed) over /dev/ttyS1 to plug
// and unplug devices on the guest's xHCI bus, and looks at the bus as the guest's
// kernel shows it (sysfs, usbfs nodes, the kernel's log).

#include <chrono>
#include <string>
#include <vector>

namespace guest {

class GuestBus {
public:
    GuestBus();  // opens the channel (R41_GUEST_CHANNEL, else /dev/ttyS1)
    ~GuestBus();
    GuestBus(const GuestBus&) = delete;
    GuestBus& operator=(const GuestBus&) = delete;

    // One request; "ok" or "error ..." (or "error no answer" on time-out).
    std::string ask(const std::string& request);

    // A device on the bus, as sysfs shows it.
    struct Device {
        int bus = 0;
        int address = 0;
        std::string node;  // /dev/bus/usb/BBB/AAA
    };
    // The devices of this identity on the bus now.
    static std::vector<Device> devices(const std::string& vendorProduct = "2e41:0041");
    // Waits until `count` devices of the identity are on the bus and udev has
    // finished with them; false on time-out.
    static bool waitForDevices(std::size_t count, std::chrono::seconds timeout = std::chrono::seconds(60),
                               const std::string& vendorProduct = "2e41:0041");
    // The kernel's log from now on (kernelLogSince(mark)); mark() is where it ends now.
    static std::size_t kernelLogMark();
    static std::string kernelLogSince(std::size_t mark);

private:
    int channel_ = -1;
};

}  // namespace guest
