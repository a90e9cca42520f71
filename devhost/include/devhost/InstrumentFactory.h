#pragma once

#include <memory>
#include <string>
#include <vector>

#include "sim/FunctionModel.h"

namespace devhost {

// Makes the instrument behind each simulated device's endpoints: the simulated
// firmware when the device host is built with it, else a loopback (what arrives on
// OUT 0 comes back on IN 1, OUT 2 on IN 3).
class InstrumentFactory {
public:
    InstrumentFactory();
    ~InstrumentFactory();

    // Takes the instrument options out of the command line (the firmware's, or
    // --serial TEXT without it). False with a message on a bad value.
    bool takeOptions(std::vector<std::string>& args, std::string& error);

    // The serial number given on the command line (or the default one).
    std::string firstSerial() const;

    // The options takeOptions knows, one line each, for the usage text.
    static std::string usage();

    // Instruments made from now on echo instead of running the firmware.
    void useLoopback() { loopback_ = true; }

    // The function of one instrument with this serial number.
    std::shared_ptr<sim::FunctionModel> make(const std::string& serial) const;

    // True when instruments run the simulated firmware.
    static bool hasFirmware();

private:
    std::shared_ptr<sim::FunctionModel> makeFirmware(const std::string& serial) const;

    struct Options;
    std::unique_ptr<Options> options_;
    bool loopback_ = false;
};

}  // namespace devhost
