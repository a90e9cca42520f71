// Throughput of the whole path a program's bytes take: device-file facade, the
// device host's socket, the driver, the emulated USB bus and a loopback instrument,
// for 4096-byte transfers in a loop. A USB full-speed bulk pipe moves at most
// 1.216 MB/s; the counter "x_full_speed" says how many times that the path carries.
//
// Run: <build>/bin/devhost_benchmark (r41-devhost is taken from the same folder)

#include <benchmark/benchmark.h>

#include <array>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <unistd.h>

#include "../tests/HostProcess.h"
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

// Writes 4096 bytes on pipe 0 with a read outstanding on pipe 1, and reads until
// all of them came back.
bool echoOnce(DeviceFile& file, std::array<char, kTransfer>& out, std::array<char, kTransfer>& in)
{
    uint32_t back = 0;
    Overlapped read(Event(Event::Reset::Manual));
    IoResult r = file.control(sarnic::IOCTL_QUILLON_READ_PIPE(1), nullptr, 0, in.data(), kTransfer, read);
    if (!r.ok && r.error != error::IoPending)
        return false;
    if (!file.control(sarnic::IOCTL_QUILLON_WRITE_PIPE(0), out.data(), kTransfer, nullptr, 0).ok)
        return false;
    for (;;) {
        r = file.result(read, true);
        if (!r.ok)
            return false;
        back += r.bytes;
        if (back >= kTransfer)
            return true;
        r = file.control(sarnic::IOCTL_QUILLON_READ_PIPE(1), nullptr, 0, in.data(), kTransfer, read);
        if (!r.ok && r.error != error::IoPending)
            return false;
    }
}

void EchoThroughDeviceHost(benchmark::State& state)
{
    const std::filesystem::path socket = privateSocket();
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe").parent_path() / "r41-devhost";
    HostProcess host(program, socket, {"--simulate", "1", "--loopback"});
    if (!host.started()) {
        state.SkipWithError(("r41-devhost did not start: " + host.log()).c_str());
        return;
    }
    DeviceHostTransport transport(socket);
    DeviceFile file = DeviceFile::open(transport, "\\\\.\\Quillon0", kGenericRead | kGenericWrite, kShareNone);
    if (!file.isValid()) {
        state.SkipWithError("cannot open \\\\.\\Quillon0");
        return;
    }
    std::array<char, kTransfer> out{}, in{};
    out.fill('r');
    for (auto _ : state) {
        if (!echoOnce(file, out, in)) {
            state.SkipWithError("a transfer failed");
            break;
        }
    }
    file.close();
    host.terminate(SIGTERM);
    std::filesystem::remove_all(socket.parent_path().parent_path());

    const double bytes = static_cast<double>(state.iterations()) * kTransfer;
    state.SetBytesProcessed(static_cast<int64_t>(bytes));
    state.counters["x_full_speed"] =
        benchmark::Counter(bytes / kFullSpeedBulkBytesPerSecond, benchmark::Counter::kIsRate);
}

}  // namespace

BENCHMARK(EchoThroughDeviceHost)->UseRealTime()->MinTime(2.0);
