// Test > Run Script and Re-Run Last Script: the check, the download in pieces
// with its progress and Cancel, "run" only after a complete download, and the
// line ends the instrument is sent by every route that runs a script.
#include "InstrumentTestSupport.h"

#include "MainModuleGlobals.h"
#include "instrument/script/frmMessages.h"
#include "instrument/script/frmSendScript.h"

#include "forms/testing/ModalScript.h"

#include <QDir>
#include <QFile>

#include <sys/stat.h>

#include <functional>

namespace {

// The link with a hook after each write and a send queue that drains only
// while the program waits.
class DownloadLink : public FakeInstrumentLink {
public:
    // Called after each write with the count of writes made so far, the one just made included. So
    // 1 means right after "loadscript", and 2 means after the first piece.
    std::function<void(int)> afterWrite;   // given the number of writes so far
    // Counts the calls to Wait. One test checks that the program waited before each piece.
    int waits = 0;
    // When set, WriteString records nothing and returns false, so Sent() stays empty. The "write
    // refused" case expects 0 writes for this reason.
    bool failWrites = false;

    bool WriteString(const std::string& text) override
    {
        if (failWrites)
            return false;
        // The base write records the text before the hook runs, so the hook's count already holds
        // this write.
        const bool written = FakeInstrumentLink::WriteString(text);
        if (afterWrite)
            afterWrite(static_cast<int>(writes.size()));
        return written;
    }
    // Reports whatever a test or a hook last set. It drops to 0 only in Wait, so the program sees
    // an empty queue only after it has waited.
    std::int32_t Pending() override { return pending; }
    void Wait(std::int32_t) override
    {
        ++waits;
        pending = 0;
    }
};

class ScriptDownloadTest : public InstrumentFixture {
protected:
    std::unique_ptr<FakeInstrumentLink> MakeLink() override { return std::make_unique<DownloadLink>(); }

    void SetUp() override
    {
        InstrumentFixture::SetUp();
        // The cast holds only because MakeLink above makes a DownloadLink.
        link = static_cast<DownloadLink*>(instrument);
        ASSERT_TRUE(main->Device().Open());
        DeviceModule::state().gdblFirmwareVersion = 1.16;
        // Cleared after Open so that the tests see only what the script route writes.
        link->writes.clear();
    }

    QString WriteScript(const char* name, const std::string& content)
    {
        const QString path = TempFolder("scripts") + "/" + name;
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content.data(), static_cast<qint64>(content.size()));
        return path;
    }
    // A script of n characters: lines of a clean script, cut to length.
    static std::string ScriptOf(std::size_t n)
    {
        std::string text;
        while (text.size() < n)
            text += "imptest 1000 2000 10\r";
        text.resize(n);
        return text;
    }

    DownloadLink* link = nullptr;
};

TEST_F(ScriptDownloadTest, TheFileGoesInPiecesOfAtMost1024ThenRun)
{
    // The lengths straddle the piece size. 1023 and 1024 go as one piece. 1025 goes as 1024 + 1.
    // 2500 goes as 1024 + 1024 + 452. 25600 goes as 25 pieces, the longest script accepted; 25601
    // is refused in a later test.
    for (const std::size_t length : {1u, 1023u, 1024u, 1025u, 2500u, 25600u}) {
        SCOPED_TRACE(length);
        const std::string content = ScriptOf(length);
        const QString path = WriteScript("s.tvs", content);
        link->writes.clear();
        main->RunScriptFile(path);
        // The header is "loadscript", two spaces, the byte count and a CR.
        std::vector<std::string> expected{"loadscript  " + std::to_string(length) + "\r"};
        for (std::size_t at = 0; at < length; at += 1024)
            expected.push_back(content.substr(at, 1024));
        expected.push_back("run\r");
        EXPECT_EQ(Sent(), expected);
        EXPECT_TRUE(MainModule::gbfScriptRunning);
        // Set back so that each length starts with no script marked as running.
        MainModule::gbfScriptRunning = false;
    }
}

// The instrument takes the bytes after "loadscript" as the script, whoever sent
// them: a pen chosen while the script downloads (or the document's pen shown
// again as its window is activated) goes to the instrument as no "setpin" line.
TEST_F(ScriptDownloadTest, NothingElseReachesTheInstrumentWhileAScriptDownloads)
{
    frmDocument* document = NewDocument(TestType::Impedance);
    const std::string content = ScriptOf(2500);
    const QString path = WriteScript("s.tvs", content);
    link->writes.clear();
    // At n == 1, "loadscript" has just gone out, so the pen click lands mid-download. The
    // document's pen still changes to 2, but the expected writes hold no line for it.
    link->afterWrite = [this](int n) {
        if (n == 1)
            main->lblPen_MouseDown(2, Qt::LeftButton);
    };
    main->RunScriptFile(path);
    EXPECT_EQ(document->gCurrentPen, 2);
    EXPECT_EQ(link->writes, (std::vector<std::string>{"loadscript  2500\r", content.substr(0, 1024),
                                                      content.substr(1024, 1024), content.substr(2048), "run\r"}));
}

TEST_F(ScriptDownloadTest, APieceWaitsUntilTheLinkHasSentTheOneBefore)
{
    const QString path = WriteScript("s.tvs", ScriptOf(2500));
    // Every write leaves 700 pending, so before each of the three pieces the program finds the
    // queue busy and must call Wait, which clears it.
    link->afterWrite = [this](int) { link->pending = 700; };
    main->RunScriptFile(path);
    EXPECT_EQ(Sent().size(), 5u);   // loadscript, three pieces, run
    EXPECT_GE(link->waits, 3);      // one wait at least before each piece
}

TEST_F(ScriptDownloadTest, ADownloadThatDoesNotCompleteIsNotRun)
{
    struct Case {
        const char* name;
        std::function<void(DownloadLink&, frmSendScript&)> fault;
        std::size_t writes;
        QString message;
    };
    const Case cases[] = {
        {"Cancel after the first piece",
         [](DownloadLink& l, frmSendScript& send) {
             // Cancel is clicked once "loadscript" and the first piece are written, so exactly 2
             // writes are expected.
             l.afterWrite = [&send](int n) {
                 if (n == 2)
                     send.cmdCancel->click();
             };
         },
         2, "The script download was cancelled; the script was not run."},
        {"link closed after the first piece",
         [](DownloadLink& l, frmSendScript&) {
             // Closing the link at this point fails the download with the send error, not the
             // cancel message.
             l.afterWrite = [&l](int n) {
                 if (n == 2)
                     l.open = false;
             };
         },
         2, "The script could not be sent to the instrument; the script was not run."},
        {"write refused", [](DownloadLink& l, frmSendScript&) { l.failWrites = true; }, 0,
         "The script could not be sent to the instrument; the script was not run."},
    };
    const QString path = WriteScript("s.tvs", ScriptOf(2500));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Reopened because an earlier case closed the link.
        ASSERT_TRUE(main->Device().Open());
        link->writes.clear();
        link->afterWrite = nullptr;
        link->failWrites = false;
        // The fault is hooked onto the link and the send form before RunScriptFile runs.
        c.fault(*link, forms::the<frmSendScript>());
        forms::testing::ModalScript script;
        // Answers the one message box that each failure is expected to show.
        script.button(1);
        main->RunScriptFile(path);
        EXPECT_EQ(Sent().size(), c.writes);
        ASSERT_EQ(script.seen().size(), 1u);
        EXPECT_EQ(script.seen()[0].text, c.message);
        EXPECT_FALSE(MainModule::gbfScriptRunning);
        EXPECT_FALSE(forms::the<frmSendScript>().isLoaded());
    }
}

TEST_F(ScriptDownloadTest, FilesThatCannotBeSentAsTheyAreAreRefusedBeforeAnyDocumentCloses)
{
    NewDocument(TestType::Impedance);
    const QString fifo = TempFolder("scripts") + "/pipe.tvs";
    // A named pipe, which opening for reading would block on until a writer comes; the program
    // must refuse it as not a regular file.
    ASSERT_EQ(::mkfifo(fifo.toLocal8Bit().constData(), 0600), 0);
    struct Case {
        const char* name;
        QString path;
        QString message;
    };
    const Case cases[] = {
        {"empty", WriteScript("empty.tvs", ""), "The script file is empty"},
        {"NUL byte", WriteScript("nul.tvs", std::string("newimpf\r\0close\r", 15)), "The script file holds a NUL"},
        {"named pipe", fifo, "The script is not a regular file"},
        {"folder", TempFolder("scripts"), "The script is not a regular file"},
        {"missing", TempFolder("scripts") + "/none.tvs", "**Error: File Error 2\r\n"},
        {"longer than the instrument takes", WriteScript("long.tvs", ScriptOf(25601)),
         "The script is too long for the instrument (25601 bytes, 25600 at most): "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        forms::testing::ModalScript script;
        script.button(1);
        main->RunScriptFile(c.path);
        EXPECT_TRUE(Sent().empty());
        ASSERT_EQ(script.seen().size(), 1u);
        EXPECT_TRUE(script.seen()[0].text.startsWith(c.message)) << script.seen()[0].text.toStdString();
        EXPECT_EQ(script.seen()[0].title, "File Open Error");
        // The document opened above is still open, so each refusal comes before any document is
        // closed.
        EXPECT_EQ(MainModule::gcolDocuments->Count(), 1);
        EXPECT_FALSE(MainModule::gbfScriptRunning);
    }
}

// A script saved with LF line ends alone goes to the instrument as its CR twin,
// by every route that runs a script.
TEST_F(ScriptDownloadTest, AnLfScriptIsSentAsItsCrTwinByEveryRoute)
{
    std::string cr, lf;
    // Each line ends in exactly one character in both forms, so the two texts have the same
    // length, and the "loadscript" count is the same either way.
    for (const char* line : {"# two sweeps", "newimpf Twin", "imptest 1000 2000 10", "wait", "close"}) {
        cr += std::string(line) + "\r";
        lf += std::string(line) + "\n";
    }
    const QString path = WriteScript("linux.tvs", lf);
    struct Route {
        const char* name;
        std::function<void()> run;
        std::vector<std::string> before;   // what the route sends ahead of the script
    };
    const Route routes[] = {
        {"Test > Run Script",
         [&] {
             forms::testing::ModalScript script;
             script.files({path});
             main->mnuRunTestScript_Click();
         },
         {}},
        {"dropped file", [&] { main->MDIForm_OLEDragDrop({path}); }, {}},
        {"command line", [&] { MainModule::RunStartupRequest(MainModule::CommandLine({path})); }, {"y\r"}},
    };
    for (const Route& route : routes) {
        SCOPED_TRACE(route.name);
        link->writes.clear();
        MainModule::gbfScriptRunning = false;
        route.run();
        std::vector<std::string> expected = route.before;
        // The CR text is under 1024 bytes, so it goes as a single piece between the header and
        // "run".
        expected.insert(expected.end(), {"loadscript  " + std::to_string(cr.size()) + "\r", cr, "run\r"});
        EXPECT_EQ(Sent(), expected);
    }
}

TEST_F(ScriptDownloadTest, RunScriptChecksTheFileFirst)
{
    // 8 + 14 + 5 + 6 = 33 bytes, the count expected in the header below.
    const QString clean = WriteScript("clean.tvs", "newimpf\rimptest 1 2 3\rwait\rclose\r");
    const QString warned = WriteScript("warn.tvs", "wait\r");
    const QString wrong = WriteScript("wrong.tvs", "Wait\r");
    {
        forms::testing::ModalScript script;
        // Cancelling the file dialog sends nothing. The dialog's title is checked.
        script.cancel();
        main->mnuRunTestScript_Click();
        EXPECT_EQ(script.seen()[0].title, "Run Script");
        EXPECT_TRUE(Sent().empty());
    }
    {
        forms::testing::ModalScript script;
        script.files({clean});
        main->mnuRunTestScript_Click();
        EXPECT_EQ(Sent().front(), "loadscript  33\r");
        EXPECT_EQ(Sent().back(), "run\r");
    }
    // Reset so that the warned and wrong files start with nothing running and nothing sent.
    MainModule::gbfScriptRunning = false;
    link->writes.clear();
    for (const QString& path : {warned, wrong}) {
        SCOPED_TRACE(path.toStdString());
        forms::testing::ModalScript script;
        QString report;
        // The warned file is answered with button 2 and the wrong one with button 1. The hook
        // reads the checker's report from the messages form and unloads it, and in both cases
        // nothing reaches the instrument.
        script.files({path}).button(path == warned ? 2 : 1).operate([&](const forms::ModalRequest& request) {
            report = forms::the<frmMessages>().txtMessages->toPlainText();
            request.form->unload();
        });
        main->mnuRunTestScript_Click();
        EXPECT_TRUE(Sent().empty());
        EXPECT_TRUE(report.contains(path == warned ? "WARNING line 1" : "ERROR line 1")) << report.toStdString();
    }
}

TEST_F(ScriptDownloadTest, ReRunStartsTheStoredScript)
{
    NewDocument(TestType::Impedance);
    main->mnuReRunLastTestScript_Click();
    // Re-run sends no "loadscript" and no script text, only "y\r" and "run\r" in one write. It
    // also closes the open document.
    EXPECT_EQ(Sent(), std::vector<std::string>{"y\rrun\r"});
    EXPECT_TRUE(MainModule::gbfScriptRunning);
    EXPECT_EQ(MainModule::gcolDocuments->Count(), 0);
}

}  // namespace
