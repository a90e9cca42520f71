// The simulated instrument's command-line options and device-under-test texts.
#include <algorithm>
#include <charconv>
#include <functional>

#include "EngineeringValue.h"
#include "sim/Instrument.h"

namespace sim {

namespace {

// Always returns at least one part and keeps empty pieces, so "" gives one empty part and "a,,b"
// gives three.
std::vector<std::string_view> splitAt(std::string_view text, char separator)
{
    std::vector<std::string_view> parts;
    size_t start = 0;
    for (;;) {
        size_t end = text.find(separator, start);
        parts.push_back(text.substr(start, end - start));
        if (end == std::string_view::npos) {
            return parts;
        }
        start = end + 1;
    }
}

// Zero and negative values are refused even when they parse.
bool positiveValue(std::string_view text, double& value)
{
    return parseEngineeringValue(text, value) && value > 0;
}

// The whole text must be a decimal integer: "12x", "" and values out of range all fail. A leading
// '-' is accepted.
bool parseInt(std::string_view text, int& value)
{
    auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc() && ptr == text.data() + text.size();
}

// Needs exactly four values, R1, L1, C1 and C0 in that order. On failure dut may be partly filled,
// but DeviceUnderTest::parse then drops it.
bool parsePiezo(std::string_view values, DeviceUnderTest& dut)
{
    auto parts = splitAt(values, ',');
    if (parts.size() != 4) {
        return false;
    }
    return positiveValue(parts[0], dut.r1) && positiveValue(parts[1], dut.l1) &&
           positiveValue(parts[2], dut.c1) && positiveValue(parts[3], dut.c0);
}

// MAJOR.MINOR[.BUILD]
bool parseFirmware(std::string_view text, InstrumentOptions& options)
{
    auto parts = splitAt(text, '.');
    if (parts.size() < 2 || parts.size() > 3) {
        return false;
    }
    int major = 0, minor = 0, build = options.firmwareBuild;
    if (!parseInt(parts[0], major) || !parseInt(parts[1], minor) ||
        (parts.size() == 3 && !parseInt(parts[2], build)) || major < 0 || minor < 0 || build < 0) {
        return false;
    }
    options.firmwareMajor = major;
    options.firmwareMinor = minor;
    options.firmwareBuild = build;
    return true;
}

// "2=resistor:100" sets the device for pin 2, and a repeated pin replaces the earlier entry. A bad
// pin gets its own message here, while device errors come from DeviceUnderTest::parse.
bool parseDutPin(std::string_view text, InstrumentOptions& options, std::string& error)
{
    size_t eq = text.find('=');
    int pin = 0;
    if (eq == std::string_view::npos || !parseInt(text.substr(0, eq), pin) || pin < 0) {
        error = "--dut-pin wants N=DEVICE, got \"" + std::string(text) + "\"";
        return false;
    }
    DeviceUnderTest dut;
    if (!DeviceUnderTest::parse(std::string(text.substr(eq + 1)), dut, error)) {
        return false;
    }
    options.pinDuts[pin] = dut;
    return true;
}

using ValueParser = std::function<bool(std::string_view, InstrumentOptions&, std::string&)>;

// The parser checks the minimum and then writes through the member pointer. It leaves the error
// text empty, so the caller builds the generic "bad value" message.
ValueParser intOption(int InstrumentOptions::*field, int minimum)
{
    return [field, minimum](std::string_view v, InstrumentOptions& o, std::string&) {
        int value = 0;
        if (!parseInt(v, value) || value < minimum) {
            return false;
        }
        o.*field = value;
        return true;
    };
}

// Works like intOption, but writes into options.faults.
ValueParser faultOption(int InstrumentFaults::*field, int minimum)
{
    return [field, minimum](std::string_view v, InstrumentOptions& o, std::string&) {
        int value = 0;
        if (!parseInt(v, value) || value < minimum) {
            return false;
        }
        o.faults.*field = value;
        return true;
    };
}

// One option of the instrument: its name, the name of its value (none for a
// flag), one line of help, and what it does.
struct Option {
    std::string name;
    std::string value;
    std::string help;
    // An entry has either parse or set. takeInstrumentOptions decides between a flag and a valued
    // option by which of the two is present.
    ValueParser parse;                               // options with a value
    std::function<void(InstrumentOptions&)> set;     // flags
};

const std::vector<Option>& optionTable()
{
    // Built once, on the first call. The order of the entries is the order of the usage text.
    static const std::vector<Option> table = {
        {"--serial", "TEXT", "serial number; further instruments are numbered from it (R41-00001)",
         [](std::string_view v, InstrumentOptions& o, std::string&) {
             o.serialNumber = std::string(v);
             // The text is stored before the check, so an empty serial is written and then
             // refused.
             return !v.empty();
         },
         {}},
        {"--firmware", "MAJOR.MINOR[.BUILD]", "firmware version reported (1.16 build 3)",
         [](std::string_view v, InstrumentOptions& o, std::string&) { return parseFirmware(v, o); }, {}},
        {"--hardware", "N", "instrument (hardware) version (2)", intOption(&InstrumentOptions::hardwareVersion, 0), {}},
        {"--debug-firmware", "", "report a debug build of the firmware", {},
         [](InstrumentOptions& o) { o.debugFirmware = true; }},
        {"--dut", "SPEC", "device under test: piezo, piezo:R1,L1,C1,C0, resistor:OHMS, capacitor:FARAD (piezo)",
         [](std::string_view v, InstrumentOptions& o, std::string& e) {
             return DeviceUnderTest::parse(std::string(v), o.dut, e);
         },
         {}},
        {"--dut-pin", "N=SPEC", "device under test selected by \"setpin N\"", parseDutPin, {}},
        {"--point-ms", "N", "time per sweep point: -1 a plausible pace, 0 as fast as the link takes (-1)",
         intOption(&InstrumentOptions::pointTimeMs, -1), {}},
        {"--fast", "", "the same as --point-ms 0", {}, [](InstrumentOptions& o) { o.pointTimeMs = 0; }},
        {"--reset-ms", "N", "time away from the bus on a soft reset or a boot-mode switch (500)",
         intOption(&InstrumentOptions::resetAwayMs, 0), {}},
        {"--garbage-every", "N", "fault: a line that is not a record after every N-th record (0: off)",
         faultOption(&InstrumentFaults::garbageEveryRecords, 0), {}},
        {"--unplug-after-points", "N", "fault: leave the bus after N points of a sweep (-1: off)",
         faultOption(&InstrumentFaults::unplugAfterPoints, -1), {}},
        {"--unplug-ms", "N", "fault: how long the instrument stays away after leaving the bus (1000)",
         faultOption(&InstrumentFaults::unplugForMs, 0), {}},
    };
    return table;
}

// A linear search for an exact name; returns nullptr when no entry matches.
const Option* findOption(std::string_view name)
{
    for (const Option& option : optionTable()) {
        if (option.name == name) {
            return &option;
        }
    }
    return nullptr;
}

}  // namespace

// The kind is the text before the first colon. Without a colon the kind keeps the default values
// of DeviceUnderTest, and "piezo:" fails because it gives parsePiezo one empty part. Unknown kinds
// fail, and out is left untouched on any failure.
bool DeviceUnderTest::parse(const std::string& text, DeviceUnderTest& out, std::string& error)
{
    size_t colon = text.find(':');
    std::string_view kind = std::string_view(text).substr(0, colon);
    std::string_view values =
        colon == std::string::npos ? std::string_view() : std::string_view(text).substr(colon + 1);
    DeviceUnderTest dut;
    bool ok = false;
    if (kind == "piezo") {
        dut.kind = Kind::Piezo;
        ok = colon == std::string::npos || parsePiezo(values, dut);
    } else if (kind == "resistor") {
        dut.kind = Kind::Resistor;
        ok = colon == std::string::npos || positiveValue(values, dut.resistance);
    } else if (kind == "capacitor") {
        dut.kind = Kind::Capacitor;
        ok = colon == std::string::npos || positiveValue(values, dut.capacitance);
    }
    if (!ok) {
        error = "unknown device under test \"" + text +
                "\" (piezo, piezo:R1,L1,C1,C0, resistor:OHMS, capacitor:FARAD)";
        return false;
    }
    out = dut;
    return true;
}

// Takes out the words it recognises and leaves the others in their order. For example,
// ["--point-ms", "5", "x"] sets pointTimeMs to 5 and leaves ["x"]. On an error args stays as it
// was, though options may already be partly changed.
bool takeInstrumentOptions(std::vector<std::string>& args, InstrumentOptions& options,
                           std::string& error)
{
    std::vector<std::string> rest;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& word = args[i];
        size_t eq = word.find('=');
        std::string name = word.substr(0, eq);
        const Option* option = word.starts_with("--") ? findOption(name) : nullptr;
        // A flag matches only without "=". "--fast=1" has no parser, so it stays in args.
        if (option != nullptr && option->set && eq == std::string::npos) {
            option->set(options);
            continue;
        }
        if (option == nullptr || !option->parse) {
            rest.push_back(word);
            continue;
        }
        std::string value;
        if (eq != std::string::npos) {
            value = word.substr(eq + 1);
        } else if (i + 1 < args.size()) {
            // The next word becomes the value even when it begins with "--".
            value = args[++i];
        } else {
            error = name + " needs a value";
            return false;
        }
        std::string detail;
        if (!option->parse(value, options, detail)) {
            // A parser's own message wins, and only a parser with no message gets the generic
            // text.
            error = detail.empty() ? "bad value \"" + value + "\" for " + name : detail;
            return false;
        }
    }
    args = std::move(rest);
    return true;
}

std::string instrumentUsage()
{
    std::string text;
    for (const Option& option : optionTable()) {
        std::string synopsis = "  " + option.name + (option.value.empty() ? "" : " " + option.value);
        // Pads the synopsis to at least 32 columns, always with at least two blanks before the
        // help. "  --fast" is padded to 32 columns, and a 31-character synopsis to 33.
        synopsis.resize(std::max<size_t>(synopsis.size() + 2, 32), ' ');
        text += synopsis + option.help + "\n";
    }
    return text;
}

}  // namespace sim
