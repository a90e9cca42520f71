/*
 * Produces the record stream of one simulated test, one record per scheduled step. step() is
 * called at due() and moves through three states: opening a pass writes the D and P records, each
 * following call sends one point record, and the call after the last point writes E. The
 * constructor adjusts the copied plan first: phase calibration gets a fixed 256 forward points,
 * and repeat is kept only for impedance and amplitude tests. endPass either starts another pass,
 * flipping direction in alternate mode, or runs onComplete and returns false. A false return from
 * step means nothing more is to come.
 */
#include "Sweep.h"

#include <algorithm>
#include <cmath>

#include "DeviceRecord.h"

namespace sim {

namespace {

// Trims 0 to 255, and the point index doubles as the trim value.
constexpr int kPhaseTrimPoints = 256;

double phaseTrimLevel(int trim)
{
    // Distance from the best trim, scaled so that 128 steps away gives 1. The 1e-4 keeps log10
    // away from zero. Trim 131 gives 20·log10(1e-4) = -80 dB, while trim 3 gives about 0.0009 dB.
    double offset = std::fabs(trim - kBestPhaseTrim) / 128.0;
    return std::max(-80.0, 20 * std::log10(offset + 1e-4));
}

// The through path's own response, as the diagnosis sweep shows it.
double throughLevel(double frequencyHz)
{
    // A first-order roll-off with its -3 dB point at 40 MHz: at 40e6 Hz the result is
    // -10·log10(2), about -3.01 dB.
    return -10 * std::log10(1 + std::pow(frequencyHz / 40e6, 2));
}

}  // namespace

Sweep::Sweep(SweepPlan plan, RecordWriter& writer, std::function<void()> onComplete)
    : plan_(std::move(plan)), writer_(writer), onComplete_(std::move(onComplete))
{
    // The trim is stepped upward from 0, so reverse_ must stay false and the point count must
    // match the trim range.
    if (plan_.kind == SweepKind::PhaseCalibration) {
        plan_.points = kPhaseTrimPoints;
        plan_.sweepMode = 0;
    }
    // Calibration and diagnosis always run a single pass, whatever the settings say.
    if (plan_.kind != SweepKind::Impedance && plan_.kind != SweepKind::Amplitude) {
        plan_.repeat = false;
    }
    // Mode 2 starts forward and only flips in endPass.
    reverse_ = plan_.sweepMode == 1;
}

void Sweep::setRepeat(bool repeat)
{
    // Keeps the constructor's rule that only impedance and amplitude tests repeat.
    if (plan_.kind == SweepKind::Impedance || plan_.kind == SweepKind::Amplitude) {
        plan_.repeat = repeat;
    }
}

double Sweep::pointFrequency(const SweepPlan& plan, int i, bool reverse)
{
    double from = reverse ? plan.endHz : plan.startHz;
    double to = reverse ? plan.startHz : plan.endHz;
    int last = plan.points - 1;
    // With one point or fewer (last ≤ 0), every index maps to the start.
    if (i <= 0 || last <= 0) {
        return from;
    }
    // Endpoints are returned exactly rather than computed, so whole frequencies such as 2000000
    // come out unrounded.
    if (i >= last) {
        return to;
    }
    double t = static_cast<double>(i) / last;
    // A non-positive endpoint makes the ratio meaningless, so the code falls back to linear
    // spacing. Linear example: 1000 to 3000 over 3 points gives i=1, t=0.5, 2000. Logarithmic
    // example: 1000 to 1e6 over 4 points gives i=1, t=1/3, 1000·1000^(1/3) = 10000.
    if (plan.linear || from <= 0 || to <= 0) {
        return from + (to - from) * t;
    }
    return from * std::pow(to / from, t);
}

bool Sweep::step(Clock::time_point now)
{
    if (!inPass_) {
        beginPass();
        // The first point goes out one interval after the header records.
        due_ = now + std::chrono::milliseconds(plan_.pointIntervalMs);
        return true;
    }
    if (index_ < plan_.points) {
        return sendPoint(now);
    }
    return endPass();
}

void Sweep::beginPass()
{
    // Script tests go without the opening text record.
    if (!plan_.scripted) {
        writer_.record(DeviceRecord::text(
            'r', '0', pointLetter() == 'F' ? "Impedance test" : "Amplitude test"));
    }
    // Carries the plan's start and end unswapped, with the direction as the last field; each pass,
    // including a repeat, writes its own D.
    writer_.record(DeviceRecord::numbers('D', 0, 0, plan_.startHz, plan_.endHz, reverse_ ? 1 : 0));
    writer_.record(DeviceRecord::numbers('P', 0, plan_.points));
    inPass_ = true;
    index_ = 0;
}

bool Sweep::sendPoint(Clock::time_point now)
{
    // The phase calibration steps the trim, not the frequency: its points carry
    // the trim value where the others carry the frequency.
    double f = plan_.kind == SweepKind::PhaseCalibration ? index_
                                                         : pointFrequency(plan_, index_, reverse_);
    Reading r = measure(f, index_);
    if (!plan_.phase) {
        r = withoutPhase(r);
    }
    // The progress flag and the index travel with every point so the PC can redraw and place the
    // point.
    writer_.record(DeviceRecord::numbers(pointLetter(), progressFlag(index_) ? 1 : 0, f, r.value,
                                         r.phaseMagnitude, r.phaseSign, index_));
    ++index_;
    due_ = now + std::chrono::milliseconds(plan_.pointIntervalMs);
    // Stopping here skips E and onComplete.
    if (writer_.pointSent()) {
        return false;  // the device has left the bus
    }
    if (index_ == plan_.points) {
        // After the last point, E is due at once instead of one interval later.
        due_ = now;
    }
    return true;
}

bool Sweep::endPass()
{
    writer_.record(DeviceRecord::numbers('E', 0, 0, plan_.startHz, plan_.endHz, reverse_ ? 1 : 0));
    inPass_ = false;
    // A script's test adds Y after E and never repeats, even with repeat on.
    if (plan_.scripted) {
        writer_.record(DeviceRecord::numbers('Y', 0, 0));
    }
    if (plan_.repeat && !plan_.scripted) {
        if (plan_.sweepMode == 2) {
            // The next step calls beginPass, whose D record then carries the flipped flag.
            reverse_ = !reverse_;
        }
        return true;
    }
    if (onComplete_) {
        onComplete_();
    }
    return false;
}

Reading Sweep::measure(double frequencyHz, int i) const
{
    switch (plan_.kind) {
    case SweepKind::Impedance:
        return measureImpedance(plan_.dut, frequencyHz);
    case SweepKind::Amplitude:
        return measureAmplitude(plan_.dut, frequencyHz, plan_.attenuationDb);
    case SweepKind::AmplitudeCalibration:
        // A small ripple of at most ±0.05 dB across the points.
        return {0.05 * std::sin(i * 0.7), 0, 1};
    case SweepKind::PhaseCalibration:
        return {phaseTrimLevel(i), 0, 1};
    case SweepKind::Diagnose:
        return {throughLevel(frequencyHz), 0, 1};
    }
    // Reached only for a value outside the enumeration.
    return {};
}

char Sweep::pointLetter() const
{
    return plan_.kind == SweepKind::Impedance ? 'F' : 'H';
}

// The PC redraws on flagged points only; long sweeps flag about a hundred.
bool Sweep::progressFlag(int i) const
{
    // With 1024 points, every = 10, so 0, 10, …, 1020 and the last point 1023 are flagged. With
    // 100 points or fewer, every point is flagged.
    int every = std::max(1, plan_.points / 100);
    return i % every == 0 || i == plan_.points - 1;
}

}  // namespace sim
