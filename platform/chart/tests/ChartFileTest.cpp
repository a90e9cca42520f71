/*
 * Tests the chart file format through SciGraphModel and ChartFile. Each group of members in
 * memberCases() is written, checked, saved, loaded into a fresh model and checked again. The
 * CRC-32 that seals files is pinned to known values. ChartFileRejectTest builds one good file from
 * a model with a title and one data value. It then damages that file by truncation, flipped bytes,
 * appended or foreign content, resealed bad values and non-finite limits, and requires every load
 * to fail without changing its target.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include <QFile>

#include "chart/ChartFile.h"
#include "chart/SciGraphModel.h"
#include "SampleCharts.h"
#include "testing/TestEnvironment.h"

using namespace chart;

namespace {

using chart_samples::kNoData;

// The folder is created once per test run, on first use, and then reused; tests write fixed names,
// so later writes overwrite earlier files.
QString tempPath(const std::string& name)
{
    static const auto dir = testing_support::TestEnvironment::makeTempDir("chartfile");
    return QString::fromStdString((dir / name).string());
}

// An ASSERT here returns only from this helper, so the caller still goes on to load whatever was
// written.
void writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    ASSERT_EQ(f.write(bytes), bytes.size());
}

// One member: how a caller writes it and how it must read back.
struct MemberCase {
    const char* name;
    std::function<void(SciGraphModel&)> write;
    std::function<void(const SciGraphModel&)> check;
};

std::vector<MemberCase> memberCases()
{
    // The largest double, so the X axis case checks both ends of the double range for loss.
    const double big = std::numeric_limits<double>::max();
    return {
        {"Subsets and Points", [](SciGraphModel& m) { m.setSubsets(10); m.setPoints(1); },
         [](const SciGraphModel& m) { EXPECT_EQ(m.Subsets(), 10); EXPECT_EQ(m.Points(), 1); }},
        {"XData and YData with 0, NoDataValue and extremes",
         [](SciGraphModel& m) {
             // Data goes in at the first and the far corner indices, holding zero, the no-data
             // value, extremes, infinity and NaN; data may be non-finite, unlike the limits in
             // NonFiniteLimitsAndPositions.
             m.setXData(0, 0, 0.0f); m.setYData(0, 0, kNoData);
             m.setXData(39, 1023, std::numeric_limits<float>::max());
             m.setYData(39, 1023, -std::numeric_limits<float>::denorm_min());
             m.setYData(20, 5, std::numeric_limits<float>::infinity());
             m.setYData(21, 6, std::numeric_limits<float>::quiet_NaN());
         },
         [](const SciGraphModel& m) {
             EXPECT_EQ(m.XData(0, 0), 0.0f); EXPECT_EQ(m.YData(0, 0), kNoData);
             EXPECT_EQ(m.XData(39, 1023), std::numeric_limits<float>::max());
             EXPECT_EQ(m.YData(39, 1023), -std::numeric_limits<float>::denorm_min());
             EXPECT_TRUE(std::isinf(m.YData(20, 5)));
             EXPECT_TRUE(std::isnan(m.YData(21, 6)));
         }},
        {"per-subset properties",
         [](SciGraphModel& m) {
             // The double space and the non-ASCII characters check that spacing and encoding
             // survive.
             m.setSubsetLabels(12, "Pen  3 \u00b0 \u00e9"); m.setSubsetColors(12, rgb(1, 2, 3));
             m.setSubsetLineTypes(12, 5); m.setSubsetPointTypes(12, 11);
             // -1 is written, but the check expects index plus one back: 1 for subset 0 and 26 for
             // subset 25.
             m.setRandomSubsetsToGraph(0, -1); m.setLegendSubsets(25, -1);
         },
         [](const SciGraphModel& m) {
             EXPECT_EQ(m.SubsetLabels(12), "Pen  3 \u00b0 \u00e9"); EXPECT_EQ(m.SubsetColors(12), rgb(1, 2, 3));
             EXPECT_EQ(m.SubsetLineTypes(12), 5); EXPECT_EQ(m.SubsetPointTypes(12), 11);
             EXPECT_EQ(m.RandomSubsetsToGraph(0), 1); EXPECT_EQ(m.LegendSubsets(25), 26);
         }},
        {"MarkDataPoints", [](SciGraphModel& m) { m.setMarkDataPoints(true); },
         [](const SciGraphModel& m) { EXPECT_TRUE(m.MarkDataPoints()); }},
        {"X axis",
         [big](SciGraphModel& m) {
             m.setXAxisLabel("Frequency - Hz"); m.setXAxisScaleControl(2); m.setManualScaleControlX(3);
             m.setManualMinX(-big); m.setManualMaxX(big);
         },
         [big](const SciGraphModel& m) {
             EXPECT_EQ(m.XAxisLabel(), "Frequency - Hz"); EXPECT_EQ(m.XAxisScaleControl(), 2);
             EXPECT_EQ(m.ManualScaleControlX(), 3); EXPECT_EQ(m.ManualMinX(), -big); EXPECT_EQ(m.ManualMaxX(), big);
         }},
        {"four Y axes and WorkingAxis",
         [](SciGraphModel& m) {
             for (int a = 0; a < 4; ++a) {
                 // Each axis gets its own values through WorkingAxis, which is then left at 2, so
                 // the file must also keep the selected axis.
                 m.setWorkingAxis(a); m.setYAxisLabel(QString("Phase %1").arg(a)); m.setYAxisScaleControl(2);
                 m.setManualScaleControlY(3); m.setManualMinY(-180.0 - a); m.setManualMaxY(1e-12 * a);
                 m.setNullDataValueY(-65536.0 + a); m.setUnitPrefixes("p n u m k M G T ");
                 m.setMultiAxesSubsets(a, a + 1);
             }
             m.setWorkingAxis(2);
         },
         [](const SciGraphModel& m) {
             // The model is copied because switching WorkingAxis changes it, and check receives a
             // const model.
             SciGraphModel c = m;
             EXPECT_EQ(c.WorkingAxis(), 2);
             for (int a = 0; a < 4; ++a) {
                 c.setWorkingAxis(a);
                 EXPECT_EQ(c.YAxisLabel(), QString("Phase %1").arg(a)); EXPECT_EQ(c.YAxisScaleControl(), 2);
                 EXPECT_EQ(c.ManualScaleControlY(), 3); EXPECT_EQ(c.ManualMinY(), -180.0 - a);
                 EXPECT_EQ(c.ManualMaxY(), 1e-12 * a); EXPECT_EQ(c.NullDataValueY(), -65536.0 + a);
                 EXPECT_EQ(c.UnitPrefixes(), "p n u m k M G T "); EXPECT_EQ(c.MultiAxesSubsets(a), a + 1);
             }
         }},
        {"zoom state",
         [](SciGraphModel& m) {
             m.setZoomMinX(1.5); m.setZoomMaxX(4.25); m.setZoomMinY(-3); m.setZoomMaxY(7); m.setZoomMinRY(-8);
             m.setZoomMaxRY(9); m.setZoomMinTX(1.5); m.setZoomMaxTX(4.25); m.setZoomActive(true);
         },
         [](const SciGraphModel& m) {
             EXPECT_TRUE(m.ZoomActive()); EXPECT_EQ(m.ZoomMinX(), 1.5); EXPECT_EQ(m.ZoomMaxX(), 4.25);
             EXPECT_EQ(m.ZoomMinY(), -3); EXPECT_EQ(m.ZoomMaxY(), 7); EXPECT_EQ(m.ZoomMinRY(), -8);
             EXPECT_EQ(m.ZoomMaxRY(), 9); EXPECT_EQ(m.ZoomMinTX(), 1.5); EXPECT_EQ(m.ZoomMaxTX(), 4.25);
         }},
        {"titles and text lists",
         [](SciGraphModel& m) {
             m.setMainTitle("Title"); m.setSubTitle(""); m.setTXAxisLabel("Tarnveil 1.0 | R41 : 2026");
             // Tab and CR LF inside a stored text must survive unchanged; an index never written
             // reads back empty, as the check of 99 shows.
             m.setStoredTexts(100, "Test Settings"); m.setStoredTexts(0, "a\tb\r\nc");
             m.setPenLockTexts(0, "X00000000X"); m.setPenLockTexts(1023, "last");
         },
         [](const SciGraphModel& m) {
             EXPECT_EQ(m.MainTitle(), "Title"); EXPECT_EQ(m.SubTitle(), "");
             EXPECT_EQ(m.TXAxisLabel(), "Tarnveil 1.0 | R41 : 2026");
             EXPECT_EQ(m.StoredTexts(100), "Test Settings"); EXPECT_EQ(m.StoredTexts(0), "a\tb\r\nc");
             EXPECT_EQ(m.StoredTexts(99), ""); EXPECT_EQ(m.PenLockTexts(0), "X00000000X");
             EXPECT_EQ(m.PenLockTexts(1023), "last");
         }},
        {"table annotations 0 to 2",
         [](SciGraphModel& m) {
             for (int t = 0; t < 3; ++t) {
                 // Same pattern as the axes: three tables are set through WorkingTable, the header
                 // column is set only on table 1, and WorkingTable is left at 1.
                 m.setWorkingTable(t); m.setTARows(1); m.setTAColumns(2); m.setTAText(0, 1, QString("cell %1").arg(t));
                 m.setTAFonts(0, 1, "Tahoma"); m.setTAJustification(0, 1, 1); m.setTATextSize(100 + t);
                 m.setShowTableAnnotation(true); m.setTALocation(4); m.setTABackColor(1); m.setTABorder(2);
                 m.setTAHeaderColumn(t == 1);
             }
             m.setWorkingTable(1);
         },
         [](const SciGraphModel& m) {
             SciGraphModel c = m;
             EXPECT_EQ(c.WorkingTable(), 1);
             for (int t = 0; t < 3; ++t) {
                 c.setWorkingTable(t);
                 EXPECT_EQ(c.TARows(), 1); EXPECT_EQ(c.TAColumns(), 2);
                 EXPECT_EQ(c.TAText(0, 1), QString("cell %1").arg(t)); EXPECT_EQ(c.TAFonts(0, 1), "Tahoma");
                 EXPECT_EQ(c.TAJustification(0, 1), 1); EXPECT_EQ(c.TATextSize(), 100 + t);
                 EXPECT_TRUE(c.ShowTableAnnotation()); EXPECT_EQ(c.TALocation(), 4); EXPECT_EQ(c.TABackColor(), 1);
                 EXPECT_EQ(c.TABorder(), 2); EXPECT_EQ(c.TAHeaderColumn(), t == 1);
             }
         }},
        {"sweep line",
         [](SciGraphModel& m) {
             m.setVertLineAnnotation(0, 123456.75); m.setVertLineAnnotationColor(0, rgb(255, 0, 0));
             m.setVertLineAnnotationType(0, 0);
         },
         [](const SciGraphModel& m) {
             EXPECT_EQ(m.VertLineAnnotation(0), 123456.75); EXPECT_EQ(m.VertLineAnnotationColor(0), rgb(255, 0, 0));
             EXPECT_EQ(m.VertLineAnnotationType(0), 0);
         }},
        {"custom menu",
         [](SciGraphModel& m) {
             m.setCustomMenuText(6, "Phase|180|360|Off"); m.setCustomMenu(6, 0, 1); m.setCustomMenu(5, 0, 2);
             // Entry 1 of menu 6 is never set and must read back 0 after loading.
             m.setCustomMenuState(6, 3, 1); m.setCustomMenuState(7, 0, 1);
         },
         [](const SciGraphModel& m) {
             EXPECT_EQ(m.CustomMenuText(6), "Phase|180|360|Off"); EXPECT_EQ(m.CustomMenu(6, 0), 1);
             EXPECT_EQ(m.CustomMenu(5, 0), 2); EXPECT_EQ(m.CustomMenuState(6, 3), 1);
             EXPECT_EQ(m.CustomMenuState(7, 0), 1); EXPECT_EQ(m.CustomMenuState(6, 1), 0);
         }},
        {"look",
         [](SciGraphModel& m) {
             m.setViewingStyle(2); m.setShowLegend(false); m.setLegendLocation(3); m.setLegendStyle(2);
             m.setMainTitleFont("Tahoma"); m.setSubTitleFont("Arial"); m.setLabelFont("Courier New");
             m.setFontSize(2); m.setFontSizeGlobalCntl(2); m.setTickColor(14737632);
             m.setGraphBackColor(rgb(255, 255, 254)); m.setDeskColor(rgb(1, 1, 1)); m.setLayoutWidth(7000);
         },
         [](const SciGraphModel& m) {
             EXPECT_EQ(m.ViewingStyle(), 2); EXPECT_FALSE(m.ShowLegend()); EXPECT_EQ(m.LegendLocation(), 3);
             EXPECT_EQ(m.LegendStyle(), 2); EXPECT_EQ(m.MainTitleFont(), "Tahoma"); EXPECT_EQ(m.SubTitleFont(), "Arial");
             EXPECT_EQ(m.LabelFont(), "Courier New"); EXPECT_EQ(m.FontSize(), 2); EXPECT_EQ(m.FontSizeGlobalCntl(), 2);
             EXPECT_EQ(m.TickColor(), 14737632); EXPECT_EQ(m.GraphBackColor(), rgb(255, 255, 254));
             EXPECT_EQ(m.DeskColor(), rgb(1, 1, 1)); EXPECT_EQ(m.LayoutWidth(), 7000);
         }},
        {"image arguments",
         [](SciGraphModel& m) { m.setSGnarg1(768); m.setSGnarg2(20000); m.setSGstrarg1("/tmp/x.jpg"); },
         [](const SciGraphModel& m) {
             EXPECT_EQ(m.SGnarg1(), 768); EXPECT_EQ(m.SGnarg2(), 20000); EXPECT_EQ(m.SGstrarg1(), "/tmp/x.jpg");
         }},
    };
}

TEST(ChartFileTest, EveryMemberSurvivesSaveAndLoad)
{
    // Every case uses one path and a fresh model, so a value passes only if the file just written
    // holds it. Checking before saving separates setter faults from file faults.
    for (const MemberCase& c : memberCases()) {
        SCOPED_TRACE(c.name);
        SciGraphModel written;
        c.write(written);
        c.check(written);
        const QString path = tempPath("member.sgc");
        ASSERT_TRUE(written.SGsavetofile(path));
        SciGraphModel loaded;
        ASSERT_TRUE(loaded.SGloadfromfile(path));
        c.check(loaded);
    }
}

// Files saved earlier carry the CRC-32 of zip and PNG: its check value, and a
// body longer than one block of the implementation.
TEST(ChartFileTest, ChecksumIsTheCrc32OfZipAndPng)
{
    // An empty input must leave the checksum at 0.
    EXPECT_EQ(crc32("", 0), 0u);
    EXPECT_EQ(crc32("123456789", 9), 0xCBF43926u);
    const QByteArray zeros(1 << 20, '\0');
    EXPECT_EQ(crc32(zeros.constData(), zeros.size()), 0xA738EA1Cu);
}

TEST(ChartFileTest, SaveIntoMissingFolderFails)
{
    SciGraphModel m;
    // Save does not create missing folders and must report failure.
    EXPECT_FALSE(m.SGsavetofile(tempPath("no/such/folder/x.sgc")));
}

class ChartFileRejectTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The title and one data point give expectRejected two values to compare after a failed
        // load.
        original.setMainTitle("keep me");
        original.setYData(3, 3, 42.0f);
        // good is the exact byte image of that model, so each test damages a known valid file.
        good = ChartFile::serialize(original.state());
    }

    // Loading must fail and leave the chart exactly as it was.
    void expectRejected(const QByteArray& bytes)
    {
        // Every rejection overwrites this same file.
        const QString path = tempPath("bad.sgc");
        writeBytes(path, bytes);
        // The target starts as a copy of original, so any partly applied load shows up as a
        // changed title or data value.
        SciGraphModel target = original;
        EXPECT_FALSE(target.SGloadfromfile(path));
        EXPECT_EQ(target.MainTitle(), "keep me");
        EXPECT_EQ(target.YData(3, 3), 42.0f);
    }

    // Re-seals a changed body with a matching length and checksum, so that only
    // the reader's own checks can refuse it.
    static QByteArray resealed(QByteArray bytes)
    {
        // These tests rely on a 16-byte header, then the body, then a 4-byte checksum. The body's
        // CRC is written back low byte first, so 0x11223344 is stored as 44 33 22 11.
        const qsizetype body = bytes.size() - 16 - 4;
        const quint32 crc = crc32(bytes.constData() + 16, body);
        for (int i = 0; i < 4; ++i)
            bytes[16 + body + i] = static_cast<char>((crc >> (8 * i)) & 0xFF);
        return bytes;
    }

    SciGraphModel original;
    QByteArray good;
};

TEST_F(ChartFileRejectTest, TruncatedFiles)
{
    // Sizes cut inside the header, exactly at its end, just into the body, in the middle and just
    // before the end of the checksum.
    for (qsizetype size : {qsizetype(0), qsizetype(1), qsizetype(8), qsizetype(15), qsizetype(16), qsizetype(20),
                           good.size() / 2, good.size() - 5, good.size() - 1}) {
        SCOPED_TRACE(size);
        expectRejected(good.left(size));
    }
}

TEST_F(ChartFileRejectTest, CorruptedBytesAnywhere)
{
    for (qsizetype at : {qsizetype(0), qsizetype(9), qsizetype(13), qsizetype(20), good.size() / 3, good.size() - 40,
                         good.size() - 1}) {
        SCOPED_TRACE(at);
        QByteArray bad = good;
        // XOR with 0x5A always changes the byte; the offsets hit the header, the body and the last
        // checksum byte.
        bad[at] = static_cast<char>(bad[at] ^ 0x5A);
        expectRejected(bad);
    }
}

TEST_F(ChartFileRejectTest, TrailingGarbageAndForeignFiles)
{
    // A complete file followed by extra bytes must still be refused.
    expectRejected(good + QByteArray("extra"));
    // A PNG signature with filler and a tab-separated text table are files of other kinds.
    expectRejected(QByteArray("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16) + QByteArray(400, 'A'));
    expectRejected(QByteArray("Frequency\tImpedance\r\n1000\t50\r\n"));
    QByteArray newer = good;
    newer[8] = 2;  // a later format version
    expectRejected(newer);
}

TEST_F(ChartFileRejectTest, WellSealedBodiesWithBadValues)
{
    // Subsets (the first body field) out of range.
    QByteArray subsets = good;
    subsets[16] = 41;
    expectRejected(resealed(subsets));

    // The first subset label's length claiming more than the body holds.
    const qsizetype labelLength = 16 + 8 + 2 * 4 * kMaxSubsets * kMaxPoints;
    QByteArray length = good;
    // Byte 3 of the four-byte length is set to 0x7F; read low byte first, the length becomes at
    // least 0x7F000000.
    length[labelLength + 3] = 0x7F;
    expectRejected(resealed(length));

    // A Boolean that is neither 0 nor 1 (the first subset's drawn flag).
    QByteArray flag = good;
    flag[labelLength + 4 + 12] = 2;
    expectRejected(resealed(flag));

    // Sanity: resealing an unchanged body still loads.
    const QString path = tempPath("ok.sgc");
    // This shows the three rejections above are not caused by resealed() producing bad files on
    // its own.
    writeBytes(path, resealed(good));
    SciGraphModel m;
    EXPECT_TRUE(m.SGloadfromfile(path));
}

// Axis limits, zoom limits and the cursor position must be finite numbers.
TEST_F(ChartFileRejectTest, NonFiniteLimitsAndPositions)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // ChartFile serializes each change itself, so the file is well formed and sealed, and only the
    // reader's value checks can refuse it.
    const std::vector<std::function<void(ChartState&)>> changes = {
        [&](ChartState& s) { s.xAxis.manualMin = nan; },
        [&](ChartState& s) { s.xAxis.manualMax = inf; },
        [&](ChartState& s) { s.yAxis[2].manualMax = -inf; },
        [&](ChartState& s) { s.yAxis[0].nullDataValue = nan; },
        [&](ChartState& s) { s.zoom.maxX = inf; },
        [&](ChartState& s) { s.zoom.minRY = nan; },
        [&](ChartState& s) { s.vertLine[0].x = inf; },
    };
    for (std::size_t i = 0; i < changes.size(); ++i) {
        SCOPED_TRACE(i);
        // Each change starts from a fresh copy of the good state, so every file has exactly one
        // bad value.
        ChartState state = original.state();
        changes[i](state);
        expectRejected(ChartFile::serialize(state));
    }
}

TEST(ChartFileTest, MissingFileLoadsFalse)
{
    SciGraphModel m;
    EXPECT_FALSE(m.SGloadfromfile(tempPath("absent.sgc")));
}

}  // namespace
