/*
 * Makes the function model of each simulated instrument. Loopback, when set, wins. Otherwise the
 * build makes the firmware instrument when R41_DEVHOST_HAS_FIRMWARE is set, or the loopback model
 * in its place when it is not. Each build keeps its options in a private Options struct.
 * takeOptions fills that struct by removing the instrument's own arguments from the list, and main
 * does this before the host options are parsed.
 */
#include "devhost/InstrumentFactory.h"

#include "sim/LoopbackFunction.h"

#if R41_DEVHOST_HAS_FIRMWARE
#include "sim/Instrument.h"
#endif

namespace devhost {

#if R41_DEVHOST_HAS_FIRMWARE

struct InstrumentFactory::Options {
    sim::InstrumentOptions instrument;
};

bool InstrumentFactory::takeOptions(std::vector<std::string>& args, std::string& error)
{
    return sim::takeInstrumentOptions(args, options_->instrument, error);
}

std::string InstrumentFactory::firstSerial() const
{
    return options_->instrument.serialNumber;
}

std::shared_ptr<sim::FunctionModel> InstrumentFactory::makeFirmware(const std::string& serial) const
{
    // Each instrument gets a copy of the shared options that differs only in its serial number.
    sim::InstrumentOptions options = options_->instrument;
    options.serialNumber = serial;
    return std::shared_ptr<sim::FunctionModel>(sim::makeInstrument(options));
}

bool InstrumentFactory::hasFirmware()
{
    return true;
}

std::string InstrumentFactory::usage()
{
    return sim::instrumentUsage();
}

#else

struct InstrumentFactory::Options {
    std::string serial = "R41-00001";
};

// Removes each --serial and its value from args, leaving the rest for parseHostOptions; the last
// one given wins. substr(9) skips the nine characters of "--serial=".
bool InstrumentFactory::takeOptions(std::vector<std::string>& args, std::string& error)
{
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i].starts_with("--serial=")) {
            options_->serial = args[i].substr(9);
            args.erase(args.begin() + static_cast<long>(i));
            // Re-examines the element that moved into slot i. i is unsigned, so at 0 the decrement
            // wraps and the loop's increment brings it back to 0.
            --i;
        } else if (args[i] == "--serial") {
            if (i + 1 >= args.size()) {
                error = "--serial needs a value";
                return false;
            }
            options_->serial = args[i + 1];
            args.erase(args.begin() + static_cast<long>(i), args.begin() + static_cast<long>(i) + 2);
            --i;
        }
    }
    return true;
}

std::string InstrumentFactory::firstSerial() const
{
    return options_->serial;
}

// The serial is unused, because the loopback model takes none.
std::shared_ptr<sim::FunctionModel> InstrumentFactory::makeFirmware(const std::string& /*serial*/) const
{
    return std::make_shared<sim::LoopbackFunction>();
}

bool InstrumentFactory::hasFirmware()
{
    return false;
}

std::string InstrumentFactory::usage()
{
    return "  --serial TEXT                 serial number; further instruments are numbered from it (R41-00001)\n";
}

#endif

std::shared_ptr<sim::FunctionModel> InstrumentFactory::make(const std::string& serial) const
{
    if (loopback_)
        return std::make_shared<sim::LoopbackFunction>();
    return makeFirmware(serial);
}

InstrumentFactory::InstrumentFactory() : options_(std::make_unique<Options>()) {}

InstrumentFactory::~InstrumentFactory() = default;

}  // namespace devhost
