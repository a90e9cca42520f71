// The link control on the real path: a simulated (echoing) instrument, the
// device host, the device-file facade, the control's reader thread, the
// receive ring and DataReceived on the host thread, where the handler reads
// everything with ReadString and tops the transmit ring up again, so the
// echoing instrument's stream never runs dry. The host thread sleeps in its
// event loop between events, as a program's does.
//
//   link_throughput        sustained bytes per second received by the host
//   latency_median_ms,     time from a read request's completion in the
//   latency_p99_ms         facade to the host's DataReceived handler
//   RawSocketThroughput    a Unix stream socket between two threads on the
//                          same machine, 4096-byte writes, for comparison
//
// Run: <build>/bin/quillon_benchmark (r41-devhost is taken from the same folder)

#include "HostProcess.h"
#include "quillon/CQuillonCtrl.h"
#include "sarnic/IoControl.h"
#include "usermode/DeviceHostTransport.h"

#include <benchmark/benchmark.h>

#include "testing/BenchmarkFigures.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr std::size_t kStreamBytes = 64u << 20;
constexpr std::uint32_t kTransfer = 4096;
constexpr std::size_t kWindow = 8 * kTransfer;

std::int64_t Now()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

// Notes when read requests on the IN pipe complete with data: the earliest
// completion not yet answered by a DataReceived handler.
std::atomic<std::int64_t> g_firstUnannounced{0};

class TimedChannel : public usermode::DeviceChannel {
public:
    explicit TimedChannel(std::shared_ptr<usermode::DeviceChannel> inner) : m_inner(std::move(inner)) {}
    void submit(std::uint64_t tag, std::uint32_t code, std::span<const std::uint8_t> input,
                std::uint32_t outputLength, bool waitsForData, usermode::CompletionHandler done) override
    {
        if (code == sarnic::IOCTL_QUILLON_READ_PIPE(1)) {
            done = [done = std::move(done)](const usermode::Completion& completion) {
                if (completion.information > 0) {
                    std::int64_t expected = 0;
                    g_firstUnannounced.compare_exchange_strong(expected, Now());
                }
                done(completion);
            };
        }
        m_inner->submit(tag, code, input, outputLength, waitsForData, std::move(done));
    }
    void cancel(std::uint64_t tag) override { m_inner->cancel(tag); }
    void cleanup() override { m_inner->cleanup(); }
    void close() override { m_inner->close(); }

private:
    std::shared_ptr<usermode::DeviceChannel> m_inner;
};

class TimedTransport : public usermode::DeviceTransport {
public:
    explicit TimedTransport(std::filesystem::path socket) : m_inner(std::move(socket)) {}
    usermode::OpenOutcome open(std::string_view name, std::uint32_t access, std::uint32_t shareMode) override
    {
        usermode::OpenOutcome outcome = m_inner.open(name, access, shareMode);
        if (outcome.channel)
            outcome.channel = std::make_shared<TimedChannel>(outcome.channel);
        return outcome;
    }

private:
    usermode::DeviceHostTransport m_inner;
};

std::filesystem::path PrivateSocket()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "r41-quillon-bench-XXXXXX").string();
    if (!::mkdtemp(pattern.data()))
        return {};
    return std::filesystem::path(pattern) / "r41" / "devhost.sock";
}

QCoreApplication& Application()
{
    static int argc = 1;
    static char name[] = "quillon_benchmark";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    return app;
}

class LinkEvents : public r41::automation::EventSink {
public:
    explicit LinkEvents(CQuillonCtrl& control) : m_control(control), m_buffer(31200, '\0') {}

    // Queues 4096-byte pieces of the stream while the transmit ring has room
    // and no more than a window of echoes is outstanding: the instrument
    // sends what it was given, so the stream stays a steady flow instead of a
    // backlog piling up in the device host.
    void TopUp()
    {
        while (sent < kStreamBytes && sent - received < kWindow &&
               m_control.FreeWriteBuffer() >= std::int32_t(kTransfer)) {
            m_control.WriteString(m_chunk);
            sent += kTransfer;
        }
    }

    void onEvent(r41::automation::DispId id, std::span<const r41::automation::Variant>) override
    {
        if (id != QuillonEvent::DataReceived)
            return;
        const std::int64_t completed = g_firstUnannounced.load();
        if (completed != 0)
            latencies.push_back(double(Now() - completed) / 1e6);
        m_control.DisableDataReceived();
        while (m_control.Available() > 0)
            received += std::size_t(m_control.ReadString(r41::automation::StringRef(m_buffer), 31199));
        g_firstUnannounced.store(0);
        m_control.EnableDataReceived();
        TopUp();
    }

    std::size_t received = 0;
    std::size_t sent = 0;
    std::vector<double> latencies;

private:
    CQuillonCtrl& m_control;
    std::string m_buffer;
    const std::string m_chunk = std::string(kTransfer, 'r');
};

double Percentile(std::vector<double> values, double p)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, std::size_t(p * double(values.size() - 1) + 0.5))];
}

// Argument 0: the instrument on the simulated bus; 1: behind an emulated usbfs node,
// reached through libusb as a real one is.
void LinkThroughDeviceHost(benchmark::State& state)
{
    Application();
    const bool usbfs = state.range(0) == 1;
    const std::string path = usbfs ? " (libusb path)" : "";
    const std::filesystem::path socket = PrivateSocket();
    const auto program = std::filesystem::read_symlink("/proc/self/exe").parent_path() / "r41-devhost";
    std::vector<std::string> args{"--simulate", "1", "--loopback"};
    if (usbfs)
        args.push_back("--via-usbfs");
    HostProcess host(program, socket, args);
    if (!host.started()) {
        state.SkipWithError(("r41-devhost did not start: " + host.log()).c_str());
        return;
    }
    usermode::setDeviceTransport(std::make_shared<TimedTransport>(socket));
    {
        CQuillonCtrl control;
        LinkEvents events(control);
        r41::automation::ConnectionCookie cookie;
        control.connectEvents(&events, &cookie);
        if (!control.Open()) {
            state.SkipWithError("cannot open the instrument");
            return;
        }
        // Wakes the event loop now and then in case the stream ever stalls.
        QTimer watchdog;
        watchdog.start(10);
        for (auto _ : state) {
            events.received = 0;
            events.sent = 0;
            events.latencies.clear();
            const auto start = Clock::now();
            events.TopUp();
            while (events.received < kStreamBytes) {
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
                events.TopUp();
                if (Clock::now() - start > std::chrono::seconds(120)) {
                    state.SkipWithError("the stream stalled");
                    break;
                }
            }
            const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
            state.SetIterationTime(seconds);
            state.counters["link_MB_per_s"] = double(events.received) / seconds / 1e6;
            state.counters["latency_median_ms"] = Percentile(events.latencies, 0.5);
            state.counters["latency_p99_ms"] = Percentile(events.latencies, 0.99);
            state.counters["events"] = double(events.latencies.size());
            bench_figures::figure(state, "link" + path + ", MB/s", state.counters["link_MB_per_s"]);
            bench_figures::figure(state, "completion to DataReceived" + path + ", median ms",
                                  state.counters["latency_median_ms"]);
            bench_figures::figure(state, "completion to DataReceived" + path + ", 99th percentile ms",
                                  state.counters["latency_p99_ms"]);
            // The targets are the simulated bus's; the libusb path's figures stand beside them.
            if (!usbfs) {
                bench_figures::atLeast(state, "link, MB/s", 10);
                bench_figures::atMost(state, "completion to DataReceived, median ms", 0.5);
                bench_figures::atMost(state, "completion to DataReceived, 99th percentile ms", 2);
            }
        }
        control.Close();
    }
    usermode::setDeviceTransport(nullptr);
    host.terminate(SIGTERM);
}
BENCHMARK(LinkThroughDeviceHost)->Arg(0)->Arg(1)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

void RawSocketThroughput(benchmark::State& state)
{
    for (auto _ : state) {
        int fds[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) {
            state.SkipWithError("socketpair failed");
            return;
        }
        const auto start = Clock::now();
        std::thread writer([fd = fds[0]] {
            std::vector<char> chunk(kTransfer, 'r');
            for (std::size_t sent = 0; sent < kStreamBytes;) {
                const ssize_t n = ::write(fd, chunk.data(), chunk.size());
                if (n <= 0)
                    break;
                sent += std::size_t(n);
            }
            ::close(fd);
        });
        std::vector<char> buffer(kTransfer);
        std::size_t received = 0;
        for (ssize_t n; (n = ::read(fds[1], buffer.data(), buffer.size())) > 0;)
            received += std::size_t(n);
        writer.join();
        ::close(fds[1]);
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        state.SetIterationTime(seconds);
        state.counters["socket_MB_per_s"] = double(received) / seconds / 1e6;
        bench_figures::figure(state, "raw Unix socket, MB/s", state.counters["socket_MB_per_s"]);
    }
}
BENCHMARK(RawSocketThroughput)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

