// The trim, instrument selection and about dialogs, and the soft reset
// around a file send.
#include "PellionFixture.h"
#include "frmAbout.h"
#include "frmDevice.h"
#include "frmVTrim.h"

#include "forms/Events.h"
#include "forms/MessageBox.h"

#include <QTimer>

namespace {

class DialogsTest : public PellionTest {};

// Each trim control sends its console command at once; a slider sends the
// command word alone, then its position, a blank, 0 and CR.
TEST_F(DialogsTest, TrimControlsSendTheirCommands)
{
    Start();
    Window().mnuPhaseTrim_Click();
    frmVTrim& trim = forms::the<frmVTrim>();
    EXPECT_TRUE(trim.isVisible());
    const struct {
        const char* name;
        std::function<void()> act;
        std::vector<std::string> writes;
    } cases[] = {
        {"tick -70 dB", [&] { trim.chkAtten->click(); }, {"@atten 28\r"}},
        {"untick -70 dB", [&] { trim.chkAtten->click(); }, {"@atten 0\r"}},
        {"tick CALDUT", [&] { trim.ckhCalDut->click(); }, {"@setcaldut 1 0\r"}},
        {"untick CALDUT", [&] { trim.ckhCalDut->click(); }, {"@setcaldut 0 0\r"}},
        {"tick Loop back", [&] { trim.chkLoopBack->click(); }, {"@loopback 1\r"}},
        {"untick Loop back", [&] { trim.chkLoopBack->click(); }, {"@loopback 0\r"}},
        {"VREF step", [&] { trim.sldVTRIM[0]->triggerAction(QAbstractSlider::SliderSingleStepSub); },
         {"@setvref ", "127 0\r"}},
        {"VDUT to 200", [&] { trim.sldVTRIM[1]->setSliderPosition(200); }, {"@setvdut ", "200 0\r"}},
        {"VREF to 0", [&] { trim.sldVTRIM[0]->setSliderPosition(0); }, {"@setvref ", "0 0\r"}},
    };
    for (const auto& c : cases) {
        link->writes.clear();
        c.act();
        EXPECT_EQ(link->writes, c.writes) << c.name;
    }
    EXPECT_EQ(trim.lblVREF[0]->text(), "VREF");
    EXPECT_EQ(trim.lblVREF[1]->text(), "VDUT");
}

// A trim command goes whole or not at all, and a refusal is said: no part of
// a line waits at the instrument to join the next one.
TEST_F(DialogsTest, ARefusedTrimCommandIsSaidAndNoPartOfItIsLeft)
{
    Start();
    frmVTrim& trim = forms::the<frmVTrim>();
    trim.show(&Window());
    script.button(forms::MsgResult::OK).button(forms::MsgResult::OK);

    link->drainOnPoll = false;
    link->pending = FakeQuillonCtrl::QueueSize - 10;   // room for "@setvdut " but not for all of it
    link->writes.clear();
    trim.sldVTRIM[1]->setSliderPosition(64);
    EXPECT_TRUE(link->writes.empty());

    link->pending = 0;
    Window().mnuOpenClose_Click();
    link->instruments.clear();   // closed, and nothing to reopen
    trim.chkAtten->click();
    EXPECT_TRUE(link->writes.empty());

    ASSERT_EQ(script.seen().size(), 2u);
    for (const forms::ModalRequest& message : script.seen()) {
        EXPECT_EQ(message.text, "went tits up");
        EXPECT_EQ(message.title, "Pellion");
    }

    // A closed link is opened first: its greeting goes before the command.
    link->instruments = {{0, "R41-00001"}};
    trim.sldVTRIM[0]->setSliderPosition(90);
    EXPECT_EQ(link->writes, (std::vector<std::string>{"ver\r", "@setvref ", "90 0\r"}));
}

// Closing the trim window and opening it again starts afresh; opening it
// while it is open keeps it as it is.
TEST_F(DialogsTest, TheTrimWindowOpensAfreshAfterItWasClosed)
{
    Start();
    Window().mnuPhaseTrim_Click();
    frmVTrim& trim = forms::the<frmVTrim>();
    trim.chkAtten->click();
    Window().mnuPhaseTrim_Click();
    EXPECT_TRUE(trim.chkAtten->isChecked());
    trim.unload(forms::UnloadMode::ControlMenu);
    link->writes.clear();
    Window().mnuPhaseTrim_Click();
    EXPECT_FALSE(trim.chkAtten->isChecked());
    EXPECT_EQ(trim.sldVTRIM[0]->value(), 128);
    EXPECT_TRUE(link->writes.empty()) << "nothing is sent when it opens";
}

// The list shows every instrument found among the ten instances, the first
// chosen; OK opens the chosen one on the command line's pipes.
TEST_F(DialogsTest, TheInstrumentListCoversAllTenInstances)
{
    std::map<int, std::string> ten;
    for (int i = 0; i < 10; ++i)
        ten[i] = "R41-0000" + std::to_string(i);
    const struct {
        const char* name;
        std::map<int, std::string> instruments;
        QStringList listed;
    } cases[] = {
        {"instances 0 and 1", {{0, "R41-00010"}, {1, "R41-00011"}}, {"R41-00010", "R41-00011"}},
        {"instances 2 and 3", {{2, "R41-00012"}, {3, "R41-00013"}}, {"R41-00012", "R41-00013"}},
        {"ten", ten, {"R41-00000", "R41-00001", "R41-00002", "R41-00003", "R41-00004", "R41-00005",
                      "R41-00006", "R41-00007", "R41-00008", "R41-00009"}},
        {"none", {}, {}},
    };
    link->instruments.clear();
    Start();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        link->instruments = c.instruments;
        QStringList listed;
        bool okEnabled = false;
        QString chosen;
        script.operate([&](const forms::ModalRequest&) {
            frmDevice& dialog = forms::the<frmDevice>();
            for (int i = 0; i < dialog.lstDevice->count(); ++i)
                listed << dialog.lstDevice->itemText(i);
            okEnabled = dialog.cmdOK->isEnabled();
            chosen = dialog.lstDevice->currentText();
            dialog.cmdCancel->click();
        });
        Window().mnuSelect_Click();
        EXPECT_EQ(listed, c.listed);
        EXPECT_EQ(okEnabled, !c.listed.isEmpty());
        EXPECT_EQ(chosen, c.listed.value(0));
        EXPECT_FALSE(forms::the<frmDevice>().isLoaded());
        EXPECT_FALSE(link->open) << "Cancel opens nothing";
    }
}

// The window closed (the program's end) while the instrument selection
// scans, before it shows: the selection ends with it and is not shown.
TEST_F(DialogsTest, ClosingTheWindowWhileTheSelectionScansEndsTheSelection)
{
    link->instruments.clear();
    Start();
    link->instruments = {{0, "R41-00010"}, {1, "R41-00011"}};
    QTimer::singleShot(0, [] { Window().unload(); });
    Window().mnuSelect_Click();
    EXPECT_FALSE(Window().isLoaded());
    EXPECT_FALSE(forms::the<frmDevice>().isLoaded()) << "loaded again by the rest of its scan";
    EXPECT_TRUE(script.seen().empty()) << "shown after the program's end";
}

TEST_F(DialogsTest, ChoosingAnInstrumentOpensItByItsSerialNumberOnTheCommandLinesPipes)
{
    link->instruments.clear();
    Start("-d=0 -i=3 -o=2");
    link->instruments = {{1, "R41-00021"}, {4, "R41-00024"}};
    link->calls.clear();
    script.operate([&](const forms::ModalRequest&) {
        frmDevice& dialog = forms::the<frmDevice>();
        forms::setListIndex(dialog.lstDevice.get(), 1);
        dialog.cmdOK->click();
    });
    Window().mnuSelect_Click();
    EXPECT_EQ(link->calls, (std::vector<std::string>{"SetConfiguration Quillon 3 2 0 'R41-00024'", "Open 0"}));
    EXPECT_EQ(link->openedInstance, 4);
    EXPECT_EQ(Window().menuBar->item("mnuOpenClose")->caption(), "Close");
    EXPECT_FALSE(Window().menuBar->item("mnuSelect")->visible());

    // Later openings look for the same instrument, wherever it now is.
    Window().mnuOpenClose_Click();
    Pump(std::chrono::milliseconds(20));
    link->instruments = {{0, "R41-00021"}, {2, "R41-00024"}};
    Window().mnuOpenClose_Click();
    EXPECT_EQ(link->openedInstance, 2);
    Window().mnuOpenClose_Click();
    Pump(std::chrono::milliseconds(20));
    link->instruments = {{0, "R41-00021"}};
    Window().mnuOpenClose_Click();
    EXPECT_FALSE(link->open) << "unplugged: no other instrument opens in its place";
}

TEST_F(DialogsTest, TheAboutBoxNamesTheProgramAndItsVersion)
{
    Start();
    QString caption, title, version, description;
    script.operate([&](const forms::ModalRequest&) {
        frmAbout& about = forms::the<frmAbout>();
        caption = about.caption();
        title = about.lblTitle->text();
        version = about.lblVersion->text();
        description = about.lblDescription->text();
        about.cmdOK->click();
    });
    Window().mnuAboutQelLog_Click();
    EXPECT_EQ(caption, "About Pellion");
    EXPECT_EQ(title, "Pellion");
    EXPECT_EQ(version, "Version 1.0.0");
    EXPECT_EQ(description, "Configuration console\n\n" + frmAbout::MakersNotice);
    EXPECT_FALSE(forms::the<frmAbout>().isLoaded());
}

// Send and Run: soft reset, the file once the instrument is back, "y" CR to
// start it and CR LF in the console, then the link opened afresh.
TEST_F(DialogsTest, SendAndRunResetsSendsAndStarts)
{
    Start();
    ProgramSettings().set("Files", "LastLoad", WriteFile("run.mot", "S9030000FC\r\n").string());
    link->writes.clear();
    link->onWrite = [this](const std::string& text) {
        if (text == "exe 0\ry\r" || text == "y\r")
            link->LoseLink();   // the instrument restarts
    };
    Window().mnuSendAndRun_Click();
    EXPECT_EQ(link->writes, (std::vector<std::string>{"exe 0\ry\r", "ver\r", "lsr\r", "S9030000FC\r\n", "y\r",
                                                      "ver\r"}));
    EXPECT_TRUE(Console().endsWith("\r\n"));
    EXPECT_TRUE(link->open);
}

TEST_F(DialogsTest, SendAndRunStopsWhenNoInstrumentReturnsAfterTheReset)
{
    Start();
    link->writes.clear();
    link->onWrite = [this](const std::string&) {
        link->LoseLink();
        link->instruments.clear();
    };
    Window().mnuSendAndRun_Click();
    EXPECT_EQ(link->writes, std::vector<std::string>{"exe 0\ry\r"});
    EXPECT_EQ(Window().menuBar->item("mnuOpenClose")->caption(), "Open");
}

}  // namespace
