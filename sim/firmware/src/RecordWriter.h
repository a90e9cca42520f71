#pragma once

#include <string>
#include <string_view>

#include "sim/FunctionModel.h"
#include "sim/Instrument.h"

namespace sim {

// Everything the instrument sends goes through here: records on IN 1, console
// text on IN 1 or IN 3, and the faults that touch the byte stream (garbage after
// every n-th record, leaving the bus in the middle of a sweep).
// Used from the firmware thread only.
class RecordWriter {
public:
    static constexpr int kRecordPipe = 1;
    static constexpr int kConsolePipe = 3;

    explicit RecordWriter(const InstrumentFaults& faults) : faults_(faults) {}

    void connect(FunctionModel::Port* port) { port_ = port; }
    bool connected() const { return port_ != nullptr; }

    void record(const std::string& record);
    void text(int inPipe, std::string_view bytes);

    // A whole IN transfer's worth of records waits for the host on IN 1. A test's
    // next reading waits then, as a real instrument's would for room in its USB
    // buffer: a test run as fast as the link takes the records goes at the host's
    // pace, the queue stays small however slowly the host reads, and a stop record
    // is never behind more than one transfer.
    bool backlogged() const;

    // One more sweep point went out; true when the unplug fault fires now (the
    // device is then leaving the bus and the writer is disconnected).
    bool pointSent();
    // The device leaves and comes back after delayMs.
    void reenumerate(int delayMs);

private:
    const InstrumentFaults& faults_;
    FunctionModel::Port* port_ = nullptr;
    long recordCount_ = 0;
    long pointCount_ = 0;
};

}  // namespace sim
