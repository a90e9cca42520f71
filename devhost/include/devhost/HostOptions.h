#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "hostusb/UsbId.h"

namespace devhost {

// The device host's own command-line options. Instrument options (serial number,
// firmware, device under test, ...) are taken first by the instrument factory; the
// words left over are parsed here.
//
//   --socket PATH        where to listen (default: see LocalSocket.h)
//   --driver PATH        the driver library (default: ../lib/libsarnic.so beside the program)
//   --simulate N         plug N simulated instruments at start
//   --serials A,B,...    their serial numbers, in order (default: numbered from --serial)
//   --no-serial          the instruments have no serial-number string
//   --instances I,J,...  the device instances they take (default: the first free ones)
//   --loopback           the instruments echo (OUT 0 to IN 1, OUT 2 to IN 3) instead of
//                        running the simulated firmware
//   --usb VID:PID        real instruments of this identity on usbfs (repeatable; an
//                        identity given again is taken once)
//   --via-usbfs          the simulated instruments sit behind emulated usbfs nodes and
//                        are reached through libusb, as real ones are
//   --help
struct HostOptions {
    std::optional<std::filesystem::path> socketPath;
    std::optional<std::filesystem::path> driverPath;
    int simulate = 0;
    std::vector<std::string> serials;
    bool noSerial = false;
    std::vector<int> instances;
    bool loopback = false;
    std::vector<hostusb::UsbId> usb;
    bool viaUsbfs = false;
    bool help = false;
};

// False with a message for an unknown option or a bad value.
bool parseHostOptions(const std::vector<std::string>& args, HostOptions& options, std::string& error);

// The usage text: the device host's options and then the simulated
// instrument's (instrumentOptions, one line each).
std::string hostUsage(const std::string& instrumentOptions);

// The serial number of the index-th simulated instrument (0-based) when only a
// first one is given: its trailing number counted up, keeping its width
// ("R41-00001", "R41-00002", ...), or "-2", "-3", ... appended when it has none.
std::string numberedSerial(const std::string& first, int index);

}  // namespace devhost
