// The admittance loop's refresh of an impedance document with ten pens of
// 1024 points each, through the Quillon control as the program calls it:
// the refresh alone, as it runs after every impedance point of a sweep, and
// with the resonance search that follows a burst of refreshes. Each reports
// the link calls it makes.
#include "CountingLink.h"
#include "QuillonInstrumentLink.h"
#include "bench/BenchmarkEnvironment.h"
#include "bench/BenchmarkMainWindow.h"
#include "document/frmDocument.h"
#include "views/frmGvsB.h"

#include "sim/Instrument.h"
#include "testing/BenchmarkFigures.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <string>

namespace {

// Ten pens of 1024 points give the 10240 points reported in the points counter.
constexpr int kPens = 10;
constexpr int kPoints = 1024;

// A Quillon link that counts the calls made to it. create returns null when Initialise fails, and
// the run then reports itself as skipped.
class CountingQuillonLink : public CountingLink<QuillonInstrumentLink> {
public:
    static std::unique_ptr<CountingQuillonLink> create()
    {
        std::unique_ptr<CountingQuillonLink> link(new CountingQuillonLink);
        return link->Initialise() ? std::move(link) : nullptr;
    }

private:
    // Private, so that links come only from create, which checks Initialise.
    CountingQuillonLink() = default;
};

void application()
{
    BenchmarkEnvironment();
    BenchmarkApplication("tarnveil_loop_benchmark");
}

// Ten sweeps of the simulated piezo resonator, each over its own range.
frmDocument* FullImpedanceDocument(frmMain& main)
{
    MainModule::giNewTestType = TestType::Impedance;
    frmDocument* document = main.LoadNewDoc();
    const sim::DeviceUnderTest piezo;
    for (int pen = 0; pen < kPens; ++pen) {
        document->gCurrentPen = static_cast<std::int16_t>(pen);
        for (int i = 0; i < kPoints; ++i) {
            // Pen p sweeps evenly from 80000 + 1000p Hz to 30000 Hz above that: pen 2 goes from
            // 82000 to 112000 Hz over 1024 points.
            const double frequency = 80000 + 1000 * pen + 30000.0 * i / (kPoints - 1);
            double ohms = 0, phase = 0;
            sim::Instrument::impedanceOf(piezo, frequency, ohms, phase);
            // The phase goes in as a magnitude plus a sign of -1 or 1.
            document->AddImpedancePoint(frequency, ohms, std::fabs(phase), phase < 0 ? -1 : 1, i);
        }
    }
    document->gCurrentPen = 0;
    return document;
}

template <typename Refresh>
void RunLoopRefresh(benchmark::State& state, const std::string& figure, Refresh refresh)
{
    application();
    auto link = CountingQuillonLink::create();
    if (!link) {
        state.SkipWithError("the Quillon control could not be created");
        return;
    }
    CountingQuillonLink& counting = *link;
    std::unique_ptr<frmMain> main = StartMainWindow(std::move(link));
    frmDocument* document = FullImpedanceDocument(*main);
    frmGvsB& loop = forms::the<frmGvsB>();
    // One refresh outside the timed loop, then ResetCounts, keeps the setup calls out of the
    // reported link-call counts.
    loop.RefreshGraph();
    counting.ResetCounts();
    for (auto _ : state)
        refresh(loop);
    const double iterations = static_cast<double>(state.iterations());
    // Every counter is per iteration: the totals are divided by state.iterations().
    state.counters["link_calls"] = static_cast<double>(counting.Total()) / iterations;
    state.counters["CalcSeriesXRGBPeak"] = counting.Count(CountingQuillonLink::XRGBPeak) / iterations;
    state.counters["CalcPeak"] = counting.Count(CountingQuillonLink::Peak) / iterations;
    state.counters["points"] = kPens * kPoints;
    bench_figures::figure(state, figure + ", ms", bench_figures::msPerIteration());
    bench_figures::figure(state, figure + ", link calls", state.counters["link_calls"]);
    // The loop form is unloaded and the document marked unmodified before the main window stops.
    loop.unload();
    document->gbfModified = false;
    StopMainWindow(main);
}

void BM_LoopRefresh10PensOf1024Points(benchmark::State& state)
{
    RunLoopRefresh(state, "loop refresh of 10 x 1024 points", [](frmGvsB& loop) { loop.RefreshGraph(); });
    // Checks the milliseconds figure reported above against a bound of 50.
    bench_figures::atMost(state, "loop refresh of 10 x 1024 points, ms", 50);
}
BENCHMARK(BM_LoopRefresh10PensOf1024Points)->Unit(benchmark::kMillisecond);

void BM_LoopRefreshAndResonanceSearch(benchmark::State& state)
{
    RunLoopRefresh(state, "loop refresh and resonance search of 10 x 1024 points", [](frmGvsB& loop) {
        loop.RefreshGraph();
        // Timer_Timer runs after each refresh, so this figure includes the cost of the first
        // benchmark's refresh.
        loop.Timer_Timer();
    });
}
BENCHMARK(BM_LoopRefreshAndResonanceSearch)->Unit(benchmark::kMillisecond);

}  // namespace
