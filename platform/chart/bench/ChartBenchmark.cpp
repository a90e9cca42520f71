#include <benchmark/benchmark.h>

#include "testing/BenchmarkFigures.h"

#include <QApplication>
#include <QEventLoop>
#include <QTimer>
#include <QImage>
#include <QPainter>

#include "SampleCharts.h"
#include "chart/ChartRenderer.h"
#include "chart/SciGraph.h"

namespace {

QApplication& application()
{
    static int argc = 1;
    static char name[] = "r41_chart_benchmarks";
    static char* argv[] = {name, nullptr};
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Left to the end of the process: Qt's devices must not outlive it in exit handlers.
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

// A full redraw of all 40 subsets of 1024 points into a 1600 x 1600 image.
void BM_FullRedraw40x1024At1600(benchmark::State& state)
{
    application();
    chart::SciGraphModel chart;
    chart_samples::fillAllSubsets(chart, 1024);
    QImage image(1600, 1600, QImage::Format_RGB32);
    for (auto _ : state) {
        QPainter painter(&image);
        chart::ChartRenderer::render(chart.state(), painter, QRectF(0, 0, 1600, 1600));
    }
    bench_figures::figure(state, "full redraw of 40 x 1024 points at 1600 x 1600, ms", bench_figures::msPerIteration());
    bench_figures::atMost(state, "full redraw of 40 x 1024 points at 1600 x 1600, ms", 16);
}
BENCHMARK(BM_FullRedraw40x1024At1600)->Unit(benchmark::kMillisecond);

// A shown impedance chart whose fourth subset (the sweep) has no points yet.
void showEmptySweepChart(chart::SciGraph& chart)
{
    chart_samples::fillImpedanceChart(chart, 3, 1024);
    for (int p = 0; p < 1024; ++p)
        chart.setYData(3, p, chart_samples::kNoData);
    chart.setRandomSubsetsToGraph(3, 3);
    chart.resize(1200, 900);
    chart.show();
    QApplication::processEvents();
}

// Point p of the sweep arrives: it is stored, the marker follows it and a
// redraw is asked for.
void addSweepPoint(chart::SciGraph& chart, int p)
{
    chart.setXData(3, p, chart.XData(0, p));
    chart.setYData(3, p, chart.YData(1, p) * 1.1f);
    chart.setVertLineAnnotation(0, chart.XData(0, p));
    chart.setSGactions(chart::action::Redraw);
}

// A 1024-point sweep fed point by point into a shown chart, with a redraw
// request and the event loop run after each point, as during a test.
void BM_SweepPointByPoint(benchmark::State& state)
{
    application();
    for (auto _ : state) {
        chart::SciGraph chart;
        showEmptySweepChart(chart);
        for (int p = 0; p < 1024; ++p) {
            addSweepPoint(chart, p);
            QApplication::processEvents();
        }
        // Let the last, delayed redraw happen too.
        QEventLoop loop;
        QTimer::singleShot(2 * chart::SciGraph::kFrameMs, &loop, &QEventLoop::quit);
        loop.exec();
        state.counters["draws"] = chart.renderCount();
    }
    const std::string figure = "1024-point sweep with a redraw request after each point, CPU ms";
    bench_figures::figure(state, figure, bench_figures::msPerIteration());
    bench_figures::atMost(state, figure, 500);
}
BENCHMARK(BM_SweepPointByPoint)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

// The same sweep with the points arriving 1 ms apart, as from the instrument:
// the chart redraws at most once a frame while the sweep runs.
void BM_SweepPacedOneMillisecond(benchmark::State& state)
{
    application();
    for (auto _ : state) {
        chart::SciGraph chart;
        showEmptySweepChart(chart);
        for (int p = 0; p < 1024; ++p) {
            addSweepPoint(chart, p);
            QEventLoop loop;
            QTimer::singleShot(1, &loop, &QEventLoop::quit);
            loop.exec();
        }
        state.counters["draws"] = chart.renderCount();
    }
    bench_figures::figure(state, "1024-point sweep paced 1 ms a point, draws", state.counters["draws"]);
}
BENCHMARK(BM_SweepPacedOneMillisecond)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->Iterations(3);

}  // namespace
