// Throughput of the whole path a program's bytes take: device-file facade, the
// device host's socket, the driver, the emulated USB bus and a loopback instrument,
// for 4096-byte transfers in a loop. A USB full-speed bulk pipe moves at most
// 1.216 MB/s; the counter "x_full_speed" says how many times that the path carries.
//
// Run: <build>/bin/devhost_benchmark (r41-devhost is taken from the same folder)

#include <benchmark/benchmark.h>

#include "testing/BenchmarkFigures.h"

#include <array>
#include <atomic>
#include <thread>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <unistd.h>

#include "../tests/HostProcess.h"
#include "devhost/DeviceRack.h"
#include "devhost/InstrumentFactory.h"
#include "kernel/Machine.h"
#include "usermode/KernelTransport.h"
#include "sarnic/IoControl.h"
#include "usermode/DeviceFile.h"
#include "usermode/DeviceHostTransport.h"

using namespace usermode;

namespace {

constexpr double kFullSpeedBulkBytesPerSecond = 1.216e6;
constexpr uint32_t kTransfer = 4096;

std::filesystem::path privateSocket()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "r41-bench-XXXXXX").string();
    if (!::mkdtemp(pattern.data()))
        return {};
    return std::filesystem::path(pattern) / "r41" / "devhost.sock";
}

// Reads pipe 1 until `total` bytes came back, one 4096-byte read outstanding at a
// time, as the link control's reader does.
bool readBack(DeviceFile& file, uint64_t total)
{
    std::array<char, kTransfer> in{};
    for (uint64_t back = 0; back < total;) {
        const IoResult r = file.control(sarnic::IOCTL_QUILLON_READ_PIPE(1), nullptr, 0, in.data(), kTransfer);
        if (!r.ok)
            return false;
        back += r.bytes;
    }
    return true;
}

// Echoes through an open instrument until the benchmark has its figure: the
// echoed bytes per second as a multiple of a full-speed bulk pipe's.
void measureEcho(benchmark::State& state, DeviceFile& file, const std::string& figure)
{
    // A writer thread sends 4096-byte transfers on pipe 0 while this thread reads the
    // echo on pipe 1: one write and one read outstanding, as the link control's
    // worker threads keep them.
    std::array<char, kTransfer> out{};
    out.fill('r');
    uint64_t total = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const uint64_t batch = 256;
        std::atomic<bool> writesOk{true};
        state.ResumeTiming();
        std::thread writer([&] {
            for (uint64_t i = 0; i < batch && writesOk; ++i)
                writesOk = file.control(sarnic::IOCTL_QUILLON_WRITE_PIPE(0), out.data(), kTransfer, nullptr, 0).ok;
        });
        const bool readsOk = readBack(file, batch * kTransfer);
        writer.join();
        if (!readsOk || !writesOk) {
            state.SkipWithError("a transfer failed");
            break;
        }
        total += batch * kTransfer;
    }
    const double bytes = static_cast<double>(total);
    state.SetBytesProcessed(static_cast<int64_t>(bytes));
    state.counters["x_full_speed"] =
        benchmark::Counter(bytes / kFullSpeedBulkBytesPerSecond, benchmark::Counter::kIsRate);
    bench_figures::figure(state, figure, bench_figures::perSecond(bytes / kFullSpeedBulkBytesPerSecond));
}

// One request the driver answers at once, again and again: the latency of a round
// trip through the layers, without the bus.
void measureRoundTrip(benchmark::State& state, DeviceFile& file, const std::string& figure)
{
    std::array<uint8_t, 18> descriptor{};
    for (auto _ : state) {
        if (!file.control(sarnic::IOCTL_QUILLON_GET_DEVICE_DESCRIPTOR, nullptr, 0, descriptor.data(), 18).ok) {
            state.SkipWithError("the request failed");
            break;
        }
    }
    bench_figures::figure(state, figure, bench_figures::msPerIteration());
}

std::filesystem::path binFolder()
{
    return std::filesystem::read_symlink("/proc/self/exe").parent_path();
}

// The whole path: facade, socket, device host, driver, bus, instrument.
void EchoThroughDeviceHost(benchmark::State& state)
{
    const std::filesystem::path socket = privateSocket();
    HostProcess host(binFolder() / "r41-devhost", socket, {"--simulate", "1", "--loopback"});
    if (!host.started()) {
        state.SkipWithError(("r41-devhost did not start: " + host.log()).c_str());
        return;
    }
    DeviceHostTransport transport(socket);
    DeviceFile file = DeviceFile::open(transport, "\\\\.\\Quillon0", kGenericRead | kGenericWrite, kShareNone);
    if (!file.isValid()) {
        state.SkipWithError("cannot open the instrument");
        return;
    }
    if (state.range(0) == 0) {
        const std::string figure = "echo through the device host, times a full-speed bulk pipe";
        measureEcho(state, file, figure);
        bench_figures::atLeast(state, figure, 20);
    } else
        measureRoundTrip(state, file, "descriptor round trip through the device host, ms");
    file.close();
    host.terminate(SIGTERM);
    std::filesystem::remove_all(socket.parent_path().parent_path());
}

// The same without the socket: the kernel stand-in in this process, for the
// socket's share of the time.
void EchoInProcess(benchmark::State& state)
{
    kernel::Machine machine;
    if (!NT_SUCCESS(machine.loadDriver((binFolder() / ".." / "lib" / "libsarnic.so").string()))) {
        state.SkipWithError("cannot load the driver");
        return;
    }
    devhost::InstrumentFactory factory;
    factory.useLoopback();
    devhost::DeviceRack rack(machine, factory);
    devhost::DeviceRack::Plugged plugged;
    std::string error;
    if (!rack.plug(std::string("R41-BENCH"), std::nullopt, plugged, error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    KernelTransport transport(machine.userIo());
    {
        DeviceFile file = DeviceFile::open(transport, "\\\\.\\Quillon0", kGenericRead | kGenericWrite, kShareNone);
        if (file.isValid() && state.range(0) == 0)
            measureEcho(state, file, "echo in process, times a full-speed bulk pipe");
        else if (file.isValid())
            measureRoundTrip(state, file, "descriptor round trip in process, ms");
        else
            state.SkipWithError("cannot open the instrument");
    }
    machine.shutdown();
}

}  // namespace

// Argument 0: the echo throughput; 1: the round trip of a descriptor request.
BENCHMARK(EchoThroughDeviceHost)->Arg(0)->Arg(1)->UseRealTime()->MinTime(2.0)->Unit(benchmark::kMicrosecond);
BENCHMARK(EchoInProcess)->Arg(0)->Arg(1)->UseRealTime()->MinTime(2.0)->Unit(benchmark::kMicrosecond);
