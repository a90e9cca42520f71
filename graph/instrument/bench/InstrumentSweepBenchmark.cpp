// A 1024-point impedance sweep sent by the simulated instrument as fast as the
// link takes it, from Test > Start ("imptest") to the test-ended record
// handled with every point in the document: with the admittance loop closed,
// and with it shown (as a script shows it), following the sweep. Reports
// points a second and the host thread's busiest 100 ms: the most CPU time the
// host thread used within any 100 ms of the sweep, and the part of it spent in
// the record reader.
#include "DocumentCollection.h"
#include "HostProcess.h"
#include "MainModuleGlobals.h"
#include "document/frmDocument.h"
#include "frmMain.h"
#include "bench/BenchmarkEnvironment.h"
#include "bench/BenchmarkMainWindow.h"
#include "instrument/DeviceModule.h"
#include "views/frmGvsB.h"
#include "QuillonInstrumentLink.h"

#include "forms/App.h"

#include <QApplication>
#include <QTemporaryDir>
#include <QTimer>

#include <time.h>

#include <benchmark/benchmark.h>

#include "testing/BenchmarkFigures.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kPoints = 1024;

// Settings and runtime folders of the benchmark's own; no settings dialog and no
// overwrite question in the way of a repeated sweep.
QTemporaryDir& environment()
{
    return BenchmarkEnvironment({{"OpenSettings", "0"}, {"PromptOverwrite", "0"}});
}

void application()
{
    environment();
    BenchmarkApplication("tarnveil_sweep_benchmark");
}

double ThreadCpuMs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

// The host thread's CPU time, sampled each time it wakes.
struct CpuSample {
    Clock::time_point wall;
    double cpuMs;
};

// Runs the event loop, sleeping while nothing happens (a 1 ms timer wakes it
// to look at the condition), until done() or the time limit.
template <typename Done>
bool PumpUntil(Done done, std::chrono::seconds limit, std::vector<CpuSample>* samples = nullptr)
{
    QTimer wake;
    wake.start(1);
    const auto deadline = Clock::now() + limit;
    while (!done()) {
        if (Clock::now() > deadline)
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        if (samples)
            samples->push_back({Clock::now(), ThreadCpuMs()});
    }
    return true;
}

// The most CPU time used within any 100 ms of wall time.
double BusiestCpuWindowMs(const std::vector<CpuSample>& samples)
{
    double busiest = 0;
    std::size_t last = 0;
    for (std::size_t first = 0; first < samples.size(); ++first) {
        while (last + 1 < samples.size() && samples[last + 1].wall - samples[first].wall <= std::chrono::milliseconds(100))
            ++last;
        busiest = std::max(busiest, samples[last].cpuMs - samples[first].cpuMs);
    }
    return busiest;
}

int PointsInPen(frmDocument& document)
{
    const float empty = static_cast<float>(document.sgGraph->NullDataValueY());
    int count = 0;
    for (int point = 0; point < kPoints; ++point)
        if (document.sgGraph->YData(document.gCurrentPen, point) != empty)
            ++count;
    return count;
}

// The most busy time within any 100 ms, from the handled intervals.
double BusiestWindowMs(const std::vector<std::pair<Clock::time_point, Clock::time_point>>& busy)
{
    double busiest = 0;
    for (std::size_t first = 0; first < busy.size(); ++first) {
        const Clock::time_point end = busy[first].first + std::chrono::milliseconds(100);
        double total = 0;
        for (std::size_t i = first; i < busy.size() && busy[i].first < end; ++i)
            total += std::chrono::duration<double, std::milli>(std::min(busy[i].second, end) - busy[i].first).count();
        busiest = std::max(busiest, total);
    }
    return busiest;
}

// The loop window, once the sweep has ended: true when its refresh and
// resonance search have run and it shows every point of the pen.
bool LoopCaughtUp(frmDocument& document)
{
    frmGvsB& loop = forms::the<frmGvsB>();
    if (loop.RefreshTimer->enabled() || loop.Timer->enabled())
        return false;
    const float empty = static_cast<float>(loop.sgGraph->NullDataValueY());
    for (int point = 0; point < kPoints; ++point)
        if (loop.sgGraph->YData(document.gCurrentPen, point) == empty)
            return false;
    return true;
}

// usbfs: the instrument behind an emulated usbfs node, reached through libusb as a
// real one is.
void RunSweeps(benchmark::State& state, bool loopShown, bool usbfs = false)
{
    application();
    const auto socket = std::filesystem::path(environment().path().toStdString()) / "devhost" / "devhost.sock";
    std::vector<std::string> args{"--simulate", "1", "--dut", "piezo", "--point-ms", "0"};
    if (usbfs)
        args.push_back("--via-usbfs");
    HostProcess host(TARNVEIL_DEVHOST_PROGRAM, socket, args);
    if (!host.started()) {
        state.SkipWithError(("r41-devhost did not start: " + host.log()).c_str());
        return;
    }
    ::setenv("R41_DEVHOST_SOCKET", socket.c_str(), 1);

    std::unique_ptr<frmMain> main = StartMainWindow(QuillonInstrumentLink::create());
    if (!PumpUntil([] { return DeviceModule::state().bfDeviceSettingsKnown; }, std::chrono::seconds(10))) {
        state.SkipWithError("the instrument did not connect");
        return;
    }
    DeviceModule::state().iNumPoints = kPoints;
    DeviceModule::state().iSweepMode = 0;
    MainModule::giNewTestType = TestType::Impedance;
    frmDocument* document = main->LoadNewDoc();
    document->gbfSendZoom = false;
    frmGvsB& loop = forms::the<frmGvsB>();
    if (loopShown) {
        loop.RefreshGraph();
        loop.show(main.get());
    }

    // Times every handling of received records on the host thread.
    std::vector<std::pair<Clock::time_point, Clock::time_point>> busy;
    DeviceLink& link = main->Device();
    const std::function<void()> handler = link.DataReceived;
    link.DataReceived = [&] {
        const auto start = Clock::now();
        handler();
        busy.emplace_back(start, Clock::now());
    };

    double busiest = 0, busiestCpu = 0, totalSeconds = 0;
    int sweeps = 0;
    std::vector<CpuSample> samples;
    for (auto _ : state) {
        document->graphEraseLine(document->gCurrentPen);
        DeviceModule::state().lTestPointIndex = -1;
        busy.clear();
        samples.clear();
        const auto start = Clock::now();
        samples.push_back({start, ThreadCpuMs()});
        main->mnuTestStart_Click();
        const bool ended = PumpUntil(
            [&] {
                return !MainModule::gbfTesting && DeviceModule::state().lTestPointIndex == kPoints - 1 &&
                       PointsInPen(*document) == kPoints;
            },
            std::chrono::seconds(60), &samples);
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        if (!ended) {
            state.SkipWithError("the sweep did not end with every point in the document");
            break;
        }
        if (loopShown && !PumpUntil([&] { return LoopCaughtUp(*document); }, std::chrono::seconds(10))) {
            state.SkipWithError("the shown loop did not follow the sweep");
            break;
        }
        if (!loopShown && loop.isLoaded()) {
            state.SkipWithError("the sweep loaded the closed loop window");
            break;
        }
        state.SetIterationTime(seconds);
        totalSeconds += seconds;
        ++sweeps;
        state.counters["points_per_s"] = kPoints * sweeps / totalSeconds;  // over all sweeps so far
        busiest = std::max(busiest, BusiestWindowMs(busy));
        busiestCpu = std::max(busiestCpu, BusiestCpuWindowMs(samples));
        state.counters["busiest_100ms_cpu_ms"] = busiestCpu;
        state.counters["busiest_100ms_reader_ms"] = busiest;
        state.counters["record_events"] = static_cast<double>(busy.size());
    }
    const std::string which = std::string(loopShown ? ", loop shown" : ", loop closed") + (usbfs ? ", libusb path" : "");
    const std::string pointsFigure = "1024-point sweep into the document" + which + ", points/s";
    const std::string busiestFigure = "host thread's busiest 100 ms of the sweep" + which + ", CPU ms";
    bench_figures::figure(state, pointsFigure, state.counters["points_per_s"]);
    bench_figures::figure(state, busiestFigure, state.counters["busiest_100ms_cpu_ms"]);
    // The targets are the simulated bus's; the libusb path's figures stand beside them.
    if (!usbfs)
        bench_figures::atLeast(state, pointsFigure, loopShown ? 20000 : 60000);
    if (!loopShown && !usbfs)
        bench_figures::atMost(state, busiestFigure, 15);

    link.DataReceived = handler;
    document->gbfModified = false;
    if (loop.isLoaded())
        loop.unload();
    StopMainWindow(main);
    forms::unloadAllForms();
    forms::destroyAllForms();
    host.terminate(SIGTERM);
    ::unsetenv("R41_DEVHOST_SOCKET");
}
void SweepOf1024PointsToTheDocument(benchmark::State& state)
{
    RunSweeps(state, false);
}
BENCHMARK(SweepOf1024PointsToTheDocument)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

void SweepOf1024PointsWithTheLoopShown(benchmark::State& state)
{
    RunSweeps(state, true);
}
BENCHMARK(SweepOf1024PointsWithTheLoopShown)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

void SweepOf1024PointsOverUsbfs(benchmark::State& state)
{
    RunSweeps(state, false, true);
}
BENCHMARK(SweepOf1024PointsOverUsbfs)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
