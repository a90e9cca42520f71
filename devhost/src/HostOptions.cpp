/*
 * Parses the device host's command line into HostOptions, builds its usage text and derives serial
 * numbers for the instruments after the first. An option takes its value either after '=' (only
 * for names starting with "--") or as the next argument. The first bad or unknown argument stops
 * parsing and leaves a message in error. A repeated --usb adds distinct identities, a repeated
 * --serials or --instances replaces the earlier list, and every other option overwrites its
 * earlier value.
 */
#include "devhost/HostOptions.h"

#include <algorithm>
#include <charconv>
#include <sstream>

namespace devhost {

namespace {

// Accepts only text that is wholly a decimal integer within low..high, so "12x", "" and "128" with
// high 127 all fail. out is written only on success.
bool parseInt(const std::string& text, int low, int high, int& out)
{
    int value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || value < low || value > high)
        return false;
    out = value;
    return true;
}

// Empty text gives no items, "a,,b" gives "a", "" and "b", and a trailing comma adds no empty
// item: "a," gives just "a".
std::vector<std::string> splitList(const std::string& text)
{
    std::vector<std::string> items;
    std::stringstream stream(text);
    std::string item;
    while (std::getline(stream, item, ','))
        items.push_back(item);
    return items;
}

}  // namespace

bool parseHostOptions(const std::vector<std::string>& args, HostOptions& options, std::string& error)
{
    for (size_t i = 0; i < args.size(); ++i) {
        std::string name = args[i];
        std::optional<std::string> inlineValue;
        // Only names starting with "--" are split at '=', so "-h=x" stays whole and is reported as
        // unknown. "--socket=" gives an empty value.
        if (const size_t eq = name.find('='); name.starts_with("--") && eq != std::string::npos) {
            inlineValue = name.substr(eq + 1);
            name.resize(eq);
        }
        // Without an inline value this takes the next argument and advances i past it, so the loop
        // does not read it as an option. A next argument starting with "--" is still taken as the
        // value.
        auto value = [&](std::string& out) {
            if (inlineValue) {
                out = *inlineValue;
                return true;
            }
            if (i + 1 >= args.size()) {
                error = name + " needs a value";
                return false;
            }
            out = args[++i];
            return true;
        };

        std::string text;
        // A flag given with "=text", such as "--loopback=no", still sets the flag, because the
        // inline value is ignored.
        if (name == "--help" || name == "-h") {
            options.help = true;
        } else if (name == "--no-serial") {
            options.noSerial = true;
        } else if (name == "--loopback") {
            options.loopback = true;
        } else if (name == "--via-usbfs") {
            options.viaUsbfs = true;
        } else if (name == "--usb") {
            if (!value(text))
                return false;
            hostusb::UsbId id;
            if (!hostusb::parseUsbId(text, id)) {
                error = "--usb takes a vendor and product in hexadecimal (2e41:0041), not '" + text + "'";
                return false;
            }
            // One identity given twice is watched once: each device is opened once.
            if (std::find(options.usb.begin(), options.usb.end(), id) == options.usb.end())
                options.usb.push_back(id);
        } else if (name == "--socket") {
            if (!value(text))
                return false;
            options.socketPath = text;
        } else if (name == "--driver") {
            if (!value(text))
                return false;
            options.driverPath = text;
        } else if (name == "--simulate") {
            if (!value(text))
                return false;
            // On failure options.simulate keeps its earlier value, and the whole parse fails.
            if (!parseInt(text, 0, 127, options.simulate)) {
                error = "--simulate takes a count from 0 to 127, not '" + text + "'";
                return false;
            }
        } else if (name == "--serials") {
            if (!value(text))
                return false;
            options.serials = splitList(text);
        } else if (name == "--instances") {
            if (!value(text))
                return false;
            // An empty list, as in "--instances=", leaves no instances.
            options.instances.clear();
            for (const std::string& item : splitList(text)) {
                int instance = 0;
                if (!parseInt(item, 0, 127, instance)) {
                    error = "--instances takes numbers from 0 to 127, not '" + item + "'";
                    return false;
                }
                options.instances.push_back(instance);
            }
        } else {
            // The message shows the argument as given, including any "=value" part.
            error = "unknown option '" + args[i] + "'";
            return false;
        }
    }
    return true;
}

// The instrument's own option lines are appended after the host's fixed text.
std::string hostUsage(const std::string& instrumentOptions)
{
    return "usage: r41-devhost [--socket PATH] [--driver PATH] [--simulate N] [--serials A,B,...]\n"
           "                   [--no-serial] [--instances I,J,...] [--loopback] [--usb VID:PID]...\n"
           "                   [--via-usbfs] [instrument options]\n"
           "Serves the R41 driver's devices to the programs over a local socket.\n"
           "\n"
           "Device host options:\n"
           "  --socket PATH                 where to listen ($R41_DEVHOST_SOCKET, else $XDG_RUNTIME_DIR/r41/devhost.sock)\n"
           "  --driver PATH                 the driver library (../lib/libsarnic.so beside the program)\n"
           "  --simulate N                  plug N simulated instruments at start (0 to 127)\n"
           "  --serials A,B,...             their serial numbers, in order\n"
           "  --no-serial                   the instruments have no serial-number string\n"
           "  --instances I,J,...           the device instances they take (the first free ones)\n"
           "  --loopback                    the instruments echo (OUT 0 to IN 1, OUT 2 to IN 3)\n"
           "  --usb VID:PID                 serve the real instruments of this identity on usbfs (2e41:0041)\n"
           "  --via-usbfs                   reach the simulated instruments through emulated usbfs nodes and\n"
           "                                libusb, as real ones are\n"
           "  --help                        this text\n"
           "\n"
           "Simulated instrument options:\n" +
           instrumentOptions;
}

// Index 0 keeps first. Otherwise index is added to the trailing digits of first, keeping their
// zero padding: "R41-00001" with index 2 gives "R41-00003". When first has no trailing digits, or
// more than 9 of them, "-" and index+1 are appended, so "ABC" with index 1 gives "ABC-2".
std::string numberedSerial(const std::string& first, int index)
{
    if (index == 0)
        return first;
    size_t digits = first.size();
    while (digits > 0 && first[digits - 1] >= '0' && first[digits - 1] <= '9')
        --digits;
    // The 9-digit cap keeps stoll well inside its range.
    if (digits == first.size() || first.size() - digits > 9)
        return first + "-" + std::to_string(index + 1);
    const std::string number = first.substr(digits);
    std::string next = std::to_string(std::stoll(number) + index);
    // The number only grows, so padding restores the original width, and a carry widens it:
    // "R41-9" with index 1 gives "R41-10".
    if (next.size() < number.size())
        next.insert(0, number.size() - next.size(), '0');
    return first.substr(0, digits) + next;
}

}  // namespace devhost
