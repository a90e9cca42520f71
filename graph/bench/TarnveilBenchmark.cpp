// Figures of the program: start-up to the shown main window, the save and
// load of a document with every point of its 40 subsets filled, and the
// durable settings writes at the start of a test.
#include "DocumentCollection.h"
#include "InstanceTitle.h"
#include "MainModuleGlobals.h"
#include "document/frmDocument.h"
#include "FakeDeviceLink.h"
#include "frmMain.h"
#include "bench/BenchmarkEnvironment.h"
#include "bench/BenchmarkMainWindow.h"
#include "instrument/DeviceModule.h"

#include "forms/App.h"

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include "testing/BenchmarkFigures.h"
#include "testing/WholeFileWrites.h"

#include <memory>
#include <vector>

namespace {

QTemporaryDir& environment()
{
    return BenchmarkEnvironment({{"OpenSettings", "0"}});
}

QApplication& application()
{
    environment();
    return BenchmarkApplication("tarnveil_benchmarks");
}

// The program's own start-up, MainModule::Main, up to its shown main window
// (no instrument: the offline link), then the program's end.
void BM_StartupToShownMainWindow(benchmark::State& state)
{
    application();
    for (auto _ : state) {
        MainModule::Main({});
        benchmark::DoNotOptimize(forms::the<frmMain>().isVisible());
        state.PauseTiming();
        MainModule::gbfAllowDocumentUnload = true;
        forms::the<frmMain>().unload();
        forms::DoEvents();
        MainModule::gcolDocuments.reset();
        InstanceTitle::Release();
        state.ResumeTiming();
    }
    bench_figures::figure(state, "start-up to the shown main window, ms", bench_figures::msPerIteration());
    bench_figures::atMost(state, "start-up to the shown main window, ms", 300);
}
BENCHMARK(BM_StartupToShownMainWindow)->Unit(benchmark::kMillisecond);

void BM_SaveAndLoadFullDocument(benchmark::State& state)
{
    application();
    std::unique_ptr<frmMain> main = StartMainWindow();
    MainModule::giNewTestType = TestType::Impedance;
    frmDocument* source = main->LoadNewDoc();
    frmDocument* target = main->LoadNewCleanDoc();
    std::vector<float> values(40 * 1024);
    for (size_t i = 0; i < values.size(); ++i)
        values[i] = static_cast<float>(i % 1024 + 1);
    source->sgGraph->SGvsetEx(chart::SGArray::XData, 0, values);
    source->sgGraph->SGvsetEx(chart::SGArray::YData, 0, values);
    const QString file = environment().path() + "/full.gzd";
    for (auto _ : state) {
        QString name = file;
        const bool saved = source->fileSavePlot(name);
        const bool loaded = target->sgGraph->SGloadfromfile(name);
        target->graphUpdateStyle();
        target->InitialiseSettings(name, name);
        benchmark::DoNotOptimize(saved && loaded);
    }
    bench_figures::figure(state, "save and load of a document with 40 x 1024 points, ms",
                          bench_figures::msPerIteration());
    bench_figures::atMost(state, "save and load of a document with 40 x 1024 points, ms", 10);
    StopMainWindow(main);
}
BENCHMARK(BM_SaveAndLoadFullDocument)->Unit(benchmark::kMillisecond);

// Test > Start with a document ready and the instrument connected, each start
// after the user changed a test setting (so that each has something to save):
// the settings writes that reach the disk (a temporary file written and synced,
// renamed over the settings file, the folder synced), which on a laptop disk
// take milliseconds each, on the user-interface thread.
void BM_SettingsWritesPerTestStart(benchmark::State& state)
{
    application();
    auto link = std::make_unique<FakeDeviceLink>();
    link->openableInstances = {0};
    std::unique_ptr<frmMain> main = StartMainWindow(std::move(link));
    MainModule::giNewTestType = TestType::Impedance;
    frmDocument* document = main->LoadNewDoc();
    document->gbfSendZoom = false;
    testing_support::WholeFileWrites writes;
    int starts = 0;
    for (auto _ : state) {
        DeviceModule::state().iNumPoints = static_cast<std::int16_t>(starts % 2 ? 100 : 200);
        main->mnuTestStart_Click();
        ++starts;
    }
    const double perStart = starts ? static_cast<double>(writes.made()) / starts : 0;
    bench_figures::figure(state, "durable settings writes per test start", perStart);
    bench_figures::atMost(state, "durable settings writes per test start", 1);
    document->gbfModified = false;
    StopMainWindow(main);
}
BENCHMARK(BM_SettingsWritesPerTestStart)->Unit(benchmark::kMillisecond);

}  // namespace
