/*
 * Renders sample charts with ChartRenderer into in-memory images and checks the pixels against the
 * geometry that layoutChart gives for the same rectangle. Each test fills a SciGraphModel from
 * SampleCharts, renders it, and then counts pixels near a pen colour inside plot-relative
 * rectangles. The two must be given the same rectangle for the pixel positions to agree. Some
 * pictures are kept as PNG files for inspection. The file also checks axis-tick generation and
 * engineering-prefix text on their own.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include <QDir>
#include <QImage>
#include <QPainter>

#include "SampleCharts.h"
#include "chart/AxisTicks.h"
#include "chart/ChartRenderer.h"
#include "testing/KeptFiles.h"

using namespace chart;

namespace {

QImage renderToImage(const SciGraphModel& chart, int w, int h, RenderStyle style = RenderStyle::Screen)
{
    // Filling with grey first means any pixel that is not drawn over matches neither a pen colour
    // nor white.
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(Qt::gray);
    QPainter painter(&image);
    ChartRenderer::render(chart.state(), painter, QRectF(0, 0, w, h), style);
    return image;
}

// Pixels close to a colour, inside a rectangle.
int countColour(const QImage& image, QColor colour, const QRect& within)
{
    // Both edges of the rectangle are inclusive. Each channel must lie within 39 of the target, so
    // (30,20,230) matches blue (0,0,255) but (0,0,200) does not.
    int n = 0;
    for (int y = within.top(); y <= within.bottom(); ++y)
        for (int x = within.left(); x <= within.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (std::abs(c.red() - colour.red()) < 40 && std::abs(c.green() - colour.green()) < 40 &&
                std::abs(c.blue() - colour.blue()) < 40)
                ++n;
        }
    return n;
}

// Leaves the picture as a PNG in the build tree's chart-screenshots folder.
bool Keep(const QImage& image, const QString& name)
{
    // KeepPicture returns the path it wrote, so an empty path means the picture was not saved.
    return !testing_support::KeepPicture(image, "chart-screenshots", name).isEmpty();
}

TEST(ChartRenderTest, ImpedanceChartScreenshotShowsEveryPen)
{
    SciGraphModel chart;
    chart_samples::fillImpedanceChart(chart, 3, 1024);
    const QImage image = renderToImage(chart, 1000, 750, RenderStyle::Document);
    EXPECT_TRUE(Keep(image, "impedance-chart.png"));
    const ChartLayout l = layoutChart(chart.state(), QRectF(0, 0, 1000, 750));
    // The plot rectangle is shrunk by 2 pixels on every side so the frame line is not counted as
    // curve pixels.
    const QRect plot = l.plot.toRect().adjusted(2, 2, -2, -2);
    // These are the colours of pens 1 to 3 in SampleCharts. std::hex prints the failing ColorRef
    // in hex.
    for (ColorRef c : {rgb(0, 0, 255), rgb(255, 0, 0), rgb(0, 128, 0)})
        EXPECT_GT(countColour(image, toQColor(c), plot), 200) << std::hex << c;
    EXPECT_EQ(countColour(image, toQColor(rgb(255, 0, 255)), plot), 0);  // pen 4 has no data
    // Only axes 0 and 3 are expected in the layout, in that order.
    ASSERT_EQ(l.yAxes.size(), 2u);
    EXPECT_EQ(l.yAxes[0].axis, 0);
    EXPECT_EQ(l.yAxes[1].axis, 3);
}

TEST(ChartRenderTest, AdmittanceLoopScreenshot)
{
    SciGraphModel chart;
    chart_samples::fillAdmittanceLoop(chart, 3, 1024);
    const QImage image = renderToImage(chart, 800, 800, RenderStyle::Document);
    EXPECT_TRUE(Keep(image, "admittance-loop.png"));
    const ChartLayout l = layoutChart(chart.state(), QRectF(0, 0, 800, 800));
    EXPECT_GT(countColour(image, Qt::blue, l.plot.toRect()), 200);
}

TEST(ChartRenderTest, NullValuesLeaveGaps)
{
    SciGraphModel chart;
    chart_samples::fillImpedanceChart(chart, 1, 200);
    // Points 80 to 119 of subset 0 become null, which leaves a gap of 40 points around point 100.
    for (int i = 80; i < 120; ++i)
        chart.setYData(0, i, chart_samples::kNoData);
    // Subset 30 also has pen 1's blue, because 30 % 10 is 0. Hiding it means any blue in the gap
    // could only come from subset 0.
    chart.setRandomSubsetsToGraph(30, -1);
    const QImage image = renderToImage(chart, 800, 600);
    const ChartLayout l = layoutChart(chart.state(), QRectF(0, 0, 800, 600));
    // The X axis is logarithmic, so the device position comes from log10 of the frequency. The
    // test strip is 6 pixels wide and covers the whole height of the plot.
    const double gapX = l.xToDevice(std::log10(chart.XData(0, 100)));
    const QRect gap(static_cast<int>(gapX) - 3, l.plot.toRect().top() + 2, 6, l.plot.toRect().height() - 4);
    EXPECT_EQ(countColour(image, Qt::blue, gap), 0);
    const double drawnX = l.xToDevice(std::log10(chart.XData(0, 40)));
    const QRect drawn(static_cast<int>(drawnX) - 3, l.plot.toRect().top() + 2, 6, l.plot.toRect().height() - 4);
    EXPECT_GT(countColour(image, Qt::blue, drawn), 0);
}

// Charts no one should see but that must never crash the drawing.
TEST(ChartRenderTest, AwkwardValuesAndRangesDrawWithoutFault)
{
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::vector<std::pair<const char*, std::function<void(SciGraphModel&)>>> cases = {
        {"non-finite data", [](SciGraphModel& m) {
             m.setYData(0, 3, std::numeric_limits<float>::infinity());
             m.setXData(0, 4, std::numeric_limits<float>::quiet_NaN());
             m.setYData(0, 5, -std::numeric_limits<float>::max());
         }},
        {"zero and negative on log axes", [](SciGraphModel& m) {
             for (int i = 0; i < 50; ++i) { m.setXData(0, i, -static_cast<float>(i)); m.setYData(0, i, 0.0f); }
         }},
        {"log X range at or below zero", [](SciGraphModel& m) { m.setManualMinX(-5); m.setManualMaxX(0); }},
        {"empty and reversed Y ranges", [](SciGraphModel& m) {
             m.setWorkingAxis(0); m.setManualMinY(5); m.setManualMaxY(5);
             m.setWorkingAxis(3); m.setManualMinY(180); m.setManualMaxY(-180);
         }},
        {"infinite and NaN limits", [inf, nan](SciGraphModel& m) {
             m.setManualMinX(nan); m.setManualMaxX(inf); m.setWorkingAxis(0); m.setManualMinY(-inf);
         }},
        {"automatic scale with no data", [](SciGraphModel& m) {
             for (int a = 0; a < 4; ++a) { m.setWorkingAxis(a); m.setManualScaleControlY(0); }
             m.setManualScaleControlX(0);
             for (int s = 0; s < 40; ++s) for (int p = 0; p < 1024; ++p) m.setYData(s, p, chart_samples::kNoData);
         }},
        {"huge zoom into one point", [](SciGraphModel& m) { m.applyZoomWindow(4.5, 4.5 + 1e-12, 2.0, 2.0 + 1e-12); }},
        {"zoom far outside the data", [](SciGraphModel& m) { m.applyZoomWindow(1e300, -1e300, 1e200, 1e201); }},
        {"tiny area", [](SciGraphModel&) {}},
    };
    // Each case starts from a fresh two-pen, 100-point chart with point markers on. The only check
    // is that rendering returns without fault and gives an image.
    for (const auto& [name, change] : cases) {
        SCOPED_TRACE(name);
        SciGraphModel chart;
        chart_samples::fillImpedanceChart(chart, 2, 100);
        chart.setMarkDataPoints(true);
        change(chart);
        const bool tiny = std::string(name) == "tiny area";
        // The "tiny area" case makes no change to the chart and only shrinks the image to 3 x 2
        // pixels.
        const QImage image = renderToImage(chart, tiny ? 3 : 400, tiny ? 2 : 300);
        EXPECT_FALSE(image.isNull());
    }
}

TEST(AxisTicksTest, EngineeringText)
{
    const std::vector<std::pair<double, const char*>> cases = {
        {0.0, "0"},        {1500.0, "1.5k"},     {0.00022, "220u"}, {-3.0, "-3"}, {1e6, "1M"},
        {999.9996, "1k"},  {47e-12, "47p"},      {2.5e9, "2.5G"},  {-180.0, "-180"}, {0.1, "100m"},
    };
    for (const auto& [value, text] : cases)
        EXPECT_EQ(engineeringText(value), text) << value;
    // The second argument lists the allowed prefixes. Without m, 0.001 is written as a plain
    // decimal.
    EXPECT_EQ(engineeringText(0.001, "k M"), "0.001");  // milli not allowed
}

TEST(AxisTicksTest, LogAxisLabelsDecades)
{
    AxisRange r;
    r.log = true;
    // On a log axis, min and max are decade exponents: 1 is 10^1 and 6 is 10^6.
    r.min = 1.0;  // 10 Hz
    r.max = 6.0;  // 1 MHz
    QStringList labels;
    // Ticks with empty labels are skipped, so only the decade labels are compared.
    for (const Tick& t : axisTicks(r, 8, QString()))
        if (!t.label.isEmpty())
            labels << t.label;
    EXPECT_EQ(labels, QStringList({"10", "100", "1k", "10k", "100k", "1M"}));
}

// A narrow range far from zero (from a zoom stored in a file, say) gives its
// ticks and ends, also where one more step no longer changes a double.
TEST(AxisTicksTest, NarrowRangesFarFromZeroEnd)
{
    struct Case {
        double min, max;
        bool log;
    };
    // Near 1e17, consecutive doubles are 16 apart, so 1e17 + 16 is the very next double and a step
    // added to a tick may leave it unchanged. The bound of 10001 shows that tick generation still
    // ends.
    const Case cases[] = {{1e17, 1e17 + 16, false}, {-1e17 - 16, -1e17, false}, {1e20, 1e20 + 1e5, false},
                          {1e17, 1e17 + 16, true},  {-1e20 - 16, -1e20, true},   {1e300, 1.0000001e300, false}};
    for (const Case& c : cases) {
        AxisRange r;
        r.min = c.min;
        r.max = c.max;
        r.log = c.log;
        EXPECT_LE(axisTicks(r, 8, QString()).size(), 10001u) << c.min;
    }
}

}  // namespace

namespace {

TEST(ChartRenderTest, FurtherRightAxesStackOutwards)
{
    SciGraphModel chart;
    chart_samples::fillImpedanceChart(chart, 2, 300);
    for (int pen = 0; pen < 2; ++pen) {
        // Also graphs subsets 10, 11, 20 and 21 so that Y axes 1 and 2 carry data, and the layout
        // gets four axes.
        chart.setRandomSubsetsToGraph(pen + 10, pen + 10);
        chart.setRandomSubsetsToGraph(pen + 20, pen + 20);
    }
    chart.setWorkingAxis(1);
    chart.setYAxisLabel("Modulus of Admittance - Siemens");
    chart.setWorkingAxis(2);
    chart.setYAxisLabel("Phase - Degrees");
    const ChartLayout l = layoutChart(chart.state(), QRectF(0, 0, 1200, 800));
    ASSERT_EQ(l.yAxes.size(), 4u);
    EXPECT_FALSE(l.yAxes[0].right);
    // From the third axis onward, each axis must sit further out than the one before it.
    for (std::size_t i = 2; i < l.yAxes.size(); ++i)
        EXPECT_GT(l.yAxes[i].offset, l.yAxes[i - 1].offset);
    // Even with three stacked axes, the plot keeps more than 500 of the 1200 pixels of width.
    EXPECT_GT(l.plot.width(), 500);
    const QImage image = renderToImage(chart, 1200, 800, RenderStyle::Document);
    EXPECT_TRUE(Keep(image, "four-axes.png"));
}

}  // namespace
