// The script's requests as the instrument sends them: what each one does and
// the exact answer written back on each path (acknowledgement, abort, nothing).
#include "InstrumentTestSupport.h"

#include "instrument/script/ScriptFileNames.h"

#include "document/DocumentTypes.h"
#include "document/frmPrintDialog.h"
#include "document/maskline.h"
#include "views/AnalysisResultStore.h"
#include "ferrow/FerrowClient.h"
#include "views/frmGvsB.h"
#include "forms/MessageBox.h"
#include "forms/testing/ModalScript.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QRegularExpression>

#include <functional>
#include <optional>

namespace {

// The link as the instrument sees it: every write and every purge of the
// receive queue, in order.
class TranscriptLink : public FakeInstrumentLink {
public:
    // Text the instrument was sent, minus pin-setting writes, with "<purge>" for each purge of the
    // receive queue. The tests compare it whole against kAck, kAbort and kPurgedAbort, so any
    // extra write changes the result.
    std::string transcript;

    bool WriteString(const std::string& text) override
    {
        // rfind with position 0 is a prefix test: only writes that begin with "setpin" stay out of
        // the transcript. Pin traffic therefore never appears in an expected answer.
        if (text.rfind("setpin", 0) != 0)
            transcript += text;
        // Every write, recorded or not, still reaches the fake link, so the fixture sees the same
        // traffic it would without the transcript.
        return FakeInstrumentLink::WriteString(text);
    }
    void ReadPurge() override
    {
        transcript += "<purge>";
        // Clearing incoming before the base purge drops records that arrived in the same read but
        // were not yet handled. AbortDropsTheRecordsReceivedAfterIt checks this: a new-graph
        // request read together with a cancelled prompt makes no document.
        incoming.clear();
        FakeInstrumentLink::ReadPurge();
    }
};

// The answers as they appear in the transcript. An acknowledgement is one space. An abort is
// space, 'y', carriage return. A prompt-driven abort is framed by a purge before and after it.
constexpr const char* kAck = " ";
constexpr const char* kAbort = " y\r";
constexpr const char* kPurgedAbort = "<purge> y\r<purge>";

class ScriptRequestTest : public InstrumentFixture {
protected:
    // The fixture builds its link through this, so SetUp can treat the instrument as a
    // TranscriptLink.
    std::unique_ptr<FakeInstrumentLink> MakeLink() override { return std::make_unique<TranscriptLink>(); }

    void SetUp() override
    {
        InstrumentFixture::SetUp();
        // The static_cast holds because MakeLink above returns a TranscriptLink, which the fixture
        // keeps as instrument.
        link = static_cast<TranscriptLink*>(instrument);
        // The device is opened before any case, and the serial number and the no-stamp flag are
        // fixed so file names are predictable. The transcript is cleared last so traffic from
        // opening is not counted in any answer.
        ASSERT_TRUE(main->Device().Open());
        DeviceModule::state().strSerialNumber = QStringLiteral("A1234");
        DeviceModule::state().bfExportNoStamp = true;
        link->transcript.clear();
    }

    // Reads the configured folder from the "Paths" section of the settings; gives an empty string
    // when the key is unset.
    QString Folder(const char* key) const
    {
        return QString::fromStdString(AppSettings().get("Paths", key, ""));
    }
    int DocumentCount() const { return static_cast<int>(MainModule::gcolDocuments->Count()); }
    // The masks of the active document on, with an upper mask of 80 from 500 Hz to 5 kHz.
    static void MasksOn(frmDocument* doc)
    {
        chart::SciGraph& chart = *doc->sgGraph;
        chart.setXAxisScaleControl(1);
        chart.setWorkingAxis(0);
        chart.setYAxisScaleControl(1);
        for (int k = 0; k < maskline::MaskPoints; ++k) {
            for (int subset : {maskline::UpperMask, maskline::LowerMask}) {
                chart.setXData(subset, k, 0);
                chart.setYData(subset, k, NoDataValue);
            }
        }
        chart.setXData(maskline::UpperMask, 0, 500);
        chart.setYData(maskline::UpperMask, 0, 80);
        chart.setXData(maskline::UpperMask, 1, 5000);
        chart.setYData(maskline::UpperMask, 1, 80);
        // Switching to the mask table and naming it "MASK" comes after the data, as the last step
        // of turning the masks on.
        chart.setWorkingTable(ChartTable::MaskTable);
        chart.setTAText(0, 0, QStringLiteral("MASK"));
    }
    // Writes the given points to one pen from index 0 in order. Points past the list keep whatever
    // they held before.
    static void PenPoints(frmDocument* doc, int pen, std::initializer_list<std::pair<float, float>> points)
    {
        int k = 0;
        for (const auto& [x, y] : points) {
            doc->sgGraph->setXData(pen, k, x);
            doc->sgGraph->setYData(pen, k++, y);
        }
    }

    // Set once in SetUp. It points at the fixture's own link, which the fixture owns, so it is
    // never deleted here.
    TranscriptLink* link = nullptr;
};

// One request on one path: how the program stands before, the record, the
// modal answers, and what the instrument must receive.
struct RequestCase {
    const char* name;
    // A kind of -1 skips NewDocument, leaving no document after the close-all at the start of each
    // case.
    std::int16_t document;   // kind of the active document; -1 none
    std::string record;
    // Queues the answers the modal dialogs of this case will get. It runs before the record is
    // received, so the dialogs find their answers already waiting.
    std::function<void(forms::testing::ModalScript&)> modals;
    // The whole transcript expected after the record, compared exactly; an empty string means the
    // request gets no answer at all.
    std::string answer;
    std::vector<QString> messages;   // texts of the modals shown, in order (each the start of the text)
    // Runs on the new document before the record arrives; it is ignored when document is -1.
    std::function<void(frmDocument*)> prepare = {};
};

// Presses button 1 and returns the same script so presses chain: Ok(Ok(s)) queues two presses for
// two dialogs in a row.
forms::testing::ModalScript& Ok(forms::testing::ModalScript& s)
{
    return s.button(1);
}

TEST_F(ScriptRequestTest, EachRequestIsAnsweredExactlyAsTheInstrumentWaitsForIt)
{
    const auto none = [](forms::testing::ModalScript&) {};
    const auto ok = [](forms::testing::ModalScript& s) { Ok(s); };
    // Pen 2 reaches 50 and 60, under the upper mask of 80 between 500 Hz and 5 kHz. In outside,
    // the point at 2000 Hz reaches 90 and crosses it.
    const auto within = [](frmDocument* doc) {
        MasksOn(doc);
        PenPoints(doc, 2, {{1000, 50}, {2000, 60}});
    };
    const auto outside = [](frmDocument* doc) {
        MasksOn(doc);
        PenPoints(doc, 2, {{1000, 50}, {2000, 90}});
    };
    // Failed loads answer with an abort before the acknowledgement. Mask tests, titles, pen
    // changes, script state, status text, step done and the loop view answer nothing unless they
    // abort. A mask-test record shows the pen one higher than sent: 2 gives "Pen 3" and "A" gives
    // "Pen 11".
    const RequestCase cases[] = {
        {"new graph", -1, TextRecord('U', 1, "Filter response"), none, kAck, {}},
        {"new graph of an unsupported kind", -1, TextRecord('U', 3, "x"), ok, kAck,
         {"Graph type currently unsupported"}},
        {"new graph whose kind is no number", -1, TextRecord('U', 0, "x").replace(2, 1, "?"), none, kAck, {}},
        {"save without a document", -1, TextRecord('b', 0, "run4"), none, kAck, {}},
        {"save with no name given or typed", TestType::Amplitude, TextRecord('b', 0, ""),
         [](forms::testing::ModalScript& s) { s.text("").button(1); }, kAck,
         {"", "No file name provided"}},
        {"save under a name that leaves the folder", TestType::Amplitude, TextRecord('b', 0, "../run4"), ok, kAck,
         {"The file name \"../run4\" is not allowed"}},
        {"load of a text file", -1, TextRecord('g', 0, "notes.txt"), ok, std::string(kAbort) + kAck,
         {"Missing or invalid file!"}},
        {"load with no name", -1, TextRecord('g', 0, ""), [](forms::testing::ModalScript& s) { Ok(Ok(s)); },
         std::string(kAbort) + kAbort + kAck, {"No file name!", "Missing or invalid file!"}},
        {"load from outside the folder", -1, TextRecord('g', 0, "../old.gzd"), ok, std::string(kAbort) + kAck,
         {"Missing or invalid file!"}},
        {"load of a missing plot file", -1, TextRecord('g', 0, "gone.gzd"), [](forms::testing::ModalScript& s) {
             // A missing plot file shows two messages but adds one abort. An empty name aborts
             // once for each of its two messages, which is why that case expects two aborts.
             Ok(Ok(s));
         }, std::string(kAbort) + kAck, {"File not found ", "Missing or invalid file!"}},
        {"close without a document", -1, Record('j', 0), none, kAck, {}},
        {"close", TestType::Impedance, Record('j', 0), none, kAck, {}},
        {"image without a document", -1, TextRecord('i', 0, "plot"), none, kAck, {}},
        {"image of an unknown format with no name typed", TestType::Impedance, TextRecord('i', 7, ""),
         [](forms::testing::ModalScript& s) { Ok(s.text("")); }, kAck, {"", "No file name provided"}},
        {"text export without a document", -1, TextRecord('o', 0, "run"), none, kAck, {}},
        {"text export under a name with a separator", TestType::Impedance, TextRecord('o', 0, "a/b"), ok, kAck,
         {"The file name \"a/b\" is not allowed"}},
        {"print without a document", -1, Record('n', 1), none, kAck, {}},
        {"prompt answered OK", -1, TextRecord('f', 0, "Connect the DUT"), [](forms::testing::ModalScript& s) {
             s.button(forms::MsgResult::OK);
         }, kAck, {"Connect the DUT"}},
        {"prompt cancelled", -1, TextRecord('f', 0, "Connect the DUT"), [](forms::testing::ModalScript& s) {
             // A cancelled prompt does not acknowledge; the abort is wrapped in purges, so any
             // records queued behind it are dropped.
             s.button(forms::MsgResult::Cancel);
         }, kPurgedAbort, {"Connect the DUT"}},
        {"No aborts, answered Yes", -1, TextRecord('p', 1, "Go on?"), [](forms::testing::ModalScript& s) {
             s.button(forms::MsgResult::Yes);
         }, kAck, {"Go on?"}},
        {"No aborts, answered No", -1, TextRecord('p', 1, "Go on?"), [](forms::testing::ModalScript& s) {
             // With the second field 1, only a No aborts. With 0, in the next case, a Yes aborts
             // instead.
             s.button(forms::MsgResult::No);
         }, kPurgedAbort, {"Go on?"}},
        {"Yes aborts, answered Yes", -1, TextRecord('p', 0, "Stop?"), [](forms::testing::ModalScript& s) {
             s.button(forms::MsgResult::Yes);
         }, kPurgedAbort, {"Stop?"}},
        {"mask test without a document", -1, Record('q', 2, 1, 1, 1), none, "", {}},
        {"mask test with the masks off", TestType::Impedance, Record('q', 2, 1, 1, 1), ok, "",
         {"No mask data available"}},
        {"mask test of pen 11", TestType::Impedance, Record('q', "A", 1, 1, 1), ok, "",
         {"Pen 11 is not a pen of the graph"}, within},
        {"pass reported, abort on pass", TestType::Impedance, Record('q', 2, 1, 0, 2), ok, kPurgedAbort,
         {"Pen 3 is within mask"}, within},
        {"pass, abort on failure", TestType::Impedance, Record('q', 2, 0, 0, 1), none, "", {}, within},
        {"failure not reported, abort on failure", TestType::Impedance, Record('q', 2, 0, 0, 1), none, kPurgedAbort,
         {}, outside},
        {"failure, never abort", TestType::Impedance, Record('q', 2, 0, 1, 0), ok, "", {"Pen 3 is not within mask"},
         outside},
        {"title", TestType::Impedance, TextRecord('Z', 0, "x").replace(2, 1, "A"), none, "", {}},
        {"set pen", TestType::Impedance, Record('a', 4), none, "", {}},
        {"script state", -1, Record('k', 1), none, "", {}},
        {"status text", -1, TextRecord('r', 0, "Running"), none, "", {}},
        {"test step done", TestType::Impedance, Record('Y', 0), none, "", {}},
        {"loop view", TestType::Amplitude, Record('u', 1), none, "", {}},
    };
    for (const RequestCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from no documents, so one case's document or loop window cannot change
        // the next case's answer.
        main->mnuWindowCloseAll_Click();
        if (c.document >= 0) {
            frmDocument* doc = NewDocument(c.document);
            if (c.prepare)
                c.prepare(doc);
        }
        // Cleared after the document is made, so only the answer to the case's own record is
        // compared.
        link->transcript.clear();
        {
            // The script lives only inside this block, so answers a case leaves unused do not
            // reach the next case.
            forms::testing::ModalScript script;
            c.modals(script);
            Receive(c.record);
            EXPECT_EQ(link->transcript, c.answer);
            // The count is asserted before indexing, so a missing dialog stops the case instead of
            // reading past the end of seen().
            ASSERT_EQ(script.seen().size(), c.messages.size());
            for (std::size_t i = 0; i < c.messages.size(); ++i)
                EXPECT_TRUE(script.seen()[i].text.startsWith(c.messages[i])) << script.seen()[i].text.toStdString();
        }
    }
}

TEST_F(ScriptRequestTest, NewGraphMakesTheDocumentTitledByTheScript)
{
    // A new-graph record of kind 1 makes an impedance document titled by its text.
    Receive(TextRecord('U', 1, "Filter response"));
    frmDocument* doc = main->ActiveDocument();
    ASSERT_NE(doc, nullptr);
    EXPECT_EQ(doc->pgiTestType, TestType::Impedance);
    EXPECT_EQ(doc->sgGraph->MainTitle(), "Filter response");

    // The third character of a title record picks the pen. "B" labels the current pen and "7"
    // labels pen 7, and each label is also written to the pen ten above (17 for 7).
    Receive(TextRecord('Z', 0, "Sample 2").replace(2, 1, "B") + TextRecord('Z', 0, "Seven").replace(2, 1, "7"));
    const int pen = doc->gCurrentPen;
    EXPECT_EQ(doc->sgGraph->SubsetLabels(pen), "Sample 2");
    EXPECT_EQ(doc->sgGraph->SubsetLabels(pen + 10), "Sample 2");
    EXPECT_EQ(doc->sgGraph->SubsetLabels(7), "Seven");
    EXPECT_EQ(doc->sgGraph->SubsetLabels(17), "Seven");

    Receive(Record('a', 4));
    EXPECT_EQ(doc->gCurrentPen, 4);
    Receive(Record('a', "A"));
    // "A" would be pen 10, which does not exist, so the pen stays at 4.
    EXPECT_EQ(doc->gCurrentPen, 4);   // there is no pen 10
}

TEST_F(ScriptRequestTest, SaveWritesThePlotFileStampedWithTheInstrument)
{
    DeviceModule::state().bfExportNoStamp = false;
    // With the stamp on, the serial number becomes part of the file name; the "/" here would lead
    // out of the plot folder.
    DeviceModule::state().strSerialNumber = QStringLiteral("A;12/34");
    NewDocument(TestType::Amplitude);
    // A serial number with a separator would put the file elsewhere: refused.
    forms::testing::ModalScript script;
    // Answers the refusal message, which still ends with an acknowledgement and writes no file.
    script.button(1);
    Receive(TextRecord('b', 0, "run4"));
    EXPECT_EQ(link->transcript, kAck);
    EXPECT_TRUE(QDir(Folder("PlotFiles")).entryList(QDir::Files).isEmpty());

    DeviceModule::state().strSerialNumber = QStringLiteral("A;1234");
    link->transcript.clear();
    Receive(TextRecord('b', 0, "run4"));
    EXPECT_EQ(link->transcript, kAck);
    const QStringList files = QDir(Folder("PlotFiles")).entryList(QDir::Files);
    ASSERT_EQ(files.size(), 1);
    // The ';' of the serial number becomes '_'. The stamp adds the date as 8 digits and the time
    // as 6 between the name and the serial, and an amplitude plot takes .gad.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^run4_\\d{8}_\\d{6}_A_1234\\.gad$")).match(files[0]).hasMatch())
        << files[0].toStdString();
    const QString saved = QDir(Folder("PlotFiles")).filePath(files[0]);
    // A successful save records the full path in the first MRU slot and in the document caption.
    EXPECT_EQ(main->mnuFileMRU[1]->caption(), saved);
    EXPECT_EQ(main->ActiveDocument()->caption(), saved);

    // Loaded back through the script, in any letter case of the extension.
    QFile::rename(saved, Folder("PlotFiles") + "/old.GAD");
    link->transcript.clear();
    Receive(TextRecord('g', 0, "old.GAD"));
    EXPECT_EQ(link->transcript, kAck);
    // Loading the renamed file opens a second document: the saved one still carries the old path,
    // and the extension is matched in any letter case.
    EXPECT_EQ(DocumentCount(), 2);
}

// A plot saved by the script keeps its full name in the document, so that a
// later load request of the same file finds it open and asks to reload it.
TEST_F(ScriptRequestTest, SavedPlotIsFoundOpenByALaterLoad)
{
    struct Case {
        const char* name;
        std::int16_t kind;
        std::string saveAs;
        QString file;
    };
    const Case cases[] = {
        {"amplitude", TestType::Amplitude, "run4", "run4.gad"},
        {"impedance", TestType::Impedance, "sweep1", "sweep1.gzd"},
        {"reactance", TestType::Reactance, "loop", "loop.gxd"},
        {"a name with a dot, cut there by the save", TestType::Impedance, "run.1", "run.gzd"},
    };
    // With the script marked running, a reload sends no sweep extents, so the transcript holds
    // only the two acknowledgements.
    Receive(Record('k', 1));   // the script runs: a reloaded document sends no sweep extents
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        main->mnuWindowCloseAll_Click();
        frmDocument* doc = NewDocument(c.kind);
        link->transcript.clear();
        // Each test kind picks its own extension: .gad, .gzd or .gxd. A dot in the name cuts it
        // there, so "run.1" is saved as run.gzd.
        Receive(TextRecord('b', 0, c.saveAs));
        const QString path = Folder("PlotFiles") + "/" + c.file;
        ASSERT_TRUE(QFileInfo(path).isFile());
        EXPECT_EQ(doc->GetFileName(), path);
        EXPECT_EQ(doc->caption(), path);
        EXPECT_EQ(main->mnuFileMRU[1]->caption(), path);

        forms::testing::ModalScript script;
        script.button(forms::MsgResult::Yes);
        // The load names the file just saved. The document's stored path matches it, so a reload
        // prompt appears instead of a second document.
        Receive(TextRecord('g', 0, c.file.toStdString()));
        ASSERT_EQ(script.seen().size(), 1u);
        EXPECT_EQ(script.seen()[0].text, "Do you want to reload the file?");
        EXPECT_EQ(DocumentCount(), 1) << "reloaded into the document that saved it";
        EXPECT_EQ(main->ActiveDocument(), doc);
        // One acknowledgement for the save and one for the load; the Yes on the reload prompt adds
        // no answer.
        EXPECT_EQ(link->transcript, std::string(kAck) + kAck);
    }
}

TEST_F(ScriptRequestTest, FailedSaveIsReportedAndNotRecorded)
{
    frmDocument* doc = NewDocument(TestType::Impedance);
    const QString caption = doc->caption();
    // Points the plot folder at a subfolder that does not exist, so the write fails.
    AppSettings().set("Paths", "PlotFiles", (Folder("PlotFiles") + "/missing").toStdString());
    forms::testing::ModalScript script;
    script.button(1);
    Receive(TextRecord('b', 0, "run"));
    EXPECT_EQ(link->transcript, kAck);
    ASSERT_EQ(script.seen().size(), 1u);
    EXPECT_TRUE(script.seen()[0].text.startsWith("The plot file could not be written"));
    // The message ends with the target path and the system's error text, so the .gzd name is shown
    // in front of it.
    EXPECT_TRUE(script.seen()[0].text.endsWith(".gzd\nNo such file or directory")) << script.seen()[0].text.toStdString();
    // After a failed save, neither the caption nor the MRU list takes the path, and the instrument
    // is still acknowledged.
    EXPECT_EQ(doc->caption(), caption);
    EXPECT_TRUE(main->mnuFileMRU[1]->caption().isEmpty());
}

TEST_F(ScriptRequestTest, ExportsLandInTheExportFolder)
{
    frmDocument* doc = NewDocument(TestType::Impedance);
    FillPiezoPen(doc, 0, 50, 1.0);
    // A three-byte plot.bmp is written first, so the size check below shows that the image export
    // overwrites it without asking.
    QFile existing(Folder("ExportFiles") + "/plot.bmp");
    ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
    existing.write("old");
    existing.close();
    // Three requests in one read give one acknowledgement each. "run.1.txt" is cut at its first
    // dot to run.txt, and "all.csv" is saved as all.txt.
    Receive(TextRecord('i', 2, "plot") + TextRecord('o', 0, "run.1.txt") + TextRecord('x', 0, "all.csv"));
    EXPECT_EQ(link->transcript, std::string(kAck) + kAck + kAck);
    const QDir folder(Folder("ExportFiles"));
    EXPECT_GT(QFileInfo(folder.filePath("plot.bmp")).size(), 1000);   // replaced
    EXPECT_GT(QFileInfo(folder.filePath("run.txt")).size(), 0);
    EXPECT_GT(QFileInfo(folder.filePath("all.txt")).size(), 0);
}

TEST_F(ScriptRequestTest, PrintIsRefusedWhilePlottingAndOtherwiseOffered)
{
    NewDocument(TestType::Impedance);
    // While plotting, print is refused with a message and only acknowledged.
    MainModule::gbfTesting = true;
    {
        forms::testing::ModalScript script;
        script.button(1);
        Receive(Record('n', 1));
        EXPECT_EQ(script.seen().at(0).text, "Can't print when plotting!");
        EXPECT_EQ(link->transcript, kAck);
    }
    MainModule::gbfTesting = false;
    link->transcript.clear();
    bool landscape = false;
    forms::testing::ModalScript script;
    // The callback runs when the print dialog is shown. It reads the orientation that record value
    // 1 preset, and it sees an empty transcript because the acknowledgement is only sent after the
    // dialog closes.
    script.operate([&](const forms::ModalRequest&) {
        frmPrintDialog& print = forms::the<frmPrintDialog>();
        landscape = print.OptLandscape->isChecked();
        EXPECT_EQ(link->transcript, "");   // the answer waits for the dialog
        print.btnCancel_Click();
    });
    Receive(Record('n', 1));
    EXPECT_TRUE(landscape);
    EXPECT_EQ(link->transcript, kAck);
}

TEST_F(ScriptRequestTest, AbortDropsTheRecordsReceivedAfterIt)
{
    NewDocument(TestType::Impedance);
    forms::testing::ModalScript script;
    script.button(forms::MsgResult::Cancel);
    // The prompt and a new-graph request in one read: the abort drops the second.
    Receive(TextRecord('f', 0, "Go?") + TextRecord('U', 1, "after"));
    EXPECT_EQ(link->transcript, kPurgedAbort);
    EXPECT_EQ(DocumentCount(), 1);
}

TEST_F(ScriptRequestTest, QuitKeepsTheProgramWhileTheUserKeepsADocument)
{
    frmDocument* doc = NewDocument(TestType::Impedance);
    doc->SetModified();
    forms::testing::ModalScript script;
    script.button(forms::MsgResult::Cancel);   // "Save before closing?"
    // A quit request, cancelled at the save prompt, leaves the document, the program and the
    // transcript untouched.
    Receive(Record('h', 0));
    EXPECT_EQ(DocumentCount(), 1);
    EXPECT_TRUE(main->isLoaded());
    EXPECT_EQ(link->transcript, "");
}

TEST_F(ScriptRequestTest, ScriptStateAndTestStepDone)
{
    Receive(Record('k', 1));
    EXPECT_TRUE(MainModule::gbfScriptRunning);
    Receive(Record('k', 0));
    EXPECT_FALSE(MainModule::gbfScriptRunning);

    frmDocument* doc = NewDocument(TestType::Impedance);
    // A step-done record while testing shows the configured point total in panel 5 as " 100 pts"
    // and moves the current pen from 1 to 2.
    doc->gCurrentPen = 1;
    DeviceModule::state().iTestPointTotal = 100;
    MainModule::gbfTesting = true;
    Receive(Record('Y', 0));
    EXPECT_EQ(Panel(5), " 100 pts");
    EXPECT_EQ(doc->gCurrentPen, 2);
    // A status record writes its text straight into panel 1.
    Receive(TextRecord('r', 0, "Step 2"));
    EXPECT_EQ(Panel(1), "Step 2");
    MainModule::gbfTesting = false;
}

TEST_F(ScriptRequestTest, LoopWindowFollowsTheScript)
{
    frmDocument* doc = NewDocument(TestType::Impedance);
    FillPiezoPen(doc, 0, 60, 1.0);
    frmGvsB& loop = forms::the<frmGvsB>();
    // Showing the loop window sends no answer.
    Receive(Record('u', 1));
    EXPECT_TRUE(loop.isVisible());
    EXPECT_EQ(link->transcript, "");

    // An image export while the loop is shown writes the loop's chart.
    Receive(TextRecord('i', 2, "loop"));
    EXPECT_EQ(link->transcript, kAck);
    EXPECT_GT(QFileInfo(Folder("ExportFiles") + "/loop.bmp").size(), 1000);

    // Setting the script state to 0 also hides the loop window.
    Receive(Record('k', 0));
    EXPECT_FALSE(loop.isVisible());

    Receive(Record('u', 1));
    ASSERT_TRUE(loop.isVisible());
    link->transcript.clear();
    // Closing removes both the loop window and the document with no prompt, then acknowledges
    // once.
    Receive(Record('j', 0));   // closes the loop and the document without asking
    EXPECT_FALSE(loop.isVisible());
    EXPECT_EQ(DocumentCount(), 0);
    EXPECT_EQ(link->transcript, kAck);
}

// The figure after a label ("Fr:") of a result line, as a number, read as the
// user's locale writes numbers (the result line follows it).
double FigureAfter(const QString& line, const QString& label)
{
    // The label is escaped so characters such as ':' match literally. The capture takes the run of
    // digits, commas, dots and minus signs after it: "Fr:100658 Hz" with label "Fr:" gives 100658.
    const QRegularExpressionMatch match =
        QRegularExpression(QRegularExpression::escape(label) + QStringLiteral("([-0-9,.]+)")).match(line);
    if (!match.hasMatch())
        return -1;
    bool ok = false;
    // The number is parsed with the default locale, and -1 stands for both a missing label and
    // text that does not parse.
    const double figure = QLocale().toDouble(match.captured(1), &ok);
    return ok ? figure : -1;
}

TEST_F(ScriptRequestTest, ResonanceAnnotationWritesTheResultLine)
{
    frmDocument* doc = NewDocument(TestType::Impedance);
    // The label makes each result line start with the pen shown one higher, 2 as "3)", followed by
    // "[Piezo]".
    FillPiezoPen(doc, 2, 200, 0.25);   // series resonance near 100.7 kHz
    doc->sgGraph->setSubsetLabels(2, QStringLiteral("Piezo"));
    struct Case {
        const char* name;
        std::string record;
        QString starts;
        QString ends;   // a pattern the line ends with
    };
    // The last field picks figures: 31 gives every figure from F1 to Q, and 4 only the resonant
    // frequency. The third field set to 2 adds the capacitance part, which follows the frequency
    // after " : " when both are asked for.
    const Case cases[] = {
        {"all figures", Record('v', 2, -1, 0, 0, 0, 31), "3) [Piezo] - F1:", "Q:[0-9,.]+$"},
        {"resonant frequency only", Record('v', 2, -1, 0, 0, 0, 4), "3) [Piezo] - Fr:", " Hz $"},
        {"capacitance only", Record('v', 2, 2, 0, 0, 0, 0), "3) [Piezo] - Clf at ", "F$"},
        {"both parts", Record('v', 2, 2, 0, 0, 0, 4), "3) [Piezo] - Fr:", " Hz : 3\\) \\[Piezo\\] - Clf at .*F$"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The stored line is removed before each case, so each check reads only what that record
        // wrote.
        AnalysisResultStore::Remove(*doc->sgGraph);
        Receive(c.record);
        const QString line = AnalysisResultStore::Read(*doc->sgGraph);
        EXPECT_TRUE(line.startsWith(c.starts)) << line.toStdString();
        EXPECT_TRUE(QRegularExpression(c.ends).match(line).hasMatch()) << line.toStdString();
    }
    EXPECT_EQ(link->transcript, "");   // no answer to an annotation
    const double fr = FigureAfter(AnalysisResultStore::Read(*doc->sgGraph), "Fr:");
    EXPECT_NEAR(fr, 100658, 3000);

    // A shorter sweep of another resonator into the same pen: the points of
    // the longer one are not used again.
    doc->graphEraseLine(2);
    // The new sweep has 40 points against the earlier 200. The result near 50.3 kHz shows that the
    // stale points beyond 40 were not analysed.
    FillPiezoPen(doc, 2, 40, 1.0);   // near 50.3 kHz
    doc->sgGraph->setSubsetLabels(2, QStringLiteral("Piezo"));
    Receive(Record('v', 2, -1, 0, 0, 0, 4));
    EXPECT_NEAR(FigureAfter(AnalysisResultStore::Read(*doc->sgGraph), "Fr:"), 50329, 5000);

    // A pen outside the ten stores the options and annotates nothing.
    AnalysisResultStore::Remove(*doc->sgGraph);
    // Pen "A" is outside the ten pens, so nothing is annotated, but the options are kept: 17 turns
    // on F1 and Q and leaves F2 off.
    Receive(Record('v', "A", -1, 0, 0, 0, "17"));
    EXPECT_EQ(AnalysisResultStore::Read(*doc->sgGraph), "");
    EXPECT_EQ(main->Ferrow().sbfF1(), 1);
    EXPECT_EQ(main->Ferrow().sbfF2(), 0);
    EXPECT_EQ(main->Ferrow().sbfQ(), 1);
    // An option value beyond 16 bits fails the record: nothing is stored.
    Receive(Record('v', "2", -1, 0, 0, 0, "99999"));
    EXPECT_EQ(AnalysisResultStore::Read(*doc->sgGraph), "");
    EXPECT_EQ(main->Ferrow().sbfQ(), 1);
}

// The names a script may give, and where they lead.
TEST_F(ScriptRequestTest, FileNamesStayInTheirFolder)
{
    const QDateTime when(QDate(2024, 3, 5), QTime(14, 7, 9));
    EXPECT_EQ(ScriptFileNames::Stamp("A1234", when), "_20240305_140709_A1234");
    // Characters outside the plain name set become '_': "A[1]=2" gives "A_1__2".
    EXPECT_EQ(ScriptFileNames::Stamp("A[1]=2", when), "_20240305_140709_A_1__2");
    const QString exports = ScriptFileNames::Folder("ExportFiles");
    struct Case {
        const char* name;
        QString input;
        bool noStamp;
        QString serial;
        QString expected;   // empty: refused
    };
    // Text exports replace the extension with .txt and cut the name at its first dot. Without
    // no-stamp, the stamp goes before the extension. Parent references, double dots, absolute
    // paths, backslashes, control characters, an empty name or a serial with a separator give an
    // empty path.
    const Case cases[] = {
        {"clean", "Result.csv", false, "A1234", exports + "/Result_20240305_140709_A1234.txt"},
        {"no stamp", "run.1.txt", true, "A1234", exports + "/run.txt"},
        {"parent folder", "../x", true, "A1234", ""},
        {"dots inside", "a..b", true, "A1234", ""},
        {"absolute", "/abs", true, "A1234", ""},
        {"backslash", "a\\b", true, "A1234", ""},
        {"control character", QString("a") + QChar(1) + "b", true, "A1234", ""},
        {"serial with a separator", "x", false, "../up", ""},
        {"empty", "", true, "A1234", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ScriptFileNames::Path path = ScriptFileNames::TextExportPath(c.input, c.noStamp, c.serial, when);
        EXPECT_EQ(path.path, c.expected);
        EXPECT_EQ(path.ok(), !c.expected.isEmpty());
        if (!path.ok()) {
            // Each refusal carries a reason, which is shown to the user as the "not allowed"
            // message.
            EXPECT_FALSE(path.refusal.isEmpty());
        }
    }
    const QString plots = ScriptFileNames::Folder("PlotFiles");
    // A load keeps the letter case of the name given. A name is refused when anything follows its
    // plot extension, or when it leaves the folder.
    EXPECT_EQ(ScriptFileNames::PlotLoadPath("old.GZD").path, plots + "/old.GZD");
    EXPECT_FALSE(ScriptFileNames::PlotLoadPath("old.gzd.txt").ok());   // the extension ends the name
    EXPECT_FALSE(ScriptFileNames::PlotLoadPath("../old.gzd").ok());
    EXPECT_EQ(ScriptFileNames::PlotSavePath("sweep1", false, "A1234", when, TestType::Impedance).path,
              plots + "/sweep1_20240305_140709_A1234.gzd");
    // Even with no stamp, an image path gets no extension here.
    EXPECT_EQ(ScriptFileNames::ImageExportPath("plot", true, "A1234", when).path, exports + "/plot");
}

}  // namespace
