/*
 * Exports a sample impedance chart through the chart's action interface and checks the files it
 * writes. The fixture fills the chart in SetUp and gives each test a fresh folder. exportAs passes
 * the path and the two sizes through the chart's string and numeric argument setters before it
 * triggers the action, so those setters must be called first. Raster files are read back for
 * format, size and pen colours. The metafile header is decoded by hand, and the whole file is then
 * converted by an external tool.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <limits>

#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QProcess>
#include <QRegularExpression>

#include "SampleCharts.h"
#include "chart/SciGraph.h"
#include "testing/TestEnvironment.h"

using namespace chart;

namespace {

class ChartImageExportTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Three pens of 1024 points each, so the exported images have enough coloured strokes to
        // count.
        chart_samples::fillImpedanceChart(chart, 3, 1024);
        dir = QString::fromStdString(testing_support::TestEnvironment::makeTempDir("export").string());
    }

    // Returns the chart's own success flag for the action; the tests compare it with whether a
    // file exists afterwards.
    bool exportAs(int action, const QString& name, double w, double h)
    {
        chart.setSGstrarg1(dir + "/" + name);
        chart.setSGnarg1(w);
        chart.setSGnarg2(h);
        return chart.setSGactions(action);
    }

    SciGraph chart;
    QString dir;
};

// Number of pixels that are clearly a pen colour (not grey, black or white).
int colouredPixels(const QImage& image)
{
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            // Counts pixels whose largest and smallest channels differ by more than 100: blue
            // (0,0,255) differs by 255 and green (0,128,0) by 128, so both count, while any grey,
            // black or white differs by 0 and does not.
            if (std::max({c.red(), c.green(), c.blue()}) - std::min({c.red(), c.green(), c.blue()}) > 100)
                ++n;
        }
    return n;
}

TEST_F(ChartImageExportTest, RasterFormatsAtTheRequestedSize)
{
    struct Case {
        int action;
        const char* name;
        QByteArray format;
        double w, h;
    };
    // Both JPEG sizes and one BMP size are checked, including a square 320 x 320 JPEG that does
    // not keep the default aspect ratio.
    for (const Case& c : {Case{action::Jpeg, "chart.jpg", "jpeg", 768, 1024}, Case{action::Bitmap, "chart.bmp", "bmp", 640, 480},
                          Case{action::Jpeg, "small.jpg", "jpeg", 320, 320}}) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(exportAs(c.action, c.name, c.w, c.h));
        QImageReader reader(dir + "/" + c.name);
        // Takes the format from the file's bytes rather than its extension, so a BMP written under
        // a .jpg name would fail the format check.
        reader.setDecideFormatFromContent(true);
        EXPECT_EQ(reader.format(), c.format);
        const QImage image = reader.read();
        ASSERT_FALSE(image.isNull()) << reader.errorString().toStdString();
        EXPECT_EQ(image.size(), QSize(c.w, c.h));
        // More than 50 coloured pixels shows that pen curves were drawn, not only the frame and
        // text.
        EXPECT_GT(colouredPixels(image), 50);
    }
}

TEST_F(ChartImageExportTest, BadSizesOrPathsWriteNothing)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        int action;
        const char* name;
        double w, h;
    };
    // Zero, negative, NaN and 1e9 sizes and a path in a folder that does not exist must all be
    // refused with no file left behind. A 40000 wide metafile must also be refused, while the next
    // test accepts 20000.
    for (const Case& c : {Case{action::Jpeg, "zero.jpg", 0, 100}, Case{action::Bitmap, "neg.bmp", 100, -5},
                          Case{action::Jpeg, "nan.jpg", nan, 100}, Case{action::Bitmap, "huge.bmp", 1e9, 1e9},
                          Case{action::Metafile, "huge.wmf", 40000, 100},
                          Case{action::Jpeg, "missing/folder.jpg", 100, 100}}) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(exportAs(c.action, c.name, c.w, c.h));
        EXPECT_FALSE(QFileInfo::exists(dir + "/" + c.name));
    }
}

QString svgAttribute(const QString& svg, const QString& name)
{
    // Looks only inside the opening svg tag and needs whitespace before the name, so stroke-width
    // is not matched. It captures digits and dots only, so "800pt" yields "800". When nothing
    // matches, the empty result converts to 0, which the ASSERT_GT on width catches.
    const QRegularExpression re("<svg[^>]*\\s" + name + "=\"([0-9.]+)");
    const QRegularExpressionMatch m = re.match(svg);
    return m.hasMatch() ? m.captured(1) : QString();
}

TEST_F(ChartImageExportTest, MetafileIsReadByAnIndependentDecoder)
{
    ASSERT_TRUE(exportAs(action::Metafile, "chart.wmf", 20000, 15000));
    QFile wmf(dir + "/chart.wmf");
    ASSERT_TRUE(wmf.open(QIODevice::ReadOnly));
    const QByteArray head = wmf.read(22);
    ASSERT_EQ(head.size(), 22);
    EXPECT_EQ(head.left(4), QByteArray("\xD7\xCD\xC6\x9A", 4));  // placeable metafile key
    // Reads a little-endian 16-bit word: bytes 0x20 and 0x4E at offsets 10 and 11 give 0x4E20,
    // which is 20000.
    const auto word = [&head](int at) { return quint16(quint8(head[at]) | (quint8(head[at + 1]) << 8)); };
    EXPECT_EQ(word(10), 20000);  // bounding box right
    EXPECT_EQ(word(12), 15000);  // bounding box bottom
    // The checksum word at offset 20 must equal the XOR of the ten words before it, at offsets 0
    // to 18.
    quint16 checksum = 0;
    for (int at = 0; at < 20; at += 2)
        checksum ^= word(at);
    EXPECT_EQ(word(20), checksum);

    QProcess tool;
    tool.start("wmf2svg", {"-o", dir + "/chart.svg", dir + "/chart.wmf"});
    ASSERT_TRUE(tool.waitForFinished(60000)) << "wmf2svg (Debian libwmf-bin) is needed";
    ASSERT_EQ(tool.exitCode(), 0) << tool.readAllStandardError().toStdString();
    QFile svgFile(dir + "/chart.svg");
    ASSERT_TRUE(svgFile.open(QIODevice::ReadOnly));
    const QString svg = QString::fromUtf8(svgFile.readAll());
    const double w = svgAttribute(svg, "width").toDouble();
    const double h = svgAttribute(svg, "height").toDouble();
    ASSERT_GT(w, 0);
    EXPECT_NEAR(h / w, 0.75, 0.01);  // the size asked for: 20000 x 15000
    EXPECT_TRUE(svg.contains("Piezo transducer PT-40"));
    EXPECT_TRUE(svg.contains("Frequency - Hz"));
    EXPECT_TRUE(svg.contains("Modulus of Impedance - Ohms"));
    EXPECT_GT(svg.count("<polyline") + svg.count("<path") + svg.count("<line"), 40);
    for (const char* pen : {"stroke:blue", "stroke:red", "stroke:green"})
        EXPECT_TRUE(svg.contains(pen)) << pen;  // the pen colours of the three pens
}

}  // namespace
