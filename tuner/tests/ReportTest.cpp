// The report file, its name and folder, and the save and print flows.
#include "TunerFixture.h"

#include "GeneralFunctions.h"

#include "forms/Services.h"
#include "printing/Printers.h"
#include "testing/FileText.h"
#include "testing/InChild.h"
#include "testing/KilledWrite.h"
#include "testing/NamedTemporaryFiles.h"
#include "testing/OrdinaryUser.h"
#include "testing/PipeReader.h"
#include "testing/SkippedRow.h"
#include "testing/TestEnvironment.h"
#include "testing/WriterLinkCases.h"

#include <QDir>
#include <QFile>
#include <QProcess>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace {

class Report : public TunerFixture {
protected:
    static QByteArray FileBytes(const QString& path)
    {
        return QByteArray::fromStdString(testing_support::ReadFile(path.toStdString()));
    }
    QString ReportPath(const QString& name) const { return reportFolder + '/' + name; }
    static QString FixedName(const QString& subSerial) { return subSerial + "_20240305142233.txt"; }

    // The unit of the golden report: the instrument's identity, the
    // information, T1 and R2 measured, R4 with a long frequency A, PASS.
    void FillGoldenUnit()
    {
        Receive(TextRecord('V', 0, "R41-00042") + Record('O', 0, 1, 16, 3, 2));
        Settings().set("FreqA", "R4", "123456789012345");
        main->LoadFrequencyLabels();
        const QString info[] = {"SN1234", "Coil", "4.75in", "Production", "Ann", QStringLiteral("21\u00b0C"), "Bay 4", ""};
        for (int i = 0; i < 8; ++i)
            main->txtInfo[i]->setText(info[i]);
        StartTest(1);
        Receive(Point(2000000, 46.199, 1.7434, -1) + Point(400000, 120, 3.5, 1));
        main->cmdStart->click();
        StartTest(6);
        Receive(Point(2000000, 50, 0, 1));
        main->cmdStart->click();
        ShowPage(9);
        main->cmbTestResult->setCurrentIndex(1);
    }
};

TEST_F(Report, TheReportFileByteForByte)
{
    FillGoldenUnit();
    script.button(1);
    main->cmdSave->click();
    EXPECT_EQ(script.seen().back().title, "File saved...");
    const QString path = ReportPath(FixedName("SN1234"));
    EXPECT_EQ(script.seen().back().text, "Saved file " + path + " OK");
    EXPECT_EQ(main->strReportPath, path);
    EXPECT_TRUE(main->cmdNext->isEnabled());

    QByteArray golden = FileBytes(QString::fromStdString(
        (testing_support::TestEnvironment::sourceDir() / "tuner/tests/data/report-golden.txt").string()));
    // The date line is written in the system's date and time forms.
    const QString date = GeneralFunctions::ShortDateText(FixedTime.date()) + ' ' +
                         GeneralFunctions::LongTimeText(FixedTime.time());
    golden.replace("{DATE}", date.toLocal8Bit());
    const QByteArray written = FileBytes(path);
    EXPECT_EQ(written, golden);
    EXPECT_TRUE(written.endsWith("_\r\n\r\n"));
    EXPECT_EQ(QDir(reportFolder).entryList(QDir::Files), QStringList{FixedName("SN1234")}) << "nothing left beside it";
}

TEST_F(Report, NothingMeasuredGivesEmptyCellsAndTheVerdictIsPassOnlyWhenChosen)
{
    struct Case {
        int verdict;   // index of the list, -1 nothing chosen
        const char* line;
    };
    for (const Case& c : {Case{0, "FAIL"}, Case{1, "PASS"}, Case{-1, "FAIL"}}) {
        main->cmbTestResult->setCurrentIndex(c.verdict);
        ASSERT_TRUE(main->SaveReport());
        const QStringList lines = QString::fromLatin1(FileBytes(main->strReportPath)).split("\r\n");
        ASSERT_EQ(lines.size(), 35);   // 34 lines, then nothing after the last line end
        EXPECT_EQ(lines[29], QString(10, ' ') + "Test            : " + c.line) << c.verdict;
        EXPECT_EQ(lines[14], QString(10, ' ') + QString(" Deg").leftJustified(16).repeated(4));
        EXPECT_EQ(lines[15], QString(10, ' ') + QString(" Ohm").leftJustified(16).repeated(4));
    }
}

TEST_F(Report, ReportNameTable)
{
    struct Case {
        QString subSerial;
        QString name;   // empty: refused with a message
    };
    const Case cases[] = {
        {"SN1234", FixedName("SN1234")},
        {"", FixedName("")},
        {"A B.c", FixedName("A B.c")},
        {"..", FixedName("..")},
        {"a\tb", ""},
        {QString(300, 'x'), ""},
    };
    ShowPage(9);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.subSerial.toStdString());
        main->txtInfo[0]->setText(c.subSerial);
        script.button(1);
        main->cmdSave->click();
        if (c.name.isEmpty()) {
            EXPECT_EQ(script.seen().back().title, "Invalid Sub S/N...");
        } else {
            EXPECT_EQ(script.seen().back().title, "File saved...");
            EXPECT_TRUE(QFile::exists(ReportPath(c.name)));
        }
    }
    EXPECT_EQ(QDir(reportFolder).entryList(QDir::Files | QDir::Hidden).size(), 4) << "one file a usable name";
}

TEST_F(Report, TwoSavesWithinOneSecondReplaceTheFirst)
{
    main->txtInfo[0]->setText("SN9");
    main->txtInfo[7]->setText("first");
    ASSERT_TRUE(main->SaveReport());
    main->txtInfo[7]->setText("second");
    ASSERT_TRUE(main->SaveReport());
    EXPECT_EQ(QDir(reportFolder).entryList(QDir::Files), QStringList{FixedName("SN9")});
    EXPECT_TRUE(FileBytes(ReportPath(FixedName("SN9"))).contains("Comments        : second"));
}

TEST_F(Report, ExportFolderTable)
{
    const QString documents = forms::documentsFolder() + "/Morvane/Export";
    struct Case {
        const char* own;        // Veldris Export/Path, nullptr missing
        const char* mainProgram;  // Tarnveil Paths/ExportFiles, nullptr missing
        QString folder;
    };
    const Case cases[] = {
        {"/data/own", "/data/main", "/data/own"},
        {nullptr, "/data/main", "/data/main"},
        {"", "/data/main", "/data/main"},
        {nullptr, nullptr, documents},
        {"", "", documents},
    };
    r41::SettingsStore tarnveil("Tarnveil");
    for (const Case& c : cases) {
        Settings().removeKey("Export", "Path");
        tarnveil.removeKey("Paths", "ExportFiles");
        if (c.own)
            Settings().set("Export", "Path", c.own);
        if (c.mainProgram)
            tarnveil.set("Paths", "ExportFiles", c.mainProgram);
        EXPECT_EQ(fmrMain::ExportFolder(), c.folder) << (c.own ? c.own : "-") << " " << (c.mainProgram ? c.mainProgram : "-");
    }
    // The default folder is made when a report goes there.
    ASSERT_TRUE(main->SaveReport());
    EXPECT_EQ(QFileInfo(main->strReportPath).absolutePath(), documents);
}

// A save killed half-way (the program ended by kill -9 or a crash) leaves no
// half-written report and no temporary file: an earlier report of the same
// name is whole, or there is none.
TEST_F(Report, ASaveKilledHalfWayLeavesNoHalfWrittenReport)
{
    const QString path = ReportPath(FixedName("SN7"));
    main->txtInfo[0]->setText("SN7");
    for (const bool earlier : {false, true}) {
        SCOPED_TRACE(earlier ? "an earlier report" : "no earlier report");
        QFile::remove(path);
        if (earlier) {
            main->txtInfo[7]->setText("earlier");
            ASSERT_TRUE(main->SaveReport());
        }
        const QByteArray before = earlier ? FileBytes(path) : QByteArray();
        main->txtInfo[7]->setText("killed");
        const testing_support::KilledWrite killed =
            testing_support::killMidWrite(reportFolder.toStdString(), 1024, [&] { main->SaveReport(); });
        ASSERT_TRUE(killed.stoppedAtLimit);
        EXPECT_TRUE(killed.killed);
        EXPECT_EQ(killed.openFileBytes, 1024u) << "killed half-way through the report: " << killed.openFile;
        if (testing_support::takesUnnamedFiles(reportFolder.toStdString())) {
            EXPECT_EQ(QDir(reportFolder).entryList(QDir::Files | QDir::Hidden),
                      earlier ? QStringList{FixedName("SN7")} : QStringList{});
        }
        if (earlier) {
            EXPECT_EQ(FileBytes(path), before);
        } else {
            EXPECT_FALSE(QFile::exists(path));
        }
    }
}

// The message says why after its own text: a missing folder; or, under the
// report's name in a shared folder, a pipe that another user made and reads
// (nothing reaches its reader), or a link another user planted there naming
// a file of the user's (it is not followed).
TEST_F(Report, AFailedSaveSaysSoAndKeepsNextAsItWas)
{
    ShowPage(9);
    struct Case {
        const char* what;
        QString folder;
        std::string reason;
    };
    std::vector<Case> cases = {{"a missing folder", reportFolder + "/missing", std::strerror(ENOENT)}};
    std::filesystem::path pipe;
    const std::filesystem::path own = testing_support::TestEnvironment::makeTempDir("own") / "notes.txt";
    std::ofstream(own) << "the user's own file";
    const std::string name = fmrMain::ReportFileName(main->txtInfo[0]->text(), FixedTime).toStdString();
    if (testing_support::canGiveFilesAway()) {
        const std::string planted = "Another user's file, link, pipe or device in a shared folder";
        const std::filesystem::path shared = testing_support::sharedFolder("shared-reports");
        pipe = testing_support::plantPipe(shared, name);
        cases.push_back({"another user's pipe in a shared folder", QString::fromStdString(shared.string()), planted});
        const std::filesystem::path linked = testing_support::sharedFolder("shared-links");
        std::filesystem::create_symlink(own, linked / name);
        ::lchown((linked / name).c_str(), testing_support::otherUserId(), testing_support::otherUserId());
        cases.push_back({"another user's link in a shared folder", QString::fromStdString(linked.string()), planted});
    } else {
        testing_support::SkipRow("another user's pipe and link in a shared folder",
                                 "only root can give them to another user");
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::optional<testing_support::PipeReader> reader;
        if (!pipe.empty())
            reader.emplace(pipe);
        main->strReportPath = "/earlier/report.txt";
        Settings().set("Export", "Path", c.folder.toStdString());
        script.button(1);
        main->cmdSave->click();
        EXPECT_EQ(script.seen().back().title, "File save error...");
        EXPECT_EQ(script.seen().back().text, "Check destinstion folder and re-try\n" + QString::fromStdString(c.reason));
        EXPECT_FALSE(main->cmdNext->isEnabled());
        EXPECT_EQ(main->strReportPath, "/earlier/report.txt");
        if (reader) {
            EXPECT_EQ(reader->bytesRead(), 0u) << "the other user received the report";
        }
    }
    EXPECT_EQ(testing_support::ReadFile(own), "the user's own file");
}

// A link of the user's own under the report's name is followed as every other
// writer follows it: the report goes to the file it names, and the link stays.
TEST_F(Report, TheUsersOwnLinkAtTheReportsNameIsWrittenThrough)
{
    ShowPage(9);
    main->txtInfo[0]->setText("SN3");
    const QString path = ReportPath(FixedName("SN3"));
    const std::filesystem::path target = testing_support::TestEnvironment::makeTempDir("kept") / "report.txt";
    std::ofstream(target) << "an earlier report";
    std::filesystem::create_symlink(target, path.toStdString());
    script.button(1);
    main->cmdSave->click();
    EXPECT_EQ(script.seen().back().title, "File saved...");
    EXPECT_EQ(script.seen().back().text, "Saved file " + path + " OK");
    EXPECT_TRUE(std::filesystem::is_symlink(path.toStdString()));
    EXPECT_TRUE(FileBytes(QString::fromStdString(target.string())).contains("Sub S/N         : SN3\r\n"));
    EXPECT_TRUE(main->cmdNext->isEnabled());
}

// The report file goes through the suite's writer (common/WholeFile.h), as
// the firmware saved by the update dialog does, by its rules: links as a
// program's open() follows them (another user's in a shared folder refused),
// nothing into another user's pipe there, a read-only file kept unless root
// writes it, a folder the user may write to but not list written, nothing
// read by another user while it is written, whole characters in temporary
// names.
TEST_F(Report, TheReportFileGoesOnlyWhereTheWritersRulesLetIt)
{
    testing_support::FileWriter writer;
    writer.write = [&](const std::filesystem::path& path) {
        return main->WriteTextFile(QString::fromStdString(path.string()), "report");
    };
    writer.wrote = [](const std::filesystem::path& path) { return testing_support::ReadFile(path) == "report\r\n"; };
    writer.tellsErrno = true;
    testing_support::ExpectTheWritersRules(writer);
}

// Printing, on the fixture's PDF printers.
class Printing : public Report {
protected:
    QString PdfText(const QString& pdf)
    {
        QProcess tool;
        tool.start("pdftotext", {"-layout", pdf, "-"});
        EXPECT_TRUE(tool.waitForFinished(60000)) << "pdftotext (Debian poppler-utils) is needed";
        return QString::fromUtf8(tool.readAllStandardOutput());
    }
};

// Runs `body` in a child process that an alarm ends after half a minute and
// that may take at most 1 GiB of memory more than it holds, so code that waits
// for ever, or reads a device without end, fails rather than holding the test
// or filling the machine's memory.
std::string InBoundedChild(const std::function<std::string()>& body)
{
    return testing_support::inChild(
        [&] {
            std::ifstream status("/proc/self/status");
            std::string field;
            unsigned long long kilobytes = 0;
            while (status >> field && field != "VmData:")
                status.ignore(std::numeric_limits<std::streamsize>::max(), '\n');
            status >> kilobytes;
            const rlim_t bound = static_cast<rlim_t>(kilobytes * 1024 + (1ull << 30));
            const rlimit limit{bound, bound};
            if (kilobytes == 0 || ::setrlimit(RLIMIT_DATA, &limit) != 0)
                return std::string("no memory bound");
            return body();
        },
        30);
}

// The report is printed from its file only when that is a regular file: a
// pipe (read by a program while the report was written into it, written to by
// none afterwards) or a device under its name is not read, and the user is
// told why.
TEST_F(Printing, AReportNameThatIsNoRegularFileIsNotRead)
{
    ShowPage(9);
    main->txtInfo[0]->setText("SN7");
    const std::string report = ReportPath(FixedName("SN7")).toStdString();
    const struct {
        const char* what;
        std::function<void()> make;
        QString reason;
    } rows[] = {
        {"a pipe", [&] { ASSERT_EQ(::mkfifo(report.c_str(), 0600), 0); }, "Not a regular file: a pipe"},
        {"a link to /dev/zero", [&] { std::filesystem::create_symlink("/dev/zero", report); },
         "Not a regular file: a device"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        std::filesystem::remove(report);
        r.make();
        const std::string seen = InBoundedChild([&] {
            const int reading = ::open(report.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
            script.button(1);
            main->cmdPrint->click();
            ::close(reading);
            if (script.seen().empty())
                return std::string("no message");
            return (script.seen().back().title + ": " + script.seen().back().text).toStdString();
        });
        EXPECT_EQ(seen, ("Print error...: Check printer settings and re-try\n" + r.reason).toStdString());
        EXPECT_FALSE(main->cmdNext->isEnabled());
    }
}

TEST_F(Printing, PrintFlowTable)
{
    struct Case {
        const char* what;
        const char* printerOutput;   // the current printer's PDF, "" for no printer, nullptr: the fixture's
        bool folderMissing;
        std::vector<const char*> titles;   // the messages, in order
        int answer;                         // to the confirmation question
        bool nextEnabled;
    };
    const Case cases[] = {
        {"confirmed", nullptr, false, {"User print confirmation..."}, 6, true},
        {"answered No", nullptr, false, {"User print confirmation..."}, 7, false},
        {"printer fails", "/nonexistent/folder/out.pdf", false, {"Print error..."}, 0, false},
        {"no printer", "", false, {"Print error..."}, 0, false},
        {"report not written", nullptr, true, {}, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<printing::PrinterDescription> printers(1);
        printers[0].deviceName = "PDF";
        printers[0].pdfOutput = c.printerOutput ? c.printerOutput : printFolder + "/" + c.what + ".pdf";
        if (c.printerOutput && !*c.printerOutput)
            printers.clear();
        printing::Printers::setSource(std::make_unique<printing::FixedPrinterSource>(printers));
        Settings().set("Export", "Path", (c.folderMissing ? reportFolder + "/missing" : reportFolder).toStdString());
        ShowPage(9);
        main->txtInfo[0]->setText("SN5");
        const std::size_t before = script.seen().size();
        for (const char* title : c.titles) {
            (void)title;
            script.button(c.answer ? c.answer : 1);
        }
        main->cmdPrint->click();
        std::vector<std::string> titles;
        for (std::size_t i = before; i < script.seen().size(); ++i)
            titles.push_back(script.seen()[i].title.toStdString());
        EXPECT_EQ(titles, std::vector<std::string>(c.titles.begin(), c.titles.end()));
        EXPECT_EQ(main->cmdNext->isEnabled(), c.nextEnabled);
        EXPECT_EQ(QFile::exists(printFolder + "/" + c.what + ".pdf"), !c.printerOutput && !c.folderMissing);
    }
    // The text as the printout shows it (the extraction does not keep every blank).
    const QString printed = PdfText(printFolder + "/confirmed.pdf").simplified();
    EXPECT_TRUE(printed.startsWith(ReportPath(FixedName("SN5")) + " Version : Software V1.0.0")) << printed.toStdString();
    EXPECT_TRUE(printed.contains("Sub S/N : SN5 Product Line :")) << printed.toStdString();
    EXPECT_TRUE(printed.endsWith("Test : FAIL Signature : " + QString(47, '_'))) << printed.toStdString();
}

// What the operator typed is saved as typed, beyond Latin-1 too, in the
// system's encoding (UTF-8), and the printout reads it back unchanged.
TEST_F(Printing, TextBeyondLatin1IsSavedAndPrintedAsTyped)
{
    const QString comment = QStringLiteral("5\u20ac, 50\u03a9");          // 5€, 50Ω
    const QString techName = QStringLiteral("\u0141ucja \u00c5berg");   // Łucja Åberg
    const QString subSerial = QStringLiteral("\u03a9-7");                 // Ω-7
    ShowPage(9);
    main->txtInfo[0]->setText(subSerial);
    main->txtInfo[4]->setText(techName);
    main->txtInfo[7]->setText(comment);
    script.button(6);
    main->cmdPrint->click();
    EXPECT_EQ(script.seen().back().title, "User print confirmation...");

    const QString path = ReportPath(FixedName(subSerial));
    const QByteArray written = FileBytes(path);
    EXPECT_TRUE(written.contains("Sub S/N         : \xce\xa9-7\r\n"));
    EXPECT_TRUE(written.contains("Tech Name       : \xc5\x81ucja \xc3\x85" "berg\r\n"));
    EXPECT_TRUE(written.contains("Comments        : 5\xe2\x82\xac, 50\xce\xa9\r\n"));

    const QString printed = PdfText(printFolder + "/label.pdf").simplified();
    EXPECT_TRUE(printed.startsWith(path + " Version :")) << printed.toStdString();
    EXPECT_TRUE(printed.contains("Sub S/N : " + subSerial + " Product Line")) << printed.toStdString();
    EXPECT_TRUE(printed.contains("Tech Name : " + techName + " Date")) << printed.toStdString();
    EXPECT_TRUE(printed.contains("Comments : " + comment + " T1 2000000Hz")) << printed.toStdString();
}

TEST_F(Printing, ARefusedSubSerialNumberIsSaidAndNothingPrints)
{
    ShowPage(9);
    main->txtInfo[0]->setText("bad\tname");
    script.button(1);
    main->cmdPrint->click();
    EXPECT_EQ(script.seen().back().title, "Invalid Sub S/N...");
    EXPECT_TRUE(QDir(printFolder).entryList(QDir::Files).isEmpty());
    EXPECT_TRUE(QDir(reportFolder).entryList(QDir::Files).isEmpty());
}

}  // namespace
