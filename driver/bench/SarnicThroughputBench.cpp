// Bytes per second through UserIo, the Sarnic driver, the USB bus and the
// simulated R41 for 4096-byte transfers: a write on pipe 0 echoed back and read
// on pipe 1. The counter FullSpeedRatio compares the bytes delivered with the
// 1.216 MB/s a full-speed bulk pipe carries at most.

#include "kernel/Machine.h"
#include "sarnic/IoControl.h"
#include "sim/LoopbackFunction.h"
#include "sim/SimulatedR41.h"

#include <benchmark/benchmark.h>

#include "testing/BenchmarkFigures.h"

#include <vector>

namespace {

constexpr double kFullSpeedBulkBytesPerSecond = 1.216e6;

void EchoThroughput(benchmark::State& state)
{
    kernel::Machine machine;
    if (machine.loadDriver(SARNIC_LIBRARY) != STATUS_SUCCESS) {
        state.SkipWithError("driver not loaded");
        return;
    }
    kernel::PlugOptions options;
    options.completeInline = state.range(1) != 0;
    machine.plug(1, std::make_shared<sim::SimulatedR41>(std::make_shared<sim::LoopbackFunction>()), options);
    kernel::UserIo& io = machine.userIo();
    const auto opened = io.open(u"\\DosDevices\\Quillon0", kernel::kGenericRead | kernel::kGenericWrite, 0);
    const auto size = static_cast<std::uint32_t>(state.range(0));
    const std::vector<std::uint8_t> block(size, 0x5A);

    for (auto _ : state) {
        auto w = io.deviceIoControlSync(opened.handle, sarnic::IOCTL_QUILLON_WRITE_PIPE(0), block, 0);
        std::size_t got = 0;
        while (got < size) {
            auto r = io.deviceIoControlSync(opened.handle, sarnic::IOCTL_QUILLON_READ_PIPE(1), {}, size);
            if (r.status != STATUS_SUCCESS) {
                state.SkipWithError("read failed");
                break;
            }
            got += r.output.size();
        }
        benchmark::DoNotOptimize(w);
    }
    const double bytes = static_cast<double>(state.iterations()) * size;
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
    state.counters["FullSpeedRatio"] =
        benchmark::Counter(bytes / kFullSpeedBulkBytesPerSecond, benchmark::Counter::kIsRate);
    bench_figures::figure(state,
                          std::string("driver echo in process") + (options.completeInline ? ", answered inline" : "") +
                              ", times a full-speed bulk pipe",
                          bench_figures::perSecond(bytes / kFullSpeedBulkBytesPerSecond));
    io.close(opened.handle);
    machine.shutdown();
}

BENCHMARK(EchoThroughput)->Args({4096, 0})->Args({4096, 1})->ArgNames({"bytes", "inline"})->UseRealTime();

}  // namespace
