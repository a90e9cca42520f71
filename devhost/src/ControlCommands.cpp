/*
 * Parses one text line of the control protocol into whitespace-separated words and carries it out
 * on the DeviceRack, on the list of unserved devices, or on one simulated instrument, returning a
 * Reply of a success flag and text. Verbs that act on the whole rack (list, unplug node=, plug,
 * sleep) are tried first. Every later verb needs a non-negative instance as its second word.
 * Whether any instrument on the rack came from usbfs is worked out again on each call, and it
 * changes what UnservedDevices reports.
 */
#include "devhost/ControlCommands.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <sstream>
#include <vector>

#include "devhost/DeviceRack.h"
#include "devhost/HostOptions.h"
#include "devhost/UnservedDevices.h"
#include "sim/SimulatedR41.h"

namespace devhost {

namespace {

// Runs of blanks count as one separator, so "  plug   noserial " gives {"plug", "noserial"}, and
// an all-blank line gives an empty vector, which run reports as "empty command".
std::vector<std::string> words(std::string_view line)
{
    std::vector<std::string> result;
    std::istringstream stream{std::string(line)};
    std::string word;
    while (stream >> word)
        result.push_back(word);
    return result;
}

// Accepts only whole decimal text for a value in int range that is not negative: "12" gives 12,
// "12x" fails the end check, "" fails in from_chars, and "-3" fails the sign check but still
// leaves -3 in out.
bool toInt(const std::string& text, int& out)
{
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    return ec == std::errc() && end == text.data() + text.size() && out >= 0;
}

ControlCommands::Reply failure(std::string text)
{
    return {false, std::move(text)};
}

// What an instrument is: simulated on the bus directly, or a device on usbfs.
std::string placeText(const DeviceRack::Plugged& entry)
{
    // For example, bus 2 address 7 behind an emulated node gives "usb bus=2 address=7 emulated".
    if (!entry.usb)
        return "simulated";
    return "usb bus=" + std::to_string(entry.usb->bus) + " address=" + std::to_string(entry.usb->address) +
           (entry.usb->emulated ? " emulated" : "");
}

}  // namespace

ControlCommands::Reply ControlCommands::run(std::string_view line)
{
    const std::vector<std::string> w = words(line);
    if (w.empty())
        return failure("empty command");
    const std::string& verb = w[0];

    // The listing has three parts in order: served instruments sorted by instance, then one line
    // per unserved device, then at most one line saying that none was found.
    if (verb == "list" && w.size() == 1) {
        std::string text;
        for (const DeviceRack::Plugged& entry : rack_.list()) {
            if (entry.instance < 0)
                continue;  // away from the bus, or starting on its return: served under no instance
            text += "instance=" + std::to_string(entry.instance) + " port=" + std::to_string(entry.port) +
                    " serial=" + entry.serial.value_or("-") + " device=" + placeText(entry) + "\n";
        }
        for (const UnservedDevices::Entry& entry : unserved_.entries())
            text += entry.listLine() + "\n";
        if (const std::optional<std::string> none = noneFound())
            text += *none + "\n";
        return {true, text};
    }

    // This form is matched before the instance-based unplug further down, whose toInt would reject
    // "node=...".
    if (verb == "unplug" && w.size() == 2 && w[1].starts_with("node=")) {
        std::string error;
        return rack_.unplugNode(w[1].substr(5), error) ? Reply{true, ""} : failure("unplug: " + error);
    }

    if (verb == "plug") {
        // The default serial comes from the rack's current count of instruments, and the words
        // that follow may drop it (noserial) or replace it (serial=).
        std::optional<std::string> serial = numberedSerial("R41-00001", static_cast<int>(rack_.list().size()));
        std::optional<int> instance;
        bool noAccess = false;
        int configureDelayMs = 0;
        // Words are applied left to right, so later ones win: "plug serial=A noserial" plugs with
        // no serial. The instance must be 0 to 127 and the delay non-negative. Any other word
        // fails the whole command before anything is plugged.
        for (size_t i = 1; i < w.size(); ++i) {
            int number = 0;
            if (w[i] == "noserial")
                serial.reset();
            else if (w[i] == "noaccess")
                noAccess = true;
            else if (w[i].starts_with("serial="))
                serial = w[i].substr(7);
            else if (w[i].starts_with("instance=") && toInt(w[i].substr(9), number) && number < 128)
                instance = number;
            else if (w[i].starts_with("configure-delay=") && toInt(w[i].substr(16), number))
                configureDelayMs = number;
            else
                return failure("plug: unknown argument '" + w[i] + "'");
        }
        DeviceRack::Plugged plugged;
        std::string error;
        if (!rack_.plug(serial, instance, plugged, error, noAccess, configureDelayMs))
            return failure("plug: " + error);
        return {true, "instance=" + std::to_string(plugged.instance) + " port=" + std::to_string(plugged.port) + "\n"};
    }

    if (verb == "sleep" && w.size() == 1) {
        int refusedBy = -1;
        const NTSTATUS status = rack_.sleepAndWake(refusedBy);
        if (NT_SUCCESS(status))
            return {true, "the system slept and woke\n"};
        // The status is cast to unsigned and printed as eight upper-case hex digits. When no
        // instance was blamed, refusedBy stays -1 and the text names none.
        char code[16];
        std::snprintf(code, sizeof code, "0x%08X", static_cast<unsigned>(status));
        const std::string who = refusedBy >= 0 ? " by instance " + std::to_string(refusedBy) : std::string();
        return failure("sleep refused" + who + " (status " + code + "); the system stays working");
    }

    // The remaining commands name an instrument by its instance.
    int instance = 0;
    // For example, "stall abc 1" fails here, as does any unknown verb, because its second word is
    // not a number.
    if (w.size() < 2 || !toInt(w[1], instance))
        return failure("unknown command or missing instance: '" + std::string(line) + "'");
    if (verb == "unplug" && w.size() == 2) {
        std::string error;
        return rack_.unplug(instance, error) ? Reply{true, ""} : failure("unplug: " + error);
    }

    if (verb == "power" && w.size() == 2) {
        const std::optional<DEVICE_POWER_STATE> state = rack_.devicePower(instance);
        if (!state)
            return failure("no instrument at instance " + std::to_string(instance));
        // The power states are consecutive from PowerDeviceD0, so PowerDeviceD3 is printed as
        // "power=D3".
        return {true, "instance=" + std::to_string(instance) + " power=D" + std::to_string(*state - PowerDeviceD0) + "\n"};
    }

    // Null both for an unknown instance and for an entry that holds no simulated device, such as a
    // usbfs device that does not sit behind an emulated node.
    const std::shared_ptr<sim::SimulatedR41> device = rack_.device(instance);
    if (!device)
        return failure("no instrument at instance " + std::to_string(instance));
    int a = 0, b = 0;
    if (verb == "stall" && w.size() == 3 && toInt(w[2], a) && a < sim::SimulatedR41::kEndpointCount) {
        device->stallEndpoint(a);
        return {true, ""};
    }
    if (verb == "fail" && w.size() == 4 && toInt(w[2], a) && a < sim::SimulatedR41::kEndpointCount &&
        toInt(w[3], b)) {
        device->failTransfers(a, b);
        return {true, ""};
    }
    if (verb == "delay" && w.size() == 4 && toInt(w[2], a) && toInt(w[3], b)) {
        device->setDelays(a, b);
        return {true, ""};
    }
    // For example, "split 3 64,0,512" sets the sizes {64, 0, 512}, and a blank item as in
    // "64,,512" fails toInt.
    if (verb == "split" && w.size() == 3) {
        std::vector<std::size_t> sizes;
        std::istringstream list(w[2]);
        std::string item;
        while (std::getline(list, item, ',')) {
            int size = 0;
            if (!toInt(item, size))
                return failure("split: bad size '" + item + "'");
            sizes.push_back(static_cast<std::size_t>(size));
        }
        device->setInTransferSizes(sizes);
        return {true, ""};
    }
    return failure("unknown command or bad arguments: '" + std::string(line) + "'");
}

// True when any listed instrument has a usbfs place, whether that place is emulated or real.
bool ControlCommands::usbServed()
{
    const std::vector<DeviceRack::Plugged> instruments = rack_.list();
    return std::any_of(instruments.begin(), instruments.end(),
                       [](const DeviceRack::Plugged& entry) { return entry.usb.has_value(); });
}

std::vector<std::string> ControlCommands::unservedReasons()
{
    return unserved_.reasons(usbServed());
}

std::optional<std::string> ControlCommands::noneFound()
{
    return unserved_.noneFound(usbServed());
}

}  // namespace devhost
