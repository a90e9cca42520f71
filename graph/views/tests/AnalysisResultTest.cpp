// The resonance line: its parts and number format, and where a document keeps
// it (the InfoTable cell and the 64-character label slices).
#include "views/AnalysisResultLine.h"
#include "views/AnalysisResultStore.h"

#include "DocumentTypes.h"

#include "chart/SciGraphModel.h"
#include "forms/testing/QtPrinters.h"

#include <QLocale>

#include <gtest/gtest.h>

namespace {

using namespace AnalysisResultLine;

// Checks how the resonance read-out line is built and where a chart keeps it. Number gives two
// decimals with group separators in the default locale, ResonancePart and CapacitancePart build
// the two halves, and Join puts them together. AnalysisResultStore writes the line into an info
// table cell and into label slices of at most 64 characters. The line fixture pins the default
// locale to US English in SetUp and puts back the system locale in TearDown, so the expected
// separators hold on any machine.
class AnalysisResultLineTest : public ::testing::Test {
protected:
    void SetUp() override { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
    void TearDown() override { QLocale::setDefault(QLocale::system()); }
};

TEST_F(AnalysisResultLineTest, FiguresFollowTheUsersNumberFormat)
{
    EXPECT_EQ(Number(4000000), "4,000,000.00");
    EXPECT_EQ(Number(-1.5), "-1.50");
    EXPECT_EQ(Number(0.5), "0.50");
    // Changing the default locale mid-test shows that Number reads the locale at each call: German
    // swaps the roles of the point and the comma.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ(Number(4000000), "4.000.000,00");
    EXPECT_EQ(Number(-12.25), "-12,25");
}

TEST_F(AnalysisResultLineTest, PartsAndTheirJoin)
{
    // The expected parts show the order Figures takes: F1 101000, F2 99000, Fr 1234567, Zr 100 and
    // Q 45.67.
    const FigureTexts figures = Figures(101000, 99000, 1234567, 100, 45.67);
    AnalysisOptionFlags frAndQ;
    frAndQ.Set(AnalysisOptionFlags::Fr, true);
    frAndQ.Set(AnalysisOptionFlags::Q, true);
    // The index is shown one-based: 1 prints as "2)", just as 9 prints as "10)" below.
    const QString capacitance = CapacitancePart(1, "Pen 2", Number(1000), "2.35nF");
    // Join puts ": " between the halves, so the resonance part's trailing blank gives " : " here
    // and no blank gives ": ".
    EXPECT_EQ(Join(ResonancePart(1, "Pen 2", frAndQ, figures, AfterQ::Blank), capacitance),
              "2) [Pen 2] - Fr:1,234,567.00 Hz Q:45.67 : 2) [Pen 2] - Clf at 1,000.00 Hz = 2.35nF");
    // A script's line has no blank after the Q value.
    EXPECT_EQ(Join(ResonancePart(1, "Pen 2", frAndQ, figures, AfterQ::Nothing), capacitance),
              "2) [Pen 2] - Fr:1,234,567.00 Hz Q:45.67: 2) [Pen 2] - Clf at 1,000.00 Hz = 2.35nF");

    struct Case {
        std::int16_t flags;
        const char* resonance;
    };
    // The parts always come in the fixed order F1, F2, Fr, Zr, Q. 31 sets all five bits and lists
    // every figure, and no flag at all gives an empty part, without even the index and pen prefix.
    const Case cases[] = {
        {0, ""},
        {AnalysisOptionFlags::F1, "10) [Tx] - F1:101,000.00 Hz "},
        {AnalysisOptionFlags::F2 | AnalysisOptionFlags::Zr, "10) [Tx] - F2:99,000.00 Hz Zr:100.00 Ohms "},
        {31, "10) [Tx] - F1:101,000.00 Hz F2:99,000.00 Hz Fr:1,234,567.00 Hz Zr:100.00 Ohms Q:45.67 "},
        // Bits above the five mean nothing.
        {static_cast<std::int16_t>(0x40 | AnalysisOptionFlags::Q), "10) [Tx] - Q:45.67 "},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ResonancePart(9, "Tx", AnalysisOptionFlags(c.flags), figures, AfterQ::Blank), c.resonance)
            << c.flags;
    // Join adds its separator only when both parts are non-empty; an empty part yields the other
    // one unchanged.
    EXPECT_EQ(Join("", capacitance), capacitance);
    EXPECT_EQ(Join("R", ""), "R");
    EXPECT_EQ(Join("", ""), "");
}

TEST(AnalysisResultStoreTest, SlicesOf64CharactersJoinBackWhole)
{
    struct Case {
        int length;
        std::vector<int> slices;
    };
    // An empty line still gives one empty slice. The store keeps ten slices at most, so 700
    // characters give ten of 64, and Read returns only the first 640.
    const Case cases[] = {
        {0, {0}}, {64, {64}}, {65, {64, 1}}, {128, {64, 64}}, {150, {64, 64, 22}},
        {700, {64, 64, 64, 64, 64, 64, 64, 64, 64, 64}},
    };
    for (const Case& c : cases) {
        QString line;
        for (int i = 0; i < c.length; ++i)
            line += QChar('A' + i % 26);
        const QStringList slices = AnalysisResultStore::Slices(line);
        std::vector<int> lengths;
        for (const QString& slice : slices)
            lengths.push_back(static_cast<int>(slice.size()));
        EXPECT_EQ(lengths, c.slices) << c.length;

        chart::SciGraphModel chart;
        // What an earlier, longer line left behind is emptied first.
        AnalysisResultStore::Write(chart, QString(700, QChar('x')));
        AnalysisResultStore::Write(chart, line);
        EXPECT_EQ(AnalysisResultStore::Read(chart), line.left(640)) << c.length;
        // Write switches the working table to InfoTable, whichever table was working before.
        chart.setWorkingTable(ChartTable::MaskTable);
        AnalysisResultStore::Write(chart, line);
        EXPECT_EQ(chart.WorkingTable(), ChartTable::InfoTable);
        EXPECT_EQ(chart.TAText(0, 1), line) << "the table cell keeps the whole line";
        // The slices start at label 20, so every label from the one after the last slice up to 29
        // must be empty.
        for (int label = 20 + static_cast<int>(slices.size()); label <= 29; ++label)
            EXPECT_EQ(chart.SubsetLabels(label), "") << label;
    }
}

TEST(AnalysisResultStoreTest, TheInfoTableSetUpAndRemove)
{
    chart::SciGraphModel chart;
    // Write also sets up a one-row, two-column annotation table and shows it; Caption returns the
    // text of cell (0, 1).
    AnalysisResultStore::Write(chart, "1) [Pen 1] - Q:80.00 ");
    EXPECT_EQ(AnalysisResultStore::Caption(chart), "1) [Pen 1] - Q:80.00 ");
    EXPECT_EQ(chart.TARows(), 1);
    EXPECT_EQ(chart.TAColumns(), 2);
    EXPECT_EQ(chart.TATextSize(), 100);
    EXPECT_TRUE(chart.ShowTableAnnotation());
    EXPECT_EQ(chart.TALocation(), 4);
    EXPECT_EQ(chart.TABackColor(), 1);
    EXPECT_EQ(chart.TAJustification(0, 1), 1);
    EXPECT_EQ(chart.TABorder(), 2);
    EXPECT_FALSE(chart.TAHeaderColumn());

    // Remove puts the default text back into cell (0, 1) and empties the slices, so Read gives an
    // empty line while Caption shows that default.
    AnalysisResultStore::Remove(chart);
    EXPECT_EQ(chart.TAText(0, 1), "Produced by Morvane Instruments");
    EXPECT_EQ(AnalysisResultStore::Read(chart), "");
    EXPECT_EQ(AnalysisResultStore::Caption(chart), "Produced by Morvane Instruments");
}

}  // namespace
