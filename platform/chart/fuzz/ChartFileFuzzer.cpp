// Fuzz target: the chart's file reader, on any bytes as a file.
//
// Each input is read as the whole file it is and as the body of a sealed file
// (ChartFuzzInput.h). As many inputs as fit in a share of the time
// (SlowWayShare.h) then go the whole way of a chart file, which takes a hundred
// times longer than reading: loaded from disk into a chart
// (SGloadfromfile: a refused file leaves the chart exactly as it was), drawn
// (its axes, ticks and layout from the file's numbers must end), and saved into
// a file that loads again.
//
// With R41_FUZZ_WRITE_SEEDS set to a folder, the target writes its seed corpus
// there (inputs of sample charts) and ends.

#include "ChartFuzzInput.h"
#include "SampleCharts.h"
#include "SlowWayShare.h"

#include "chart/ChartRenderer.h"
#include "chart/SciGraphModel.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

void check(bool condition, const char* what)
{
    if (!condition) {
        std::fprintf(stderr, "chart file: %s\n", what);
        std::abort();
    }
}

// The chart a file is loaded into: a sample with points, titles and a table.
chart::SciGraphModel sampleChart()
{
    chart::SciGraphModel chart;
    chart_samples::fillImpedanceChart(chart, 3, 100);
    chart.setMainTitle("Sample");
    chart.setWorkingTable(1);
    chart.setTARows(1);
    chart.setTAColumns(2);
    chart.setTAText(0, 0, "MASK");
    return chart;
}

void writeSeeds(const QString& folder)
{
    QDir().mkpath(folder);
    auto write = [&](const char* name, const chart::SciGraphModel& chart) {
        QFile file(folder + "/" + name);
        check(file.open(QIODevice::WriteOnly), "cannot write a seed");
        file.write(chart_fuzz::inputOf(chart::ChartFile::serialize(chart.state())));
    };
    write("impedance", sampleChart());
    chart::SciGraphModel zoomed = sampleChart();
    zoomed.applyZoomWindow(4.5, 5.5, 10, 1000);
    zoomed.setVertLineAnnotation(0, 100000);
    zoomed.setStoredTexts(100, "Test Settings");
    zoomed.setStoredTexts(0, " 1000, 2000,False,False, 100, 0, 0, 0");
    zoomed.setPenLockTexts(0, "X0X0000000");
    write("zoomed", zoomed);
    chart::SciGraphModel loop;
    chart_samples::fillAdmittanceLoop(loop, 2, 50);
    write("admittance-loop", loop);
    // A narrow zoom far from zero, where one more tick step no longer changes a double.
    chart::SciGraphModel far = sampleChart();
    far.setXAxisScaleControl(1);
    far.applyZoomWindow(1e17, 1e17 + 16, 10, 1000);
    write("narrow-zoom-far-from-zero", far);
}

QString scratchFile()
{
    static const QString path = QDir::tempPath() + "/r41-chart-fuzz-" + QString::number(QCoreApplication::applicationPid()) + ".sgc";
    return path;
}

// The shares of the time the whole way may take: for inputs whose file the
// reader takes, and for those it refuses (a refused file goes the same way
// whatever it holds).
constexpr double kLoadedShare = 1.0 / 4;
constexpr double kRefusedShare = 1.0 / 64;

// What the target keeps from one input to the next, so that its memory is
// touched once: the sample chart, the chart files are loaded into (the sample
// again after each load), the sealed file of the input, the image drawn into.
struct Target {
    const chart::SciGraphModel sample = sampleChart();
    chart::SciGraphModel chart = sample;
    const QByteArray arrays = chart_fuzz::arraysOf(chart::ChartFile::serialize(sample.state()));
    QByteArray file;
    QImage image{320, 240, QImage::Format_RGB32};
    chart_fuzz::SlowWayShare loaded{kLoadedShare};
    chart_fuzz::SlowWayShare refused{kRefusedShare};
};

Target& target()
{
    static Target kept;
    return kept;
}

void goWholeWay(Target& t, const QByteArray& file)
{
    QFile out(scratchFile());
    check(out.open(QIODevice::WriteOnly | QIODevice::Truncate), "cannot write the scratch file");
    out.write(file);
    out.close();

    if (!t.chart.SGloadfromfile(scratchFile())) {
        check(t.chart.state() == t.sample.state(), "a refused file changed the chart");
        return;
    }
    QPainter painter(&t.image);
    chart::ChartRenderer::render(t.chart.state(), painter, QRectF(0, 0, 320, 240), chart::RenderStyle::Document);
    painter.end();

    check(chart::ChartFile::deserialize(chart::ChartFile::serialize(t.chart.state())).has_value(),
          "a loaded chart saves a file that does not load");
    t.chart = t.sample;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    static QGuiApplication app(*argc, *argv);
    if (const QString seeds = qEnvironmentVariable("R41_FUZZ_WRITE_SEEDS"); !seeds.isEmpty()) {
        writeSeeds(seeds);
        std::exit(0);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Target& t = target();
    const QByteArray whole = QByteArray::fromRawData(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    chart_fuzz::fileOf(data, size, t.arrays, t.file);
    const QByteArray& sealed = t.file;
    const bool loads = chart::ChartFile::deserialize(whole) || chart::ChartFile::deserialize(sealed);
    (loads ? t.loaded : t.refused).offer(data, size, [&] {
        goWholeWay(t, whole);
        goWholeWay(t, sealed);
    });
    return 0;
}
