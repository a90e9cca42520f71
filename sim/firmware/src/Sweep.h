#pragma once

#include <functional>

#include "Activity.h"
#include "Measurement.h"
#include "RecordWriter.h"

namespace sim {

// The phase trim that nulls the reference path of this (simulated) board; the
// phase calibration finds it.
inline constexpr int kBestPhaseTrim = 131;

enum class SweepKind { Impedance, Amplitude, AmplitudeCalibration, PhaseCalibration, Diagnose };

// Everything a sweep needs, copied when it starts, so commands that change the
// settings meanwhile act on the next test.
struct SweepPlan {
    SweepKind kind = SweepKind::Impedance;
    double startHz = 1000;  // frequency A
    double endHz = 1e6;     // frequency B
    int points = 100;
    bool linear = false;
    int sweepMode = 0;  // 0 A to B, 1 B to A, 2 alternate
    bool repeat = false;
    bool phase = true;
    double attenuationDb = 0;
    int pointIntervalMs = 0;  // from one point to the next
    bool scripted = false;    // a script's test: one pass, then the test-done record
    DeviceUnderTest dut;
};

// One test: the test-started record (D), the point count (P), one point record per
// point (F impedance, H amplitude), the test-ended record (E); again while repeat
// is on, turning round after each pass in alternate mode.
class Sweep : public Activity {
public:
    // onComplete runs when the last pass has ended normally (not when stopped).
    Sweep(SweepPlan plan, RecordWriter& writer, std::function<void()> onComplete = {});

    Clock::time_point due() const override { return due_; }
    bool step(Clock::time_point now) override;

    // Repeat switched on or off while the test runs: read at the end of the pass.
    void setRepeat(bool repeat);
private:
    // The frequency of point i of a pass from A to B (or B to A when reverse).
    static double pointFrequency(const SweepPlan& plan, int i, bool reverse);

    void beginPass();
    bool sendPoint(Clock::time_point now);
    bool endPass();
    Reading measure(double frequencyHz, int i) const;
    char pointLetter() const;
    bool progressFlag(int i) const;

    SweepPlan plan_;
    RecordWriter& writer_;
    std::function<void()> onComplete_;
    Clock::time_point due_{};
    bool reverse_ = false;
    bool inPass_ = false;
    int index_ = 0;
};

}  // namespace sim
