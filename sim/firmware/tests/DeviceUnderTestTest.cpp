/*
 * Checks the simulated devices under test and the instrument's command-line options. The piezo,
 * resistor and capacitor models are checked through measureImpedance and measureAmplitude against
 * closed-form values, and the textual device descriptions are checked through
 * DeviceUnderTest::parse. takeInstrumentOptions is checked for removing only its own options from
 * an argument list, and the usage text is checked for listing exactly the options that are taken.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "Measurement.h"
#include "sim/Instrument.h"

namespace sim {
namespace {

double seriesResonance(const DeviceUnderTest& d)
{
    // fs = 1 / (2π√(L1·C1)), the resonance of the motional branch alone.
    return 1 / (2 * std::numbers::pi * std::sqrt(d.l1 * d.c1));
}

TEST(SimDeviceUnderTest, PiezoHasItsMinimumImpedanceAtSeriesResonance)
{
    DeviceUnderTest piezo;
    double fs = seriesResonance(piezo);
    // The default piezo resonates within 50 Hz of 100 kHz.
    EXPECT_NEAR(fs, 100000, 50);
    Reading at = measureImpedance(piezo, fs);
    // Near fs the motional branch is R1, shunted a little by C0.
    EXPECT_NEAR(at.value, piezo.r1, piezo.r1 * 0.02);
    for (double offset : {-2000.0, -500.0, 500.0, 2000.0}) {
        // Points 500 and 2000 Hz on either side must all read higher than at fs.
        EXPECT_GT(measureImpedance(piezo, fs + offset).value, at.value) << offset;
    }
    // Capacitive far below resonance, inductive between series and parallel resonance.
    EXPECT_EQ(measureImpedance(piezo, 50000).phaseSign, -1);
    // At 50 kHz, half of fs, the capacitances dominate, so the phase is about 90° with a negative
    // sign.
    EXPECT_NEAR(measureImpedance(piezo, 50000).phaseMagnitude, 90, 1);
    // Just above fs, before parallel resonance, the sign turns positive.
    EXPECT_EQ(measureImpedance(piezo, fs * 1.02).phaseSign, 1);
}

TEST(SimDeviceUnderTest, ResistorAndCapacitorReadTheirValues)
{
    DeviceUnderTest resistor;
    resistor.kind = DeviceUnderTest::Kind::Resistor;
    resistor.resistance = 470;
    Reading r = measureImpedance(resistor, 12345);
    // A resistor reads its exact value with zero phase at any frequency.
    EXPECT_DOUBLE_EQ(r.value, 470);
    EXPECT_DOUBLE_EQ(r.phaseMagnitude, 0);

    DeviceUnderTest capacitor;
    capacitor.kind = DeviceUnderTest::Kind::Capacitor;
    capacitor.capacitance = 100e-9;
    Reading c = measureImpedance(capacitor, 1000);
    // Xc = 1/(2π·1000·100e-9), about 1591.55 Ω.
    EXPECT_NEAR(c.value, 1 / (2 * std::numbers::pi * 1000 * 100e-9), 1e-6);
    EXPECT_NEAR(c.phaseMagnitude, 90, 1e-9);
    EXPECT_EQ(c.phaseSign, -1);
}

TEST(SimDeviceUnderTest, AmplitudeIsTheSeriesLossOfTheDevice)
{
    DeviceUnderTest shortish;
    shortish.kind = DeviceUnderTest::Kind::Resistor;
    shortish.resistance = 1e-6;
    // A near-zero series resistance loses nothing, so the reading equals minus the attenuation.
    EXPECT_NEAR(measureAmplitude(shortish, 1000, 0).value, 0, 1e-6);
    EXPECT_NEAR(measureAmplitude(shortish, 1000, 10).value, -10, 1e-6);

    DeviceUnderTest hundred = shortish;
    hundred.resistance = 100;  // half the voltage into the 50-ohm input
    // 20·log10(0.5) = -6.0206 dB.
    EXPECT_NEAR(measureAmplitude(hundred, 1000, 0).value, -6.0206, 1e-3);

    DeviceUnderTest open = shortish;
    open.resistance = 1e12;
    // An effectively open device reads exactly -90 dB, not the far lower loss that 1e12 Ω alone
    // would give.
    EXPECT_EQ(measureAmplitude(open, 1000, 0).value, -90);
}

TEST(SimDeviceUnderTest, ParsesTheCommandLineForms)
{
    struct Case {
        const char* text;
        DeviceUnderTest::Kind kind;
        double value;  // resistance, capacitance or R1
    };
    // A bare "piezo" keeps the default R1 of 100 Ω. Four comma-separated values set the piezo,
    // with the first one taken as R1, and the suffixes k, m, u and n scale the number.
    const Case cases[] = {
        {"piezo", DeviceUnderTest::Kind::Piezo, 100},
        {"piezo:50,10m,1n,5n", DeviceUnderTest::Kind::Piezo, 50},
        {"resistor:1k", DeviceUnderTest::Kind::Resistor, 1000},
        {"resistor:47", DeviceUnderTest::Kind::Resistor, 47},
        {"capacitor:100n", DeviceUnderTest::Kind::Capacitor, 100e-9},
        {"capacitor:4.7u", DeviceUnderTest::Kind::Capacitor, 4.7e-6},
    };
    for (const Case& c : cases) {
        DeviceUnderTest dut;
        std::string error;
        ASSERT_TRUE(DeviceUnderTest::parse(c.text, dut, error)) << c.text << ": " << error;
        EXPECT_EQ(dut.kind, c.kind) << c.text;
        double value = c.kind == DeviceUnderTest::Kind::Resistor    ? dut.resistance
                       : c.kind == DeviceUnderTest::Kind::Capacitor ? dut.capacitance
                                                                    : dut.r1;
        // The relative tolerance covers rounding in values such as 4.7e-6.
        EXPECT_NEAR(value, c.value, c.value * 1e-12) << c.text;
    }
    // Each of these must fail and leave a message: an empty text, an unknown kind, a missing
    // value, a negative value, an unknown suffix, three piezo values instead of four, and a
    // doubled suffix.
    for (const char* bad : {"", "inductor:1m", "resistor:", "resistor:-5", "capacitor:1x",
                            "piezo:1,2,3", "resistor:1kk"}) {
        DeviceUnderTest dut;
        std::string error;
        EXPECT_FALSE(DeviceUnderTest::parse(bad, dut, error)) << bad;
        EXPECT_FALSE(error.empty()) << bad;
    }
}

TEST(SimInstrumentOptions, TakesItsOwnOptionsAndLeavesTheRest)
{
    // Both "--name value" and "--name=value" forms are mixed with options meant for someone else.
    std::vector<std::string> args = {"--simulate", "2",       "--dut",   "resistor:1k",
                                     "--chunk=7",  "--firmware", "1.10.25", "--dut-pin",
                                     "3=capacitor:100n", "--serial=A1234", "--fast",
                                     "--unplug-after-points", "40", "--debug-firmware"};
    InstrumentOptions options;
    std::string error;
    ASSERT_TRUE(takeInstrumentOptions(args, options, error)) << error;
    // Only the foreign arguments remain, in their original order.
    EXPECT_EQ(args, (std::vector<std::string>{"--simulate", "2", "--chunk=7"}));
    EXPECT_EQ(options.dut.kind, DeviceUnderTest::Kind::Resistor);
    EXPECT_EQ(options.firmwareMajor, 1);
    EXPECT_EQ(options.firmwareMinor, 10);
    EXPECT_EQ(options.firmwareBuild, 25);
    ASSERT_EQ(options.pinDuts.count(3), 1u);
    // pinDuts maps a pin number to the device on that pin.
    EXPECT_DOUBLE_EQ(options.pinDuts[3].capacitance, 100e-9);
    EXPECT_EQ(options.serialNumber, "A1234");
    // --fast leaves no delay between points.
    EXPECT_EQ(options.pointTimeMs, 0);
    EXPECT_EQ(options.faults.unplugAfterPoints, 40);
    EXPECT_TRUE(options.debugFirmware);
}

// The usage text has one line for every option, and every option it names is
// taken (with a sample value where it needs one).
TEST(SimInstrumentOptions, UsageListsEveryOptionOnItsOwnLine)
{
    // The pairs are in the same order as the usage lines, each with a value it accepts.
    const std::vector<std::pair<std::string, std::string>> options = {
        {"--serial", "A1"},        {"--firmware", "1.9"},           {"--hardware", "3"},
        {"--debug-firmware", ""},  {"--dut", "resistor:1k"},        {"--dut-pin", "2=piezo"},
        {"--point-ms", "5"},       {"--fast", ""},                  {"--reset-ms", "0"},
        {"--garbage-every", "3"},  {"--unplug-after-points", "10"}, {"--unplug-ms", "50"},
    };
    const std::string usage = instrumentUsage();
    std::vector<std::string> lines;
    // Splits on '\n'; any text after the last newline is not counted as a line.
    for (size_t start = 0, end; (end = usage.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(usage.substr(start, end - start));
    ASSERT_EQ(lines.size(), options.size()) << usage;
    for (size_t i = 0; i < options.size(); ++i) {
        const auto& [name, value] = options[i];
        // rfind with position 0 is a prefix test: each line starts with two blanks, the name and a
        // blank.
        EXPECT_EQ(lines[i].rfind("  " + name + " ", 0), 0u) << lines[i];
        std::vector<std::string> args = {name};
        if (!value.empty())
            args.push_back(value);
        InstrumentOptions parsed;
        std::string error;
        EXPECT_TRUE(takeInstrumentOptions(args, parsed, error)) << name << ": " << error;
        // Taking an option must consume its name and its value.
        EXPECT_TRUE(args.empty()) << name;
    }
}

TEST(SimInstrumentOptions, RejectsMalformedValues)
{
    // One malformed form per case: a version without a minor number, non-numeric parts, an unknown
    // device, a pin mapping without '=', a non-numeric pin, a negative time, a non-numeric count,
    // and a value left out.
    const std::vector<std::vector<std::string>> cases = {
        {"--firmware", "1"},      {"--firmware", "one.two"}, {"--dut", "banana"},
        {"--dut-pin", "3"},       {"--dut-pin", "x=piezo"},  {"--point-ms", "-5"},
        {"--garbage-every", "x"}, {"--serial"},
    };
    for (auto args : cases) {
        InstrumentOptions options;
        std::string error;
        EXPECT_FALSE(takeInstrumentOptions(args, options, error)) << args[0];
        EXPECT_FALSE(error.empty()) << args[0];
    }
}

}  // namespace
}  // namespace sim
