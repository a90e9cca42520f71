// Sending files: "lsr" CR, then pieces of at most 16383 characters, each
// when the link's send queue has emptied; how a transfer ends.
#include "PellionFixture.h"

#include "forms/MessageBox.h"
#include "testing/PipeWithoutWriter.h"

#include <QProgressBar>

namespace {

class SendFileTest : public PellionTest {
protected:
    void SetUp() override
    {
        PellionTest::SetUp();
        // Start runs before the clears, so whatever start-up sent to the link is dropped and each
        // test sees only what it causes.
        Start();
        link->writes.clear();
        link->pendingAtWrite.clear();
    }

    // An S-record-like file of n bytes (no NUL), chosen as the download file.
    std::string ChooseFile(std::size_t n)
    {
        // For example, n = 12 gives "012345678901". Every 40th character is a newline, and no byte
        // is NUL.
        std::string bytes;
        for (std::size_t i = 0; i < n; ++i)
            bytes += i % 40 == 39 ? '\n' : char('0' + i % 10);
        // Storing the path as LastLoad in the settings is what chooses it: Send S-Record reads
        // that value.
        ChoosePath(WriteFile("image.mot", bytes));
        return bytes;
    }

    void ChoosePath(const std::filesystem::path& path)
    {
        ProgramSettings().set("Files", "LastLoad", path.string());
    }

    std::vector<std::size_t> PieceSizes() const
    {
        std::vector<std::size_t> sizes;
        // writes[0] is the "lsr\r" command, so the piece sizes start at index 1.
        for (std::size_t i = 1; i < link->writes.size(); ++i)
            sizes.push_back(link->writes[i].size());
        return sizes;
    }

    // Runs an action after the n-th piece has been handed to the link.
    void AfterPiece(std::size_t n, std::function<void()> action)
    {
        link->onWrite = [this, n, action](const std::string&) {
            // onWrite runs after the text is recorded, and writes[0] is "lsr\r". So a size of n +
            // 1 means the n-th piece has just been queued, and the action runs before the next
            // piece.
            if (link->writes.size() == n + 1)
                action();
        };
    }
};

TEST_F(SendFileTest, PiecesFollowTheQueueAndAddUpToTheFile)
{
    const struct {
        std::size_t length;
        std::vector<std::size_t> pieces;
    } cases[] = {
        {16383, {16383}},
        {16384, {16383, 1}},
        {40000, {16383, 16383, 7234}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.length);
        // One link serves all the cases, so its records are emptied for each one.
        link->writes.clear();
        link->pendingAtWrite.clear();
        const std::string file = ChooseFile(c.length);
        std::vector<int> progressAtPiece;
        std::vector<int> progressMaximum;
        // Records the dialog's progress at the moment each text is queued.
        link->onWrite = [&](const std::string&) {
            progressAtPiece.push_back(SendDialog().ProgressBar->value());
            progressMaximum.push_back(SendDialog().ProgressBar->maximum());
        };
        // The checks come straight after the click, so the whole transfer has finished and the
        // dialog has closed by the time the click returns.
        Window().mnuSendLast_Click();
        ASSERT_FALSE(link->writes.empty());
        EXPECT_EQ(link->writes.front(), "lsr\r");
        EXPECT_EQ(PieceSizes(), c.pieces);
        EXPECT_EQ(link->AllWritten(), "lsr\r" + file);
        // With drainOnPoll left true, Pending() empties the queue after reporting it. A zero here
        // shows each piece waited until the queue had emptied.
        for (std::size_t i = 1; i < link->pendingAtWrite.size(); ++i)
            EXPECT_EQ(link->pendingAtWrite[i], 0) << "piece " << i << " waited for an empty queue";
        EXPECT_EQ(progressMaximum.back(), int(c.length));
        // The value is read when the last piece is queued, so it counts only what went before it:
        // 40000 - 7234 = 32766.
        EXPECT_EQ(progressAtPiece.back(), int(c.length - c.pieces.back())) << "the progress counts what went";
        EXPECT_FALSE(SendDialog().isLoaded()) << "the dialog closes after its transfer";
        EXPECT_FALSE(SendDialog().Transferring());
    }
}

TEST_F(SendFileTest, AnEmptyFileSendsNothingAndTheNextTransferOpensNormally)
{
    ChooseFile(0);
    Window().mnuSendLast_Click();
    // An empty file sends nothing, not even the "lsr" command.
    EXPECT_TRUE(link->writes.empty());
    EXPECT_FALSE(SendDialog().isLoaded());
    ChooseFile(10);
    Window().mnuSendLast_Click();
    // The second transfer starts normally, so the empty one left no transfer state behind.
    EXPECT_EQ(link->AllWritten().substr(0, 4), "lsr\r");
}

// Files that cannot go are refused with a message before anything is sent.
TEST_F(SendFileTest, AFileThatCannotBeSentIsRefusedBeforeAnythingGoes)
{
    const auto folder = testing_support::TestEnvironment::makeTempDir("refused");
    // Giving the length 15 keeps the embedded NUL; built from the bare literal, the string would
    // stop before it.
    const auto withNul = WriteFile("nul.mot", std::string("S0030000FC\r\nS1\0", 15));
    const auto huge = folder / "huge.mot";
    {
        std::FILE* file = std::fopen(huge.c_str(), "wb");
        std::fclose(file);
        // 2^31 is 2147483648 bytes, one more than the 2147483647 named in the expected message.
        std::filesystem::resize_file(huge, std::uintmax_t{1} << 31);   // sparse: no disk used
    }
    // Neither a pipe that no program writes to nor a device holds the program.
    const testing_support::PipeWithoutWriter pipe(folder / "pipe.mot");
    ASSERT_TRUE(pipe.made());
    const struct {
        std::filesystem::path path;
        std::string message;
    } cases[] = {
        {folder / "missing.mot", "**Error: File Error 2\r\n"},
        {folder, "**Error: File Error 21\r\n"},
        {withNul, "The file holds a NUL byte and cannot be sent as text: "},
        {huge, "The file is too large to send: " + huge.string() + "\r\nToo large: more than 2147483647 bytes"},
        {pipe.path(), "The file cannot be sent: " + pipe.path().string() + "\r\nNot a regular file: a pipe"},
        {"/dev/zero", "The file cannot be sent: /dev/zero\r\nNot a regular file: a device"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.string());
        ChoosePath(c.path);
        const std::size_t seen = script.seen().size();
        // Queues the answer for exactly one modal. The size check below then proves that no
        // chooser and no second message appeared.
        script.button(forms::MsgResult::OK);
        Window().mnuSendLast_Click();
        ASSERT_EQ(script.seen().size(), seen + 1);
        EXPECT_TRUE(script.seen().back().text.startsWith(QString::fromStdString(c.message)))
            << script.seen().back().text.toStdString();
        EXPECT_EQ(script.seen().back().title, "Pellion");
        EXPECT_TRUE(link->writes.empty());
        EXPECT_FALSE(SendDialog().isLoaded());
    }
    // The sparse file is removed at the end, even though it used no disk.
    std::filesystem::remove(huge);
    EXPECT_FALSE(pipe.released()) << "the pipe was waited for";
}

// With no file chosen the chooser comes first; cancelling it leaves the
// placeholder, which cannot be opened.
TEST_F(SendFileTest, SendingWithNoFileChosenAsksForOneFirst)
{
    // The answers are used in order: cancel for the file chooser, then OK for the error message
    // that follows.
    script.cancel().button(forms::MsgResult::OK);
    Window().mnuSendLast_Click();
    ASSERT_EQ(script.seen().size(), 2u);
    EXPECT_EQ(script.seen()[0].kind, forms::ModalKind::OpenFile);
    EXPECT_EQ(script.seen()[1].text, "**Error: File Error 2\r\n");

    const auto chosen = WriteFile("chosen.mot", "S9030000FC\r\n");
    // Supplies the file the next chooser returns. The chosen path must then be stored as LastLoad.
    script.files({QString::fromStdString(chosen.string())});
    Window().mnuSendLast_Click();
    EXPECT_EQ(link->AllWritten(), "lsr\rS9030000FC\r\n");
    EXPECT_EQ(ProgramSettings().get("Files", "LastLoad"), chosen.string());
}

// A transfer that stops early says how much of the file went.
TEST_F(SendFileTest, CancelAndALostLinkStopBeforeTheNextPieceAndSaySo)
{
    const struct {
        const char* name;
        std::function<void()> stop;
        QString message;
    } cases[] = {
        {"cancel", [] { SendDialog().cmdCancel->click(); }, "The transfer was cancelled: 16383 of 40000 bytes were sent."},
        {"link lost", [this] { link->LoseLink(); }, "The instrument link closed: 16383 of 40000 bytes were sent."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The cancel case leaves the link open. The lost-link case runs last, so each case starts
        // on an open link.
        ASSERT_TRUE(link->open);
        link->writes.clear();
        ChooseFile(40000);
        // Stops the transfer once the first 16383-character piece is queued, leaving 23617 of the
        // 40000 bytes unsent.
        AfterPiece(1, c.stop);
        const std::size_t seen = script.seen().size();
        script.button(forms::MsgResult::OK);
        Window().mnuSendLast_Click();
        EXPECT_EQ(PieceSizes(), std::vector<std::size_t>{16383});
        ASSERT_EQ(script.seen().size(), seen + 1);
        EXPECT_EQ(script.seen().back().text, c.message);
        EXPECT_FALSE(SendDialog().isLoaded());
        // Cleared so that this case's stop action cannot fire during the next case.
        link->onWrite = nullptr;
    }
}

// A closed link is opened first, so its greeting goes before "lsr"; a link
// that cannot be opened, or refuses "lsr", sends nothing and says so.
TEST_F(SendFileTest, TheFileGoesOnAnOpenLinkOrNotAtAll)
{
    Window().mnuOpenClose_Click();
    // The pump lets the Disconnect that the fake posts after Close reach the window before the
    // next send.
    Pump(std::chrono::milliseconds(20));
    const std::string file = ChooseFile(100);
    Window().mnuSendLast_Click();
    // The link was closed, so sending opens it first. Its greeting, "ver\r", goes before the
    // command and the file.
    EXPECT_EQ(link->writes, (std::vector<std::string>{"ver\r", "lsr\r", file}));

    const struct {
        const char* name;
        std::function<void()> prepare;
        QStringList messages;
    } cases[] = {
        {"closed, no instrument",
         [this] {
             Window().mnuOpenClose_Click();
             // With no instrument left, opening the link fails when the send tries it.
             link->instruments.clear();
         },
         {"The instrument link closed: 0 of 100 bytes were sent."}},
        {"send queue full",
         [this] {
             link->instruments = {{0, "R41-00001"}};
             Window().mnuOpenClose_Click();
             link->drainOnPoll = false;
             // A full queue that never drains leaves no free space for "lsr".
             link->pending = FakeQuillonCtrl::QueueSize;
         },
         {"Write Buffer Full", "The instrument link refused the file: 0 of 100 bytes were sent."}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.prepare();
        Pump(std::chrono::milliseconds(20));
        // Writes are cleared after the pump, so any greeting sent when a case reopens the link is
        // not counted.
        link->writes.clear();
        const std::size_t seen = script.seen().size();
        for (int i = 0; i < c.messages.size(); ++i)
            script.button(forms::MsgResult::OK);
        Window().mnuSendLast_Click();
        EXPECT_TRUE(link->writes.empty());
        QStringList messages;
        for (std::size_t i = seen; i < script.seen().size(); ++i)
            messages << script.seen()[i].text;
        EXPECT_EQ(messages, c.messages);
    }
}

// Keys typed during a transfer go after its last piece, and a second
// transfer cannot start meanwhile.
TEST_F(SendFileTest, KeysWaitForTheTransferAndASecondTransferIsRefused)
{
    const std::string file = ChooseFile(40000);
    // One OK for each refusal: the second Send S-Record, then Send and Run.
    script.button(forms::MsgResult::OK).button(forms::MsgResult::OK);
    AfterPiece(1, [this] {
        Type(Qt::Key_A, Qt::NoModifier, "a");
        Type(Qt::Key_Return, Qt::NoModifier, "\r");
        Window().mnuSendLast_Click();
        // These all happen while the transfer is between its first and second pieces.
        Window().mnuSendAndRun_Click();
    });
    Window().mnuSendLast_Click();
    EXPECT_EQ(link->AllWritten(), "lsr\r" + file + "a\r");
    // The typed keys go as their own text, queued after the file's last piece.
    EXPECT_EQ(link->writes.back(), "a\r");
    ASSERT_EQ(script.seen().size(), 2u) << "Send S-Record, then Send and Run";
    for (const forms::ModalRequest& message : script.seen())
        EXPECT_EQ(message.text, "A file is being sent to the instrument. Wait until it has gone, or cancel it.");
    Type(Qt::Key_B, Qt::NoModifier, "b");
    EXPECT_EQ(link->writes.back(), "b") << "after the transfer keys go at once";
}

// A text file goes the same way, with no dialog shown.
TEST_F(SendFileTest, ATextFileIsSentWithoutTheDialog)
{
    const auto text = WriteFile("notes.txt", "ver\r");
    script.files({QString::fromStdString(text.string())});
    bool shown = false;
    // shown stays true once the dialog has been seen visible at any write.
    link->onWrite = [&](const std::string&) { shown = shown || SendDialog().isVisible(); };
    Window().mnuSendTextFile_Click();
    EXPECT_EQ(link->AllWritten(), "lsr\rver\r");
    EXPECT_FALSE(shown);
    script.cancel();
    Window().mnuSendTextFile_Click();
    // A cancelled chooser must leave the earlier writes unchanged.
    EXPECT_EQ(link->AllWritten(), "lsr\rver\r") << "a cancelled chooser sends nothing";
}

}  // namespace
