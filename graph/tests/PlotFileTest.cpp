// Plot files: the round trip of a document through its file from every view
// state, the pen locks, the zoom state, the stamp and the test settings.
#include "TarnveilFixture.h"

#include "instrument/DeviceModule.h"

#include "testing/FileText.h"
#include "testing/OrdinaryUser.h"
#include "testing/PipeReader.h"

#include <QFile>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace {

// Adds Save As and data-filling helpers to the shared fixture, plus a script for the dialogs that
// saving and reloading open.
class PlotFileTest : public TarnveilFixture {
protected:
    forms::testing::ModalScript script;

    // Saves a document through Save As to a name in the plot folder.
    QString SaveAs(frmDocument* doc, const QString& name)
    {
        // The path has no extension. fileSave completes it, so the saved name is read back from
        // the document instead of returning this path.
        const QString path = TempFolder("plots") + "/" + name;
        script.text(path);
        // fileSave takes this flag by reference and can change it, so it must be a variable.
        bool saveAs = true;
        EXPECT_TRUE(doc->fileSave(saveAs, false));
        return doc->GetFileName();
    }
    // Makes the pen current and adds 50 points at 1 kHz to 50 kHz. For example, scale 1.5 gives
    // amplitude 0, -1.5, -3 … or impedance 1.5, 3, 4.5 …, so each pen's data can be told apart.
    static void Fill(frmDocument* doc, int pen, double scale)
    {
        doc->gCurrentPen = static_cast<std::int16_t>(pen);
        for (int i = 0; i < 50; ++i) {
            const double f = 1000 * (i + 1);
            if (doc->pgiTestType == TestType::Amplitude)
                doc->AddAmplitudePoint(f, -scale * i, 10, 1, i);
            else
                doc->AddImpedancePoint(f, scale * (i + 1), 20, -1, i);
        }
    }
};

// One view state to save and reload. The kind decides whether secondary means the phase view or
// the reactance R/G axis.
struct ViewCase {
    const char* name;
    std::int16_t kind;
    bool alternate;
    std::int16_t secondary;   // phase view, or R/G axis of reactance documents
    bool linear;
};

class PlotFileViewTest : public PlotFileTest, public ::testing::WithParamInterface<ViewCase> {};

TEST_P(PlotFileViewTest, ReloadedDocumentHasTheSameModelAndChart)
{
    const ViewCase& c = GetParam();
    frmDocument* doc = NewDocument(c.kind);
    Fill(doc, 0, 1.5);
    Fill(doc, 3, 2.5);
    // For reactance the R/G axis is set first, and the alternate view is only applied when there
    // is no secondary axis.
    if (c.kind == TestType::Reactance) {
        doc->graphSetRG(c.secondary);
        if (c.secondary == 0)
            doc->graphSetAlternateView(c.alternate);
    } else {
        doc->graphSetAlternateView(c.alternate);
        doc->graphSetPhase(c.secondary);
    }
    doc->graphSetFrequecyLinear(c.linear);
    // One hidden pen and two locked pens, checked one by one after the reload.
    doc->UpdatePenHide(5, true);
    doc->UpdatePenLock(3, true);
    doc->UpdatePenLock(9, true);
    const QString file = SaveAs(doc, "view");
    EXPECT_TRUE(file.endsWith(PlotFileExtension(c.kind)));
    // The subsets drawn, the chart data and the alternate flag are taken before the reload so they
    // can be compared with it.
    const std::vector<int> drawnBefore = doc->DrawnSubsets();
    const std::vector<float> xBefore = doc->sgGraph->state().xData;
    const std::vector<float> yBefore = doc->sgGraph->state().yData;
    const bool altBefore = doc->gbfAltSubset;

    // Button 6 answers the question about the file being open already. The reload happens in
    // place, leaving one document.
    script.button(6);   // reload the file already open
    ASSERT_TRUE(main->LoadExistingDocument(file));
    EXPECT_EQ(MainModule::gcolDocuments->Count(), 1);
    // Reload into a fresh document too: close it first, then open.
    MainModule::gbfAllowDocumentUnload = true;
    doc->unload();
    MainModule::gbfAllowDocumentUnload = false;
    ASSERT_TRUE(main->LoadExistingDocument(file));
    frmDocument* back = main->ActiveDocument();
    ASSERT_NE(back, nullptr);
    ASSERT_NE(back, doc);
    EXPECT_EQ(back->pgiTestType, c.kind);
    EXPECT_EQ(back->gbfAltSubset, altBefore);
    if (c.kind == TestType::Reactance)
        EXPECT_EQ(back->giDisplayRG, c.secondary == 0 ? 2 : c.secondary);
    else
        EXPECT_EQ(back->graphGetPhaseView(), c.secondary);
    EXPECT_EQ(back->graphGetFrequncyView(), c.linear);
    EXPECT_EQ(back->DrawnSubsets(), drawnBefore);
    for (std::int16_t pen = 0; pen < 10; ++pen) {
        EXPECT_EQ(back->GetPenLock(pen), pen == 3 || pen == 9 ? 1 : 0) << pen;
        EXPECT_EQ(back->GetPenDisplay(pen), pen == 5 ? 1 : 0) << pen;
    }
    EXPECT_EQ(back->sgGraph->state().yData, yBefore);
    EXPECT_EQ(back->sgGraph->state().xData, xBefore);
    EXPECT_EQ(back->caption(), file);
    EXPECT_EQ(back->GetFileName(), file);
    EXPECT_FALSE(back->gbfModified);
    // A freshly loaded document is unmodified, will send its zoom, selects pen 0 and reports
    // document version 1.
    EXPECT_TRUE(back->gbfSendZoom);
    EXPECT_EQ(back->gCurrentPen, 0);
    EXPECT_EQ(back->giDocumentVersion, 1);
}

// Every kind with and without the alternate view, each phase or R/G setting, and both the log and
// linear frequency axes.
INSTANTIATE_TEST_SUITE_P(
    Views, PlotFileViewTest,
    ::testing::Values(ViewCase{"AmplitudeGainWholePhaseLog", TestType::Amplitude, false, 2, false},
                      ViewCase{"AmplitudeLossHalfPhaseLinear", TestType::Amplitude, true, 1, true},
                      ViewCase{"AmplitudeNoPhase", TestType::Amplitude, false, 0, false},
                      ViewCase{"ImpedanceAdmittanceWholePhase", TestType::Impedance, true, 2, false},
                      ViewCase{"ImpedanceNoPhaseLinear", TestType::Impedance, false, 0, true},
                      ViewCase{"ReactanceResistance", TestType::Reactance, false, 1, false},
                      ViewCase{"ReactanceConductance", TestType::Reactance, true, 2, true},
                      ViewCase{"ReactanceNoSecondaryAxis", TestType::Reactance, false, 0, false}),
    [](const auto& info) { return std::string(info.param.name); });

// A zoom from 10^3 to 10^4 on the log axis is saved. After reopening, the chart is still zoomed
// and the test extents are 1000 to 10000 Hz rather than full extents. The zoom history is not kept
// (count 0).
TEST_F(PlotFileTest, ZoomedDocumentReloadsItsSweepExtents)
{
    frmDocument* doc = NewDocument(TestType::Impedance);
    doc->sgGraph->applyZoomWindow(3, 4, 0, 1);   // log axis: 1 kHz to 10 kHz
    doc->sgGraph_ZoomApplied();
    const QString file = SaveAs(doc, "zoomed");
    MainModule::gbfAllowDocumentUnload = true;
    doc->unload();
    MainModule::gbfAllowDocumentUnload = false;
    ASSERT_TRUE(main->LoadExistingDocument(file));
    frmDocument* back = main->ActiveDocument();
    EXPECT_TRUE(back->sgGraph->ZoomActive());
    EXPECT_FALSE(back->gbfZoomExtents);
    EXPECT_NEAR(back->TestExtentMin(), 1000, 1e-6);
    EXPECT_NEAR(back->TestExtentMax(), 10000, 1e-6);
    EXPECT_EQ(back->ZoomCount(), 0);
}

// Reloading the open file forgets the zoom history and the test settings of the
// content it replaces.
TEST_F(PlotFileTest, ReloadingAnOpenFileStartsAFreshZoomHistory)
{
    frmDocument* doc = NewDocument(TestType::Impedance);
    const QString file = SaveAs(doc, "reloaded");
    doc->sgGraph->applyZoomWindow(3, 4, 0, 1);
    doc->sgGraph_ZoomApplied();
    doc->sgGraph->applyZoomWindow(3.2, 3.5, 0, 1);
    doc->sgGraph_ZoomApplied();
    // Two zooms make two history entries before the reload.
    ASSERT_EQ(doc->ZoomCount(), 2);
    script.button(6);   // reload the open file
    ASSERT_TRUE(main->LoadExistingDocument(file));
    EXPECT_EQ(main->ActiveDocument(), doc);
    EXPECT_EQ(doc->ZoomCount(), 0);
    EXPECT_EQ(doc->ZoomPosition(), 0);
    EXPECT_FALSE(doc->sgGraph->ZoomActive());
}

// A zoom whose frequencies are beyond the range of a double counts as none.
TEST_F(PlotFileTest, ZoomBeyondTheRangeOfADoubleGivesTheFullExtents)
{
    frmDocument* doc = NewDocument(TestType::Impedance);
    // 10^400 Hz exceeds the largest double (about 1.8E+308). The reloaded document therefore keeps
    // full extents, equal to the chart's manual X limits.
    doc->sgGraph->applyZoomWindow(3, 400, 0, 1);   // log axis: 1 kHz to 1E+400 Hz
    doc->sgGraph_ZoomApplied();
    const QString file = SaveAs(doc, "farzoom");
    MainModule::gbfAllowDocumentUnload = true;
    doc->unload();
    MainModule::gbfAllowDocumentUnload = false;
    ASSERT_TRUE(main->LoadExistingDocument(file));
    frmDocument* back = main->ActiveDocument();
    EXPECT_TRUE(back->gbfZoomExtents);
    EXPECT_EQ(back->TestExtentMin(), back->sgGraph->ManualMinX());
    EXPECT_EQ(back->TestExtentMax(), back->sgGraph->ManualMaxX());
}

// Only the file name part is checked for an extension. "/a/b.c/name" gains ".gad", "name.v1.txt"
// loses all of ".v1.txt", and a reactance document turns ".gzd" into ".gxd".
TEST_F(PlotFileTest, FileNameIsCompletedWithTheKindsExtension)
{
    frmDocument* doc = NewDocument(TestType::Amplitude);
    EXPECT_EQ(doc->CompletePlotFileName("/a/b.c/name"), "/a/b.c/name.gad");
    EXPECT_EQ(doc->CompletePlotFileName("/a/name.v1.txt"), "/a/name.gad");
    EXPECT_EQ(doc->CompletePlotFileName("/a/name.gad"), "/a/name.gad");
    doc->pgiTestType = TestType::Reactance;
    EXPECT_EQ(doc->CompletePlotFileName("x.gzd"), "x.gxd");
}

TEST_F(PlotFileTest, SaveAsProposesCaptionOrTitleAndWritesTitleAndCaption)
{
    frmDocument* doc = NewDocument(TestType::Impedance);
    const QString folder = TempFolder("plots");
    // The answer applies only to a save-file dialog, and the path has no extension.
    script.answer(forms::ModalAnswer::withText(folder + "/first"), forms::ModalKind::SaveFile);
    bool saveAs = false;
    // A document that has no file yet switches to Save As by itself, shown by the flag coming back
    // true. The completed path becomes both the chart title and the caption.
    ASSERT_TRUE(doc->fileSave(saveAs, false));
    EXPECT_TRUE(saveAs);
    EXPECT_EQ(main->dlgCommonDialog.DialogTitle, "Save As");
    EXPECT_EQ(doc->sgGraph->MainTitle(), folder + "/first.gzd");
    EXPECT_EQ(doc->caption(), folder + "/first.gzd");
    EXPECT_TRUE(QFile::exists(folder + "/first.gzd"));

    // With a title made of path characters and the dialog cancelled, saving fails and the dialog
    // is left proposing "fileName".
    doc->sgGraph->setMainTitle("a/b:c");
    script.cancel();
    saveAs = true;
    EXPECT_FALSE(doc->fileSave(saveAs, false));
    EXPECT_EQ(main->dlgCommonDialog.FileName, "fileName");
}

TEST_F(PlotFileTest, DecliningOverwriteKeepsThePreviousName)
{
    frmDocument* doc = NewDocument(TestType::Impedance);
    const QString folder = TempFolder("plots");
    // An empty file already has the target name, so the save must ask before overwriting it.
    QFile existing(folder + "/taken.gzd");
    ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
    existing.close();
    // Button 7 declines the overwrite. The document keeps no file name, stays modified, and the
    // existing file is still zero bytes.
    script.text(folder + "/taken").button(7);
    doc->SetModified();
    bool saveAs = true;
    EXPECT_FALSE(doc->fileSave(saveAs, false));
    EXPECT_EQ(doc->GetFileName(), "");
    EXPECT_TRUE(doc->gbfModified);
    EXPECT_EQ(QFile(folder + "/taken.gzd").size(), 0);
}

// A plot that cannot be saved is said with why, and the document stays
// unsaved: a pipe another user made, and reads, in a shared folder under the
// plot's name (nothing reaches its reader), and a plot of the user's own that
// the user may not write.
TEST_F(PlotFileTest, APlotThatCannotBeSavedSaysWhy)
{
    // Each case gives the name typed in, the reason text expected in the error, and whether the
    // save runs with an ordinary user's rights.
    struct Case {
        const char* what;
        QString name;          // without the extension
        std::string reason;
        bool ordinaryUser;     // saved with an ordinary user's rights
    };
    std::vector<Case> cases;
    std::filesystem::path pipe;
    // The pipe case needs files to be handed to another user, so it is added only where that is
    // possible.
    if (testing_support::canGiveFilesAway()) {
        pipe = testing_support::plantPipe(testing_support::sharedFolder("shared"), "plot.gzd");
        cases.push_back({"another user's pipe in a shared folder", QString::fromStdString((pipe.parent_path() / "plot").string()),
                         "Another user's file, link, pipe or device in a shared folder", false});
    }
    const std::filesystem::path own = testing_support::ordinaryUserFolder("own");
    // A plot owned by the ordinary user but made read-only (0444), so writing it as that user
    // fails with the text of EACCES.
    std::ofstream(own / "kept.gzd") << "the user's own plot";
    ::chmod((own / "kept.gzd").c_str(), 0444);
    ::chown((own / "kept.gzd").c_str(), testing_support::ordinaryUserId(), testing_support::ordinaryGroupId());
    cases.push_back({"the user's own read-only plot", QString::fromStdString((own / "kept").string()),
                     std::strerror(EACCES), true});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        frmDocument* doc = NewDocument(TestType::Impedance);
        Fill(doc, 0, 1.0);
        doc->SetModified();
        // The reader drains the pipe, so the test can tell whether any byte of the plot reached
        // the other user.
        std::optional<testing_support::PipeReader> reader;
        if (!pipe.empty())
            reader.emplace(pipe);
        const std::size_t before = script.seen().size();
        // Three dialogs are answered in turn, and the third is the error, which must carry the
        // full name with ".gzd" and the reason on a second line.
        script.text(c.name).button(6).button(1);   // the name, Yes to overwrite, OK
        bool saveAs = true;
        bool saved = true;
        {
            // The ordinary user's rights apply only within this block, around the save itself.
            std::optional<testing_support::OrdinaryUserHere> user;
            if (c.ordinaryUser)
                user.emplace();
            saved = doc->fileSave(saveAs, false);
        }
        EXPECT_FALSE(saved);
        ASSERT_EQ(script.seen().size(), before + 3);
        EXPECT_EQ(script.seen().back().title, "File Save Error");
        EXPECT_EQ(script.seen().back().text,
                  "The plot file could not be written: " + c.name + ".gzd\n" + QString::fromStdString(c.reason));
        EXPECT_TRUE(doc->gbfModified);
        if (reader) {
            EXPECT_EQ(reader->bytesRead(), 0u) << "the other user received the plot";
        }
    }
    // The read-only plot still holds its first contents after the failed save.
    EXPECT_EQ(testing_support::ReadFile(own / "kept.gzd"), "the user's own plot");
}

TEST_F(PlotFileTest, ScriptSaveStoresPenLocks)
{
    frmDocument* doc = NewDocument(TestType::Impedance);
    doc->UpdatePenLock(8, true);
    QString file = TempFolder("plots") + "/script.gzd";
    // fileSavePlot saves straight to the given path with no dialog. The lock set before it is
    // cleared afterwards, so only the file can bring it back.
    ASSERT_TRUE(doc->fileSavePlot(file));
    doc->UpdatePenLock(8, false);
    script.button(6);   // reload the open file
    ASSERT_TRUE(main->LoadExistingDocument(file));
    EXPECT_EQ(main->ActiveDocument(), doc);
    EXPECT_EQ(doc->GetPenLock(8), 1);
}

TEST_F(PlotFileTest, ProvenanceStamp)
{
    frmDocument* doc = NewDocument(TestType::Impedance);
    // The chart's X axis label holds the stamp: program, then instrument (or "No device
    // connected"), then " : " and the date.
    const QString stamp = doc->sgGraph->TXAxisLabel();
    EXPECT_TRUE(stamp.startsWith("Tarnveil V1.0.0 | No device connected : ")) << stamp.toStdString();
    EXPECT_EQ(doc->GetVersion(), "1.0");

    // Filled with the instrument once one is open; the date stays.
    const QString date = stamp.mid(stamp.indexOf(" : ") + 3);
    device->openableInstances = {0};
    main->OpenFirstDeviceFound();
    DeviceModule::state().strSerialNumber = "SN42";
    DeviceModule::state().dblFirmwareMajor = 2;
    DeviceModule::state().dblFirmwareMinor = 16;
    DeviceModule::state().dblFirmwareBuild = 7;
    // Once the link is open, the middle part reads serial number, firmware major.minor.build and
    // "Uncalibrated", while the date part is kept.
    EXPECT_EQ(doc->SetVersion(), "Tarnveil V1.0.0 | SN42 V2.16.7 Uncalibrated : " + date);

    doc->sgGraph->setTXAxisLabel("Tarnveil V0.9.1 | Old");
    // A label from an older program version is replaced as "Old graph format" with no date.
    // TestInformationLine drops the '|' and keeps both spaces around it.
    EXPECT_EQ(doc->SetVersion(), "Tarnveil V1.0.0 | Old graph format : Not available");
    EXPECT_EQ(frmDocument::TestInformationLine("A V1 | B : C"), "A V1  B : C");
}

TEST_F(PlotFileTest, PenLockTextsAreReadStrictly)
{
    frmDocument* doc = NewDocument(TestType::Amplitude);
    QString file = TempFolder("plots") + "/locks.gad";
    ASSERT_TRUE(doc->fileSavePlot(file));
    chart::SciGraph probe;
    ASSERT_TRUE(probe.SGloadfromfile(file));
    // The lock text "XxX" is written straight into the file. Only an upper-case 'X' counts, so
    // pens 0 and 2 are locked and pen 1 and all the rest are not.
    probe.setPenLockTexts(0, "XxX");
    ASSERT_TRUE(probe.SGsavetofile(file));
    script.button(6);
    ASSERT_TRUE(main->LoadExistingDocument(file));
    frmDocument* back = main->ActiveDocument();
    EXPECT_EQ(back->GetPenLock(0), 1);
    EXPECT_EQ(back->GetPenLock(1), 0);
    EXPECT_EQ(back->GetPenLock(2), 1);
    for (std::int16_t pen = 3; pen < 10; ++pen)
        EXPECT_EQ(back->GetPenLock(pen), 0);
}

// Eight comma-separated fields, booleans as True/False, with a leading space before each
// non-negative number.
TEST(TestSettingsString, FormatsAndReadsTheEightFields)
{
    clsTestSettings settings;
    EXPECT_EQ(settings.SaveToString(), " 0, 0,False,False, 0, 0, 0, 0");
    EXPECT_EQ(settings.InitaliseFromString(" 50000000, 10,True,False, 1024, 1000, 0, 12.5"), 0);
    EXPECT_DOUBLE_EQ(settings.dblUpperFrequency, 50000000);
    EXPECT_TRUE(settings.boolUseXAxisExtents);
    EXPECT_EQ(settings.lPoints, 1024);
    EXPECT_DOUBLE_EQ(settings.dblOutputLevel, 12.5);
    EXPECT_EQ(settings.SaveToString(), " 50000000, 10,True,False, 1024, 1000, 0, 12.5");

    clsTestSettings partial;
    // Reading stops at the first missing field with invalid_argument, and fields already read keep
    // their new values (1 and 2).
    EXPECT_THROW(partial.InitaliseFromString(" 1, 2"), std::invalid_argument);
    EXPECT_DOUBLE_EQ(partial.dblUpperFrequency, 1);
    EXPECT_DOUBLE_EQ(partial.dblLowerFrequency, 2);

    clsTestSettings overflowing;
    // 1E309 is too large for a double. The parse throws there: the upper frequency is set to 5,
    // and the lower one is left at 0.
    EXPECT_THROW(overflowing.InitaliseFromString(" 5, 1E309,True,False, 1, 0, 0, 0"), std::invalid_argument);
    EXPECT_DOUBLE_EQ(overflowing.dblUpperFrequency, 5);
    EXPECT_EQ(overflowing.dblLowerFrequency, 0);
}

// Every field keeps its value through the text, beyond 15 digits too.
TEST(TestSettingsString, KeepsEveryDigit)
{
    clsTestSettings settings;
    settings.dblUpperFrequency = 1234567.8901234567;
    settings.dblLowerFrequency = 0.1 + 0.2;
    settings.lPoints = -7;
    settings.dblIdleOutputFrequency = 1e-300;
    settings.dblSweepSpeed = -123456789012345678.0;
    settings.dblOutputLevel = 12.5;
    const QString text = settings.SaveToString();
    // Up to 17 significant digits are written, a leading "0" is dropped, negatives carry no space,
    // and large or small values use E notation, e.g. -1.2345678901234568E+17.
    EXPECT_EQ(text, " 1234567.8901234567, .30000000000000004,False,False,-7, 1E-300,-1.2345678901234568E+17, 12.5");
    clsTestSettings back;
    // Reading the text back gives the same string and the same doubles exactly.
    back.InitaliseFromString(text);
    EXPECT_EQ(back.SaveToString(), text);
    EXPECT_EQ(back.dblUpperFrequency, settings.dblUpperFrequency);
    EXPECT_EQ(back.dblLowerFrequency, settings.dblLowerFrequency);
    EXPECT_EQ(back.dblSweepSpeed, settings.dblSweepSpeed);
}

}  // namespace
