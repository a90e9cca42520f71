#pragma once

#include "Activity.h"
#include "Measurement.h"
#include "RecordWriter.h"

namespace sim {

struct MonitorPlan {
    bool amplitude = true;  // amplitude readings (G), else impedance readings (I)
    double frequencyHz = 1000;
    bool phase = true;
    double attenuationDb = 0;
    int intervalMs = 100;
    DeviceUnderTest dut;
};

// The monitor: one reading at a single frequency after another until stopped.
class Monitor : public Activity {
public:
    Monitor(MonitorPlan plan, RecordWriter& writer) : plan_(std::move(plan)), writer_(writer) {}

    Clock::time_point due() const override { return due_; }
    bool step(Clock::time_point now) override;

private:
    MonitorPlan plan_;
    RecordWriter& writer_;
    Clock::time_point due_{};
};

}  // namespace sim
