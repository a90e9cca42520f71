/*
 * Instrument hides the firmware behind a pointer to Impl, and each port event and query goes
 * straight through to it, with the Impl built from the given options. impedanceOf does not use
 * that firmware: it takes a reading of the given device at one frequency with measureImpedance and
 * returns its magnitude and its signed phase. makeInstrument builds one Instrument and hands it
 * out as a FunctionModel.
 */
#include "sim/Instrument.h"

#include "Firmware.h"
#include "Measurement.h"

namespace sim {

// Impl adds nothing to Firmware beyond taking over its constructors, so the public header can name
// it without showing Firmware.
class Instrument::Impl : public Firmware {
public:
    using Firmware::Firmware;
};

Instrument::Instrument(InstrumentOptions options) : impl_(std::make_unique<Impl>(std::move(options)))
{
}

Instrument::~Instrument() = default;

void Instrument::attached(Port& port)
{
    impl_->attached(port);
}

void Instrument::received(int outEndpoint, std::string_view bytes)
{
    impl_->received(outEndpoint, bytes);
}

void Instrument::taken(int inEndpoint)
{
    impl_->taken(inEndpoint);
}

void Instrument::detached()
{
    impl_->detached();
}

bool Instrument::inBootMode() const
{
    return impl_->inBootMode();
}

InstrumentOptions Instrument::options() const
{
    return impl_->options();
}

void Instrument::impedanceOf(const DeviceUnderTest& dut, double frequencyHz, double& ohms,
                             double& phaseDegrees)
{
    Reading r = measureImpedance(dut, frequencyHz);
    ohms = r.value;
    // The reading keeps the phase as a magnitude and a sign, and their product gives the signed
    // angle in degrees.
    phaseDegrees = r.phaseMagnitude * r.phaseSign;
}

std::unique_ptr<FunctionModel> makeInstrument(const InstrumentOptions& options)
{
    return std::make_unique<Instrument>(options);
}

}  // namespace sim
