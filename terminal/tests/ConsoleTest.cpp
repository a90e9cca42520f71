// The console: what arrives is shown, what is typed is sent, the menus send
// their requests, and the window follows the link's state.
#include "PellionFixture.h"

#include "SettingsFailureReport.h"
#include "forms/MessageBox.h"
#include "testing/FullDisk.h"
#include "forms/Twips.h"

#include <QApplication>

#include <cerrno>

namespace {

class ConsoleTest : public PellionTest {};

// Reads arriving as the console shows them: an erase sequence takes itself and
// the character before it, also when it is split over reads, and no other
// character of its read is lost; the oldest text goes at the limit.
TEST_F(ConsoleTest, TheAppendRuleErasesOneCharacterAndKeepsEverythingElse)
{
    const std::string full(31990, 'a');
    const struct {
        const char* name;
        std::string before;
        std::vector<std::string> reads;
        std::string after;
    } cases[] = {
        {"erase read alone", "abc", {"\b \b"}, "ab"},
        {"erase inside a read", "ab", {"x\b \by"}, "aby"},
        {"two erases", "abc", {"\b \b\b \b"}, "a"},
        {"erase split after BS", "abc", {"\b", " \b"}, "ab"},
        {"erase split after blank", "abc", {"\b ", "\bz"}, "abz"},
        {"erase on an empty console", "", {"\b \b"}, ""},
        {"plain text", "> ", {"ver\r\n"}, "> ver\r\n"},
        {"at the limit", full, {std::string(10, 'b') + std::string(10, 'c')},
         std::string(31980, 'a') + std::string(10, 'b') + std::string(10, 'c')},
    };
    forms::TextBox console;
    for (const auto& c : cases) {
        console.setText(QString::fromLatin1(c.before.data(), qsizetype(c.before.size())));
        for (const std::string& read : c.reads)
            LogWindow::AppendToConsole(console, read, std::int32_t(read.size()), LogWindow::ConsoleLimit);
        EXPECT_EQ(console.text().toLatin1().toStdString(), c.after) << c.name;
        EXPECT_EQ(console.selStart(), console.text().size()) << c.name << ": the caret after the new text";
    }
}

// 40000 characters are read as 32768 and 7232; the console keeps the newest
// 32000, so a read larger than the console loses its oldest text, not its newest.
TEST_F(ConsoleTest, ALargeArrivalIsReadInBufferSizedPiecesAndTheNewestTextStays)
{
    Start();
    std::string arriving;
    for (int i = 0; i < 40000; ++i)
        arriving += char('A' + i % 26);
    link->Receive(arriving);
    ASSERT_TRUE(PumpUntil([&] { return link->Available() == 0; }));
    EXPECT_EQ(link->readCounts, (std::vector<std::int32_t>{32768, 7232}));
    EXPECT_EQ(Console().toLatin1().toStdString(), arriving.substr(8000));
}

// A read that returns less than was asked adds what it returned, not the
// rest of the buffer.
TEST_F(ConsoleTest, OnlyWhatTheLinkReturnedIsAppended)
{
    Start();
    link->readLimit = 5;
    link->Receive("R41 firmware\r\n");
    ASSERT_TRUE(PumpUntil([&] { return link->Available() == 0; }));
    EXPECT_EQ(Console(), "R41 firmware\r\n");
}

TEST_F(ConsoleTest, TheWindowFollowsTheLinkOpenAndClosed)
{
    const auto expectState = [&](bool open) {
        LogWindow& w = Window();
        EXPECT_EQ(w.menuBar->item("mnuOpenClose")->caption(), open ? "Close" : "Open");
        EXPECT_EQ(w.EdtConsole->isEnabled(), open);
        EXPECT_EQ(w.menuBar->item("mnuSelect")->visible(), !open);
        EXPECT_EQ(w.EdtConsole->palette().color(QPalette::Base),
                  QApplication::palette().color(open ? QPalette::Base : QPalette::Button));
    };
    link->instruments.clear();
    Start();
    expectState(false);

    link->instruments = {{0, "R41-00001"}};
    Window().mnuOpenClose_Click();
    expectState(true);
    EXPECT_EQ(link->writes, std::vector<std::string>{"ver\r"});

    Window().mnuOpenClose_Click();   // "Close", then the Disconnect it raises
    expectState(false);
    Pump(std::chrono::milliseconds(20));
    expectState(false);
    EXPECT_FALSE(link->open);

    Window().mnuOpenClose_Click();
    expectState(true);
    link->LoseLink();
    ASSERT_TRUE(PumpUntil([&] { return !Window().EdtConsole->isEnabled(); }));
    expectState(false);

    // A command written while closed reopens the link.
    Window().mnuDeviceCommands_Click();
    expectState(true);
}

// Each key goes alone, without CR, and nothing is shown until the instrument
// echoes it; the menus' keys send their requests; unavailable items do nothing.
TEST_F(ConsoleTest, KeysAndMenuKeysSendTheirBytes)
{
    Start();
    Window().EdtConsole->setText("> ");
    const struct {
        int key;
        Qt::KeyboardModifiers modifiers;
        const char* text;
        std::vector<std::string> writes;
    } cases[] = {
        {Qt::Key_V, Qt::NoModifier, "v", {"v"}},
        {Qt::Key_Return, Qt::NoModifier, "\r", {"\r"}},
        {Qt::Key_Backspace, Qt::NoModifier, "\b", {"\b"}},
        {Qt::Key_Escape, Qt::NoModifier, "\x1b", {"\x1b"}},
        {Qt::Key_F1, Qt::NoModifier, "", {"\x1b[12\r"}},
        {Qt::Key_F2, Qt::NoModifier, "", {"\x1b[11\r"}},
        {Qt::Key_F3, Qt::NoModifier, "", {"\x1b[13\r"}},
        {Qt::Key_F4, Qt::NoModifier, "", {"\x1b[14\r"}},
        {Qt::Key_I, Qt::ControlModifier, "", {"platform\rver\r"}},
        {Qt::Key_F5, Qt::NoModifier, "", {}},
        {Qt::Key_F9, Qt::NoModifier, "", {}},
        {Qt::Key_F1, Qt::ControlModifier, "", {}},
    };
    for (const auto& c : cases) {
        link->writes.clear();
        Type(c.key, c.modifiers, QString::fromLatin1(c.text));
        EXPECT_EQ(link->writes, c.writes) << QKeySequence(c.key | c.modifiers).toString().toStdString();
    }
    EXPECT_EQ(Console(), "> ") << "no local echo";
    Type(Qt::Key_F11);
    EXPECT_EQ(Console(), "");
}

TEST_F(ConsoleTest, OnlyTheItemsTheProgramOffersCanBeChosen)
{
    link->instruments.clear();   // "Select Instrument" is there while no link is open
    Start();
    for (const char* name : {"mnuSendS", "mnuSendLast", "mnuSendAndRun", "mnuSendTextFile", "mnuSoftReset",
                             "mnuPhaseTrim", "mnuHelpContents", "mnuHelpSearch", "mnuAboutQuillonOcx"})
        EXPECT_FALSE(Window().menuBar->item(name)->enabled()) << name;
    for (const char* name : {"mnuExit", "mnuSelect", "mnuOpenClose", "mnuClearWindow", "mnuBuiltInCommnads",
                             "mnuDeviceCommands", "mnuGetCommandLine", "mnuRepeatLastCommand", "mnuAboutQelLog",
                             "mnuAboutDevice"})
        EXPECT_TRUE(Window().menuBar->item(name)->enabled()) << name;
}

TEST_F(ConsoleTest, AFullSendQueueIsSaid)
{
    Start();
    link->drainOnPoll = false;
    link->pending = FakeQuillonCtrl::QueueSize;
    script.button(forms::MsgResult::OK);
    Type(Qt::Key_A, Qt::NoModifier, "a");
    ASSERT_EQ(script.seen().size(), 1u);
    EXPECT_EQ(script.seen()[0].text, "Write Buffer Full");
    EXPECT_EQ(script.seen()[0].title, "Tits up!");
}

// The window's place is kept in the normal state; the state unless
// minimised; a first start is maximised.
TEST_F(ConsoleTest, PlacementIsSavedAtUnloadAndReadAtLoad)
{
    Start();
    EXPECT_EQ(Window().windowState(), forms::StateMaximized);
    Window().setWindowState(forms::StateNormal);
    Window().move(1500, 1200, 7500, 6000);
    Window().mnuExit_Click();
    EXPECT_FALSE(Window().isLoaded());
    EXPECT_FALSE(link->open);
    r41::SettingsStore settings = ProgramSettings();
    EXPECT_EQ(settings.get("Settings", "State"), "0");
    EXPECT_EQ(settings.get("Settings", "Left"), "1500");
    EXPECT_EQ(settings.get("Settings", "Width"), "7500");

    Start();
    EXPECT_EQ(Window().windowState(), forms::StateNormal);
    EXPECT_DOUBLE_EQ(Window().left(), 1500);
    EXPECT_DOUBLE_EQ(Window().height(), 6000);
    Window().setWindowState(forms::StateMinimized);
    Window().mnuExit_Click();
    EXPECT_EQ(settings.get("Settings", "State"), "0");
    EXPECT_EQ(settings.get("Settings", "Top"), "1200");
}

// A full disk at the end: the placement cannot be saved, which the system
// box says once the window has closed, with the settings file's path (the
// five settings are one write).
TEST_F(ConsoleTest, APlacementThatCannotBeSavedIsSaidOnceWithThePath)
{
    Start();
    Window().setWindowState(forms::StateNormal);
    testing_support::FullDisk full;
    script.button(forms::MsgResult::OK);
    Window().mnuExit_Click();
    EXPECT_FALSE(Window().isLoaded());
    EXPECT_TRUE(script.seen().empty()) << "a box inside the closing";
    forms::DoEvents();
    ASSERT_EQ(script.seen().size(), 1u);
    const QString path = QString::fromStdString(ProgramSettings().file().string());
    using r41::SettingsStore;
    EXPECT_EQ(script.seen()[0].text, SettingsFailureReport::MessageText(SettingsStore::Failure::Write, path, ENOSPC));
    EXPECT_TRUE(script.seen()[0].text.endsWith("\nNo space left on device"));
    EXPECT_EQ(script.seen()[0].title, SettingsFailureReport::MessageTitle(SettingsStore::Failure::Write));
    EXPECT_EQ(script.seen()[0].style, forms::MsgStyle::Exclamation);
    EXPECT_FALSE(ProgramSettings().contains("Settings", "Left"));
}

TEST_F(ConsoleTest, TheConsoleFillsTheWindowLessItsMargins)
{
    Start();
    Window().setWindowState(forms::StateNormal);
    Window().move(0, 0, 9000, 6000);
    Pump(std::chrono::milliseconds(20));
    const QWidget* console = Window().EdtConsole.get();
    const QWidget* area = console->parentWidget();
    EXPECT_EQ(console->x(), forms::twipsToPixels(100));
    EXPECT_EQ(console->y(), forms::twipsToPixels(100));
    EXPECT_EQ(console->width(), area->width() - 2 * forms::twipsToPixels(100));
    EXPECT_EQ(console->height(), area->height() - 2 * forms::twipsToPixels(100));
    EXPECT_GT(area->y(), 0) << "below the menu bar";
}

}  // namespace
