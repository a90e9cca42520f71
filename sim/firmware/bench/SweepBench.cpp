// How fast the simulated instrument produces a sweep when it runs as fast as the
// link takes the records (the pace tests and the link benchmarks use).
#include <benchmark/benchmark.h>

#include "testing/BenchmarkFigures.h"

#include <condition_variable>
#include <mutex>

#include "sim/Instrument.h"

namespace {

// Counts the bytes sent over the link and the records that end a sweep. The mutex and condition
// variable let waitForEnd block until send has seen enough end records.
class CountingPort : public sim::FunctionModel::Port {
public:
    void send(int, std::string_view bytes) override
    {
        std::lock_guard lock(mutex_);
        // A record of exactly 67 bytes that begins with 'E' counts as the end of one sweep.
        if (bytes.size() == 67 && bytes[0] == 'E') {
            ++ended_;
            changed_.notify_all();
        }
        bytes_ += bytes.size();
    }
    void reenumerate(int) override {}

    void waitForEnd(long count)
    {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return ended_ >= count; });
    }
    long bytes() const { return bytes_; }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    long ended_ = 0;
    long bytes_ = 0;
};

void BM_ImpedanceSweep(benchmark::State& state)
{
    sim::InstrumentOptions options;
    // A pointTimeMs of 0 removes the wait for each point, so the sweep is paced only by the link.
    options.pointTimeMs = 0;
    sim::Instrument instrument(options);
    CountingPort port;
    instrument.attached(port);
    std::string setup = "points  " + std::to_string(state.range(0)) + "\r";
    instrument.received(0, setup);
    long sweeps = 0;
    for (auto _ : state) {
        instrument.received(0, "imptest\r");
        // Waits for the running total of ends rather than for one more end, so each iteration
        // finishes on its own sweep: after 3 iterations it waits for 3 or more.
        port.waitForEnd(++sweeps);
    }
    instrument.detached();
    // Items are points: 10 sweeps of 1024 points report 10240.
    state.SetItemsProcessed(sweeps * state.range(0));
    bench_figures::figure(state, "simulated sweep of " + std::to_string(state.range(0)) + " points, points/s",
                          bench_figures::perSecond(static_cast<double>(sweeps * state.range(0))));
    state.SetBytesProcessed(port.bytes());
}
BENCHMARK(BM_ImpedanceSweep)->Arg(100)->Arg(1024)->UseRealTime();

}  // namespace
