// A pen through the clipboard: copy, cut and paste from the Edit menu, the
// line-data text, the checks made before anything is pasted, conversion
// between impedance and reactance documents, and when Paste is offered.
#include "TarnveilFixture.h"

#include "document/LineDataText.h"

#include "forms/Services.h"

#include <QLocale>

#include <algorithm>
#include <clocale>
#include <cmath>
#include <functional>
#include <string>

namespace {

using namespace PenSubsetGroup;

// What a pen holds in its four subsets, X and Y of every point.
struct PenContent {
    std::vector<float> values;
    QString legend;
    bool operator==(const PenContent&) const = default;
};

PenContent ContentOf(frmDocument* doc, int pen)
{
    PenContent content{{}, doc->sgGraph->SubsetLabels(pen)};
    for (int offset : {MainOffset, AltOffset, HalfPhaseOffset, FullPhaseOffset})
        for (int i = 0; i < Points; ++i) {
            content.values.push_back(doc->sgGraph->XData(pen + offset, i));
            content.values.push_back(doc->sgGraph->YData(pen + offset, i));
        }
    return content;
}

class ClipboardTest : public TarnveilFixture {
protected:
    forms::testing::ModalScript script;

    // A resonator's impedance sweep of `count` points in a pen.
    void FillPen(frmDocument* doc, int pen, int count)
    {
        doc->gCurrentPen = static_cast<std::int16_t>(pen);
        for (int i = 0; i < count; ++i) {
            const double f = 1000 * std::pow(1000.0, i / double(count));
            const double phase = 80 * std::sin(i / 37.0);
            doc->AddImpedancePoint(f, 50 + 1e4 / (1 + i) + i / 3.0, std::abs(phase), phase < 0 ? -1 : 1, i);
        }
    }
    // The current pen of the active document made `pen`, as its label does.
    void Select(int pen) { main->penSetActive(static_cast<std::int16_t>(pen)); }
    QStringList ClipboardLines() { return forms::clipboardText().split("\r\n"); }
    QString Seen(size_t i) { return i < script.seen().size() ? script.seen()[i].text : QString(); }
    void TearDown() override
    {
        forms::setClipboardSeam({});
        TarnveilFixture::TearDown();
    }
};

// ---- copy and paste ----

class RoundTripTest : public ClipboardTest, public ::testing::WithParamInterface<const char*> {
protected:
    void SetUp() override
    {
        ClipboardTest::SetUp();
        previous_ = std::setlocale(LC_ALL, nullptr);
        if (std::string(GetParam()) != "C") {
            if (!std::setlocale(LC_ALL, GetParam()))
                GTEST_SKIP() << GetParam() << " is not installed";
            QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        }
    }
    void TearDown() override
    {
        std::setlocale(LC_ALL, previous_.c_str());
        QLocale::setDefault(QLocale::c());
        ClipboardTest::TearDown();
    }
    std::string previous_;
};

// The source pen is index 2 with 400 points and its own legend, so the copy covers a full sweep.
// In the comma-decimal run it also shows that the clipboard text ignores the C and Qt locales set
// in SetUp.
TEST_P(RoundTripTest, CopiedPenPastesWholeIntoAnotherDocument)
{
    frmDocument* source = NewDocument(TestType::Impedance);
    FillPen(source, 2, 400);
    source->sgGraph->setSubsetLabels(2, "Transducer 1.5 kHz");
    Select(2);
    main->mnuEditCopy_Click();

    const QStringList lines = ClipboardLines();
    // The count is 402 because the text ends in CR LF, and splitting on CR LF leaves one empty
    // string after the last point.
    ASSERT_EQ(lines.size(), 402) << "a header, 400 points and the empty rest after the last CR LF";
    // The header holds three tab-separated fields: the frequency caption, the pen's legend and the
    // kind number 2 that an impedance document writes.
    EXPECT_EQ(lines[0], "Frequency - Hz\tTransducer 1.5 kHz\t2");
    // A data line holds the frequency and one value for each of the pen's other subsets, which
    // makes five fields.
    EXPECT_EQ(lines[1].split('\t').size(), 5);
    EXPECT_FALSE(lines[1].contains(',')) << "numbers keep their point whatever the locale";
    EXPECT_TRUE(lines[401].isEmpty());
    EXPECT_TRUE(main->mnuEditPaste->enabled());

    frmDocument* target = NewDocument(TestType::Impedance);
    // A new document's pen 6 holds no points, so the paste writes into it without asking first.
    Select(6);
    main->mnuEditPaste_Click();   // an empty pen: no question
    EXPECT_TRUE(script.seen().empty());
    PenContent expected = ContentOf(source, 2);
    EXPECT_EQ(ContentOf(target, 6), expected);
    // The legend is read back from subset 16, which is pen 6 plus ten, so the paste also labels
    // that second subset of the pen.
    EXPECT_EQ(target->sgGraph->SubsetLabels(16), "Transducer 1.5 kHz");
    EXPECT_TRUE(target->gbfModified);
}

// The names are chosen by index because googletest allows only letters, digits and underscores in
// test names, and "de_DE.UTF-8" contains a dot and a hyphen.
INSTANTIATE_TEST_SUITE_P(Locales, RoundTripTest, ::testing::Values("C", "de_DE.UTF-8"),
                         [](const auto& info) { return std::string(info.index == 0 ? "C" : "CommaDecimal"); });

TEST_F(ClipboardTest, HeaderCarriesNoLineBreakOrTabFromTheLegend)
{
    frmDocument* source = NewDocument(TestType::Impedance);
    FillPen(source, 0, 3);
    source->sgGraph->setSubsetLabels(0, "left\tright\r\nnext");
    Select(0);
    main->mnuEditCopy_Click();
    // Each tab, CR and LF in the legend becomes one space, so "\r\n" turns into two spaces and the
    // header keeps exactly three fields.
    EXPECT_EQ(ClipboardLines()[0], "Frequency - Hz\tleft right  next\t2");

    frmDocument* target = NewDocument(TestType::Impedance);
    // The paste lands in the target's current pen, pen 0 of a new document, which is empty, so no
    // question is asked.
    main->mnuEditPaste_Click();
    EXPECT_EQ(target->sgGraph->SubsetLabels(0), "left right  next");
    // Comparing the third point's frequency shows that data lines after the header still parse
    // even though the legend was cleaned.
    EXPECT_FLOAT_EQ(target->sgGraph->XData(0, 2), source->sgGraph->XData(0, 2));
}

TEST_F(ClipboardTest, ImpedanceAndReactanceConvertEachWay)
{
    frmDocument* impedance = NewDocument(TestType::Impedance);
    // A single point of 1000 Hz with magnitude 200 and phase 30, signed -1, gives an angle of -30
    // degrees.
    impedance->AddImpedancePoint(1000, 200, 30, -1, 0);
    main->mnuEditCopy_Click();

    frmDocument* reactance = NewDocument(TestType::Reactance);
    main->mnuEditPaste_Click();
    chart::SciGraph& x = *reactance->sgGraph;
    // The signed phase is converted to radians here, so t is about -0.5236.
    const double t = -30 * M_PI / 180;
    // The expected values are X = 200·sin(-30°) = -100 and R = 200·cos(-30°) ≈ 173.2. Dividing by
    // |Z|² = 40000 gives B = 100/40000 = 0.0025 and G ≈ 0.00433.
    EXPECT_NEAR(x.YData(0, 0), 200 * std::sin(t), 1e-3);        // reactance
    EXPECT_NEAR(x.YData(30, 0), 200 * std::cos(t), 1e-3);       // resistance
    EXPECT_NEAR(x.YData(10, 0), -200 * std::sin(t) / 40000, 1e-7);  // susceptance
    EXPECT_NEAR(x.YData(20, 0), 200 * std::cos(t) / 40000, 1e-7);   // conductance
    // The frequency is also stored as the X value of subset 20, not only of the main subset.
    EXPECT_FLOAT_EQ(x.XData(20, 0), 1000);

    // The reactance document is now the active one, so this copies its pen and pastes it into a
    // new impedance document.
    main->mnuEditCopy_Click();
    frmDocument* back = NewDocument(TestType::Impedance);
    main->mnuEditPaste_Click();
    // The round trip gives back magnitude 200, 1/200 = 0.005 in subset 10, the signed phase -30 in
    // subset 30 and 30 in subset 20.
    EXPECT_NEAR(back->sgGraph->YData(0, 0), 200, 1e-3);
    EXPECT_NEAR(back->sgGraph->YData(10, 0), 0.005, 1e-7);
    EXPECT_NEAR(back->sgGraph->YData(30, 0), -30, 1e-3);
    EXPECT_NEAR(back->sgGraph->YData(20, 0), 30, 1e-3);
}

// A converted paste enters its points as a sweep does, so a pen the user hid
// is shown again; data of the document's own kind is stored as it stands and
// leaves the pen hidden.
TEST_F(ClipboardTest, ConvertedPasteShowsAHiddenPen)
{
    struct Case {
        const char* name;
        std::int16_t source;
        std::int16_t target;
        bool shown;
    };
    const Case cases[] = {
        {"impedance into reactance", TestType::Impedance, TestType::Reactance, true},
        {"reactance into impedance", TestType::Reactance, TestType::Impedance, true},
        {"impedance into impedance", TestType::Impedance, TestType::Impedance, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        frmDocument* source = NewDocument(c.source);
        source->AddImpedancePoint(1000, 200, 30, -1, 0);   // converted to X, R, G, B in a reactance document
        Select(0);
        main->mnuEditCopy_Click();

        frmDocument* target = NewDocument(c.target);
        Select(4);
        // Clicking the pen bar's View button hides the selected pen 4 before anything is pasted,
        // and the assert on the next line checks that it is hidden (display value 1).
        main->tbPenBar->click(frmMain::PenBarView);
        ASSERT_EQ(target->GetPenDisplay(4), 1);
        main->mnuEditPaste_Click();
        // Pen 4 of a new document is empty, so no overwrite question is expected in any case.
        EXPECT_TRUE(script.seen().empty());
        EXPECT_NE(target->sgGraph->YData(4, 0), NoDataValue) << "the point was pasted";
        EXPECT_EQ(target->GetPenDisplay(4), c.shown ? 0 : 1);
        EXPECT_EQ(main->tbPenBar->button(frmMain::PenBarView).value(), c.shown ? 0 : 1);
        const std::vector<int> drawn = target->DrawnSubsets();
        // The pen counts as drawn when either of its subsets, 4 or 14, is among the drawn subsets.
        const bool drawnNow = std::find(drawn.begin(), drawn.end(), 4) != drawn.end() ||
                              std::find(drawn.begin(), drawn.end(), 14) != drawn.end();
        EXPECT_EQ(drawnNow, c.shown);
    }
}

TEST_F(ClipboardTest, PenWithoutPointsCopiesItsHeaderAndPastesAsAnEmptyPen)
{
    frmDocument* target = NewDocument(TestType::Impedance);
    // Pen 4 is filled first, so pasting a header with no data lines must ask before overwriting
    // the pen, and it then empties the pen.
    FillPen(target, 4, 10);
    forms::setClipboardText("Frequency - Hz\tPen  1\t2\r\n");
    Select(4);
    // Answer 1 lets the paste go ahead, which the empty first point and the new legend checked
    // below confirm.
    script.button(1);   // "Paste over this pen?"
    main->mnuEditPaste_Click();
    EXPECT_EQ(Seen(0), "Paste over this pen?");
    EXPECT_FLOAT_EQ(target->sgGraph->YData(4, 0), NoDataValue);
    // The pasted legend appears on subset 14, the pen's second subset, as well as on subset 4.
    EXPECT_EQ(target->sgGraph->SubsetLabels(14), "Pen  1");
    EXPECT_TRUE(target->gbfModified);
}

struct PasteFailure {
    const char* name;
    // The text is built by a function, so the large inputs, such as 1025 lines or ten megabytes,
    // are made only when their case runs.
    std::function<QString()> text;
    std::int16_t targetKind;
    const char* message;
};

class PasteFailureTest : public ClipboardTest, public ::testing::WithParamInterface<PasteFailure> {};

QString Lines(const QString& header, int count, const QString& line)
{
    QString text = header + "\r\n";
    for (int i = 0; i < count; ++i)
        text += line + "\r\n";
    return text;
}

TEST_P(PasteFailureTest, NothingChangesAndTheMessageSaysWhy)
{
    const PasteFailure& c = GetParam();
    frmDocument* doc = NewDocument(c.targetKind);
    // One point in pen 0 makes the paste ask "Paste over this pen?" first. The first queued answer
    // accepts that question and the second closes the error message.
    doc->AddImpedancePoint(500, 80, 10, 1, 0);
    // The modified flag is cleared after the setup point, so the final check shows that the failed
    // paste set nothing.
    doc->gbfModified = false;
    const PenContent before = ContentOf(doc, 0);
    forms::setClipboardText(c.text());
    script.button(1);   // "Paste over this pen?"
    script.button(1);
    main->mnuEditPaste_Click();
    // Exactly two messages are expected: the overwrite question, then the error with title "Paste
    // error".
    ASSERT_EQ(script.seen().size(), 2u);
    EXPECT_EQ(script.seen()[1].text, c.message);
    EXPECT_EQ(script.seen()[1].title, "Paste error");
    EXPECT_EQ(ContentOf(doc, 0), before);
    EXPECT_FALSE(doc->gbfModified);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, PasteFailureTest,
    ::testing::Values(
        PasteFailure{"ShortLine",
                     [] { return Lines("Frequency - Hz\tP\t2", 1, "1000\t200\t0.005\t-30") ; },
                     TestType::Impedance, "Line 2 of the pasted data is incomplete."},
        PasteFailure{"ShortLineAfterGoodOnes",
                     [] { return Lines("Frequency - Hz\tP\t2", 3, "1000\t200\t0.005\t-30\t30") + "7\t8\r\n"; },
                     TestType::Impedance, "Line 5 of the pasted data is incomplete."},
        PasteFailure{"MissingPhaseWhenConverting",
                     [] { return Lines("Frequency - Hz\tP\t2", 2, "1000\t200\t0.005\t65536\t-65536"); },
                     TestType::Reactance, "Cannot convert without phase data"},
        PasteFailure{"MoreThan1024Lines",
                     [] { return Lines("Frequency - Hz\tP\t2", 1025, "1000\t200\t0.005\t-30\t30"); },
                     TestType::Impedance, "The pen data holds more than 1024 points."},
        PasteFailure{"KindNotANumber", [] { return Lines("Frequency - Hz\tP\tx", 1, "1\t2\t3\t4\t5"); },
                     TestType::Impedance, "The clipboard holds no pen data."},
        PasteFailure{"AmplitudeIntoImpedance", [] { return Lines("Frequency - Hz\tP\t1", 1, "1\t2\t3\t4\t5"); },
                     TestType::Impedance, "The pen data on the clipboard is of another kind of graph."},
        PasteFailure{"NumberOutOfRange", [] { return Lines("Frequency - Hz\tP\t2", 1, "1e39\t2\t3\t4\t5"); },
                     TestType::Impedance, "Line 2 of the pasted data holds a number out of range."},
        PasteFailure{"TenMegabytes",
                     [] { return "Frequency - Hz\tP\t2\r\n" + QString(10 * 1024 * 1024, QChar('7')); },
                     TestType::Impedance,
                     "The clipboard holds too much text to be the data of a pen."}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ClipboardTest, LockedPenRefusesThePaste)
{
    frmDocument* doc = NewDocument(TestType::Impedance);
    // Pen 3 is locked but holds no points, so the lock message is the only one shown and no
    // overwrite question comes before it.
    doc->UpdatePenLock(3, true);
    doc->gbfModified = false;
    forms::setClipboardText(Lines("Frequency - Hz\tP\t2", 1, "1000\t200\t0.005\t-30\t30"));
    Select(3);
    script.button(1);
    main->mnuEditPaste_Click();
    EXPECT_EQ(Seen(0), "Unlock pen before paste");
    EXPECT_EQ(script.seen()[0].title, "Data Paste");
    // X of an unfilled point stays 0, which shows that nothing was pasted.
    EXPECT_FLOAT_EQ(doc->sgGraph->XData(3, 0), 0);
    EXPECT_FALSE(doc->gbfModified);
}

TEST_F(ClipboardTest, WholeDocumentAsRowsAndAsColumns)
{
    frmDocument* doc = NewDocument(TestType::Impedance);
    doc->AddImpedancePoint(1000, 200, 30, 1, 0);
    doc->sgGraph->setMainTitle("T");

    // The row export writes the title, then one line per pen made of its legend and all of its
    // points' values, then a final CR LF. That makes 12 parts for the ten pens.
    const QStringList rows = doc->ExportToStringRows().split("\r\n");
    ASSERT_EQ(rows.size(), 12);
    EXPECT_EQ(rows[0], "T");
    const QStringList pen1 = rows[1].split('\t');
    ASSERT_EQ(pen1.size(), 1 + Points);
    // The pen has only one point, so the second value is the -65536 that the row export writes for
    // a point without data.
    EXPECT_EQ(pen1.mid(0, 3), (QStringList{"Pen  1", "200", "-65536"}));
    EXPECT_TRUE(rows[11].isEmpty());

    const QStringList columns = doc->ExportToStringColumns().split("\r\n");
    // The column export writes only points that have a frequency. With one point, the text is the
    // title, the legend line, that point and the empty string after the last CR LF.
    ASSERT_EQ(columns.size(), 4) << "title, legends, the one point with a frequency, and the end";
    const QStringList legends = columns[1].split('\t');
    // There is one field for the frequency caption, one per subset, and an empty field after the
    // last tab.
    ASSERT_EQ(legends.size(), 2 + Subsets);
    EXPECT_EQ(legends.mid(0, 3), (QStringList{"Frequency - Hz", "Pen  1", "Pen  2"}));
    EXPECT_TRUE(legends.last().isEmpty()) << "every legend is followed by a TAB";
    const QStringList point = columns[2].split('\t');
    ASSERT_EQ(point.size(), 2 + Subsets);
    EXPECT_EQ(point.mid(0, 2), (QStringList{"1000", "200"}));
    // Field 1 + s holds subset s, so fields 11, 21 and 31 are subsets 10, 20 and 30.
    EXPECT_EQ(point[11], "0.005");
    EXPECT_EQ(point[21], "-30");
    EXPECT_EQ(point[31], "30");
}

// ---- cut ----

TEST_F(ClipboardTest, CutCopiesThenErasesThePen)
{
    frmDocument* doc = NewDocument(TestType::Impedance);
    FillPen(doc, 2, 20);
    doc->sgGraph->setSubsetLabels(2, "before cut");
    const PenContent content = ContentOf(doc, 2);
    Select(2);
    // Answer 1 accepts the "Delete pen 3" question. The pen index 2 is shown one-based in that
    // question.
    script.button(1);
    main->mnuEditCut_Click();
    EXPECT_EQ(Seen(0), "Delete pen 3");
    EXPECT_EQ(script.seen()[0].title, "Data Cut");
    EXPECT_FLOAT_EQ(doc->sgGraph->YData(2, 0), NoDataValue);
    // Erasing the pen also sets its legend back to the default "Pen  3".
    EXPECT_EQ(doc->sgGraph->SubsetLabels(2), "Pen  3");
    // 22 lines are the header, 20 points and the empty string after the last CR LF, so the cut
    // copied before it erased.
    EXPECT_EQ(ClipboardLines().size(), 22);

    frmDocument* other = NewDocument(TestType::Impedance);
    Select(2);
    main->mnuEditPaste_Click();
    EXPECT_EQ(ContentOf(other, 2), content);
}

struct CutRefusal {
    const char* name;
    bool locked;
    bool failingClipboard;
    // Answers are queued in order for the modal messages the cut shows. Messages lists the texts
    // expected, in the order they are shown.
    std::vector<int> answers;
    std::vector<QString> messages;
};

class CutRefusalTest : public ClipboardTest, public ::testing::WithParamInterface<CutRefusal> {};

TEST_P(CutRefusalTest, PenAndClipboardStayAsTheyWere)
{
    const CutRefusal& c = GetParam();
    frmDocument* doc = NewDocument(TestType::Impedance);
    FillPen(doc, 1, 20);
    if (c.locked)
        doc->UpdatePenLock(1, true);
    const PenContent before = ContentOf(doc, 1);
    // The clipboard is filled before the cut so the test can check that a refused cut leaves this
    // text in place.
    forms::setClipboardText("what the user copied");
    if (c.failingClipboard)
        forms::setClipboardSeam({[] { return QString("what the user copied"); }, [](const QString&) {}});
    for (int answer : c.answers)
        script.button(answer);
    Select(1);
    main->mnuEditCut_Click();
    // The seam is removed before the clipboard is read, so the check below reads the real
    // clipboard text.
    forms::setClipboardSeam({});
    std::vector<QString> seen;
    for (const auto& request : script.seen())
        seen.push_back(request.text);
    EXPECT_EQ(seen, c.messages);
    EXPECT_EQ(ContentOf(doc, 1), before);
    EXPECT_EQ(forms::clipboardText(), "what the user copied");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CutRefusalTest,
    ::testing::Values(CutRefusal{"Cancelled", false, false, {2}, {"Delete pen 2"}},
                      CutRefusal{"LockedPen", true, false, {1}, {"Pen locked!"}},
                      CutRefusal{"FailingClipboard", false, true, {1, 1},
                                 {"Delete pen 2", "The pen could not be copied to the clipboard."}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ClipboardTest, CutOnAnEmptyPenResetsItsName)
{
    // Pen 5 has a typed legend but no points, so the cut asks nothing and only resets the legend
    // on subsets 5 and 15.
    frmDocument* doc = NewDocument(TestType::Amplitude);
    doc->sgGraph->setSubsetLabels(5, "typed");
    Select(5);
    main->mnuEditCut_Click();
    EXPECT_TRUE(script.seen().empty());
    EXPECT_EQ(doc->sgGraph->SubsetLabels(5), "Pen  6");
    EXPECT_EQ(doc->sgGraph->SubsetLabels(15), "Pen  6");
}

// ---- when Paste is offered ----

struct SniffCase {
    const char* name;
    const char* text;
    std::int16_t documentKind;
    bool pasteable;
};

class SniffTest : public ClipboardTest, public ::testing::WithParamInterface<SniffCase> {};

TEST_P(SniffTest, PasteIsOfferedOnlyForDataTheDocumentCanTake)
{
    const SniffCase& c = GetParam();
    frmDocument* doc = NewDocument(c.documentKind);
    forms::setClipboardText(c.text);
    // The four checks below show that sniffing the clipboard updates the menu entry, the tool bar
    // button and the graph's own menu together.
    EXPECT_EQ(doc->SniffClipboardData(), c.pasteable);
    EXPECT_EQ(main->mnuEditPaste->enabled(), c.pasteable);
    EXPECT_EQ(main->tbToolBar->button(frmMain::ToolBarPaste).enabled(), c.pasteable);
    EXPECT_EQ(doc->sgGraph->CustomMenu(GraphMenuItem::Paste, 0),
              c.pasteable ? ChartCode::MenuShown : ChartCode::MenuGreyed);
}

// The kind field may have spaces around it. Kinds 2 and 3 can go into either an impedance or a
// reactance document, and kind 1 only into an amplitude document. A match also needs a line end, a
// non-empty first field, at least three fields and a numeric kind.
INSTANTIATE_TEST_SUITE_P(
    Texts, SniffTest,
    ::testing::Values(SniffCase{"ImpedanceIntoImpedance", "F\tP\t2\r\n", TestType::Impedance, true},
                      SniffCase{"ImpedanceIntoReactance", "F\tP\t2\r\n", TestType::Reactance, true},
                      SniffCase{"ReactanceIntoImpedance", " F\tP\t3 \r\n", TestType::Impedance, true},
                      SniffCase{"ImpedanceIntoAmplitude", "F\tP\t2\r\n", TestType::Amplitude, false},
                      SniffCase{"AmplitudeIntoAmplitude", "F\tP\t1\r\n", TestType::Amplitude, true},
                      SniffCase{"AmplitudeIntoReactance", "F\tP\t1\r\n", TestType::Reactance, false},
                      SniffCase{"NoLineEnd", "F\tP\t2", TestType::Impedance, false},
                      SniffCase{"EmptyFirstField", "\tP\t2\r\n", TestType::Impedance, false},
                      SniffCase{"OneTab", "F\t2\r\n", TestType::Impedance, false},
                      SniffCase{"KindNotANumber", "F\tP\ttwo\r\n", TestType::Impedance, false},
                      SniffCase{"PlainText", "hello", TestType::Impedance, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ClipboardTest, OverlongClipboardTextIsNotOffered)
{
    frmDocument* doc = NewDocument(TestType::Impedance);
    // The header plus MaxTextLength digits is longer than the limit, so the text is refused on its
    // length alone, even though its header would be accepted.
    forms::setClipboardText("F\tP\t2\r\n" + QString(LineDataText::MaxTextLength, QChar('1')));
    EXPECT_FALSE(doc->SniffClipboardData());
}

TEST_F(ClipboardTest, PasteIsOfferedAgainWhenADocumentIsActivated)
{
    frmDocument* first = NewDocument(TestType::Impedance);
    frmDocument* second = NewDocument(TestType::Amplitude);
    forms::setClipboardText("F\tP\t2\r\n");
    // Activating a document checks the clipboard again: kind 2 fits the impedance document but not
    // the amplitude one.
    main->activate(first);
    EXPECT_TRUE(main->mnuEditPaste->enabled());
    main->activate(second);
    EXPECT_FALSE(main->mnuEditPaste->enabled());
}

}  // namespace
