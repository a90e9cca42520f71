// The command line and the ways the window opens the link.
#include "PellionFixture.h"

#include "forms/MessageBox.h"
#include "testing/RelativeRuntimeStart.h"

#include <QStringList>

namespace {

class CommandLineTest : public PellionTest {};

// Started with a relative runtime folder, the program makes no folder where it
// was started: the value is dropped before Qt reads it.
TEST(ProgramStartTest, ARelativeRuntimeFolderMakesNoFolderWhereTheProgramStarted)
{
    testing_support::expectNoFolderWhereStartedWithRelativeRuntimeFolder(PELLION_PROGRAM);
}

std::vector<std::string> TriesOfInstances(int last, int in, int out)
{
    std::vector<std::string> calls;
    for (int instance = 0; instance <= last; ++instance) {
        calls.push_back("SetConfiguration Quillon " + std::to_string(in) + " " + std::to_string(out) + " " +
                        std::to_string(instance) + " ''");
        calls.push_back("Open " + std::to_string(instance));
        if (instance < last)
            calls.push_back("Close");
    }
    return calls;
}

std::vector<std::string> OneTry(int instance, int in, int out)
{
    return {"SetConfiguration Quillon " + std::to_string(in) + " " + std::to_string(out) + " " +
                std::to_string(instance) + " ''",
            "Open " + std::to_string(instance)};
}

// Each command line, the messages it gives and how the link is opened: one
// attempt with the options given, else instances 0 to 9 in turn on pipes 1
// and 0 until one opens (here the instrument is at instance 3).
TEST_F(CommandLineTest, OptionsChooseOneAttemptAndAnythingElseTheInstancesInTurn)
{
    const struct {
        const char* text;
        QStringList invalidWords;
        std::vector<std::string> calls;
    } cases[] = {
        {"", {}, TriesOfInstances(3, 1, 0)},
        {"-d=3 -i=3 -o=2", {}, OneTry(3, 3, 2)},
        {"-d=3", {}, OneTry(3, 0, 0)},
        {"-d=1 foo", {"foo"}, TriesOfInstances(3, 1, 0)},
        {"foo -d=3", {"foo"}, OneTry(3, 0, 0)},
        {"-D=3", {"-D=3"}, TriesOfInstances(3, 1, 0)},
        {"-d ab", {}, TriesOfInstances(3, 1, 0)},
        {"-d=2.5", {}, OneTry(2, 0, 0)},
        {"-d=3.5", {}, OneTry(4, 0, 0)},
        {"-d=x", {}, OneTry(0, 0, 0)},
        {"-d=", {}, OneTry(0, 0, 0)},
        {"-d=3  -o=2", {}, OneTry(3, 0, 2)},
        {"-d=40000", {"-d=40000"}, TriesOfInstances(3, 1, 0)},
        // A decimal number only: no hexadecimal or octal prefix, no "D" exponent.
        {"-d=&H3", {}, OneTry(0, 0, 0)},
        {"-d=&O5", {}, OneTry(0, 0, 0)},
        {"-d=&7", {}, OneTry(0, 0, 0)},
        {"-d=1D1", {}, OneTry(1, 0, 0)},
        {"-d=1E1", {}, OneTry(10, 0, 0)},
        {"-d=3x -i=2.5e0 -o=-0", {}, OneTry(3, 2, 0)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        TearDown();
        SetUp();
        link->instruments = {{3, "R41-00003"}};
        const std::size_t seenBefore = script.seen().size();
        for (int i = 0; i < c.invalidWords.size(); ++i)
            script.button(forms::MsgResult::OK);
        Start(QString::fromLatin1(c.text));
        std::vector<std::string> calls = link->calls;
        calls.erase(calls.begin());   // the share mode, set when the window loads
        EXPECT_EQ(calls, c.calls);
        ASSERT_EQ(script.seen().size() - seenBefore, static_cast<std::size_t>(c.invalidWords.size()));
        for (int i = 0; i < c.invalidWords.size(); ++i) {
            const forms::ModalRequest& message = script.seen()[seenBefore + std::size_t(i)];
            EXPECT_EQ(message.text, "Invalid command line option" + c.invalidWords[i]);
            EXPECT_EQ(message.title, "Command Line");
            EXPECT_EQ(message.style, forms::MsgStyle::Information);
        }
    }
}

// The graphing program starts the terminal on the console pipes of its own
// instrument; with its test schedule option on, both share the instrument.
TEST_F(CommandLineTest, TheMainProgramsCommandLineOpensTheConsolePipesSharedWhenItsOptionIsOn)
{
    for (const char* option : {"0", "1"}) {
        SCOPED_TRACE(option);
        TearDown();
        SetUp();
        r41::SettingsStore(MainModule::AppTitle.toStdString()).set("privilege", "TestSchedule", option);
        modMain::Main({"-d=0", "-i=3", "-o=2"});
        EXPECT_EQ(link->calls.front(), std::string("SetShareAccess ") + option);
        EXPECT_TRUE(link->open);
        EXPECT_EQ(link->inPipe, 3);
        EXPECT_EQ(link->outPipe, 2);
        EXPECT_EQ(link->writes, std::vector<std::string>{"ver\r"}) << "the first thing sent";
    }
}

TEST_F(CommandLineTest, NoInstrumentOpensWithoutAMessageAndTheWindowStaysClosed)
{
    link->instruments.clear();
    Start("-d=2 -i=3 -o=2");
    EXPECT_FALSE(link->open);
    EXPECT_EQ(Window().menuBar->item("mnuOpenClose")->caption(), "Open");
    EXPECT_TRUE(link->writes.empty());
}

// A configuration the link refuses (it is open) is said, and nothing is
// opened with what the link held before.
TEST_F(CommandLineTest, ARefusedConfigurationIsSaidAndNothingIsOpened)
{
    Start("-d=0 -i=3 -o=2");
    Window().Device_Disconnect();
    link->open = true;   // opened meanwhile behind the window's back
    link->calls.clear();
    script.button(forms::MsgResult::OK);
    Window().mnuOpenClose_Click();
    ASSERT_EQ(script.seen().size(), 1u);
    EXPECT_EQ(script.seen()[0].text,
              "The instrument link refused its configuration (instance 0, IN pipe 3, OUT pipe 2) because it is open.");
    EXPECT_EQ(link->calls, std::vector<std::string>{"SetConfiguration Quillon 3 2 0 ''"});
}

}  // namespace
