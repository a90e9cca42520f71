// Test > Start, Stop and Repeat, the question that guards a running test, and
// the window's testing state.
#include "InstrumentTestSupport.h"

#include "forms/testing/ModalScript.h"

#include <QToolBar>

namespace {

using DeviceModule::state;

// Fixture for the Test menu. Each test drives a handler of the main form and then reads back,
// through Sent(), the lines written to the simulated instrument.
class TestControl : public InstrumentFixture {
protected:
    // Makes a document of the given kind with gbfSendZoom off, so a start writes only kStartLines
    // and the kind's tail.
    frmDocument* ReadyDocument(std::int16_t kind)
    {
        frmDocument* document = NewDocument(kind);
        document->gbfSendZoom = false;
        // The writes are cleared once the document exists, so Sent() holds only what the tested
        // action writes.
        instrument->writes.clear();
        return document;
    }
};

// The settings lines that every start in these tests writes, in this order, before the kind's own
// tail.
const std::vector<std::string> kStartLines = {"idlefreq -1\r", "points  100\r", "atten  0\r", "repeat  0\r",
                                              "sweepmode  2\r", "period  0\r", "phase 1\r"};

// One document kind and the lines a start writes after kStartLines.
struct KindCase {
    std::int16_t kind;
    std::vector<std::string> tail;
};

TEST_F(TestControl, StartWritesTheSweepSettingsThenTheTestWord)
{
    // Reactance writes "phase 1" a second time. In every case the test word follows "y\r" within
    // the same write.
    const KindCase cases[] = {{TestType::Impedance, {"y\rimptest\r"}},
                              {TestType::Reactance, {"phase 1\r", "y\rimptest\r"}},
                              {TestType::Amplitude, {"y\ramptest\r"}}};
    // The cases share one fixture. ReadyDocument clears the writes for each case, so no case sees
    // the lines of an earlier one.
    for (const KindCase& c : cases) {
        ReadyDocument(c.kind);
        main->mnuTestStart_Click();
        std::vector<std::string> expected = kStartLines;
        expected.insert(expected.end(), c.tail.begin(), c.tail.end());
        EXPECT_EQ(Sent(), expected) << c.kind;
    }
}

TEST_F(TestControl, StartWhileTestingDoesNothing)
{
    ReadyDocument(TestType::Impedance);
    // Setting gbfTesting by hand stands in for a running test. Neither of the two clicks may write
    // anything.
    MainModule::gbfTesting = true;
    main->mnuTestStart_Click();
    main->mnuTestStart_Click();
    EXPECT_TRUE(Sent().empty());
}

TEST_F(TestControl, XLabelIsComparedWithoutCase)
{
    frmDocument* document = ReadyDocument(TestType::Impedance);
    // The impedance kind still starts when the label differs from the expected one only in letter
    // case.
    document->sgGraph->setXAxisLabel(QStringLiteral("FREQUENCY - hz"));
    main->mnuTestStart_Click();
    EXPECT_EQ(Sent().back(), "y\rimptest\r");
}

// name labels a failing case, spoil makes the document unfit, and text, title and style describe
// the single message box that is expected.
struct RefusalCase {
    const char* name;
    std::function<void(frmDocument&)> spoil;
    const char* text;
    const char* title;
    int style;
};

TEST_F(TestControl, RefusedDocumentsGetNothingWritten)
{
    const RefusalCase cases[] = {
        {"X axis", [](frmDocument& d) { d.sgGraph->setXAxisLabel(QStringLiteral("Time - s")); },
         "Graph not suitable for data!", "Wrong graph type!", 48},
        {"all pens locked", [](frmDocument& d) { d.LockAllPens(); }, "All pens are locked!", "Information", 64},
        {"newer format", [](frmDocument& d) { d.giDocumentVersion = 2; },
         "New data format. Please check for updates.", "Data acquisition not possible", 64},
    };
    for (const RefusalCase& c : cases) {
        frmDocument* document = ReadyDocument(TestType::Impedance);
        // gbfSendZoom is on here, and even so nothing may be written.
        document->gbfSendZoom = true;
        c.spoil(*document);
        // Cleared again after the spoil, so that only what the start writes is checked.
        instrument->writes.clear();
        forms::testing::ModalScript script;
        // The script answers the message box with button 1. The test asserts that exactly one box
        // appeared.
        script.button(1);
        main->mnuTestStart_Click();
        ASSERT_EQ(script.seen().size(), 1u) << c.name;
        EXPECT_EQ(script.seen()[0].text, c.text);
        EXPECT_EQ(script.seen()[0].title, c.title);
        EXPECT_EQ(MessageStyle(), c.style);
        EXPECT_TRUE(Sent().empty()) << c.name;
    }
}

TEST_F(TestControl, ALockedPenGivesWayToTheNextFreeOne)
{
    frmDocument* document = ReadyDocument(TestType::Impedance);
    // With pen 0 locked, the start moves gCurrentPen to pen 1 and still sends the test word.
    document->UpdatePenLock(0, true);
    instrument->writes.clear();
    main->mnuTestStart_Click();
    EXPECT_EQ(document->gCurrentPen, 1);
    EXPECT_EQ(Sent().back(), "y\rimptest\r");
}

TEST_F(TestControl, APenWithDataAsksBeforeItIsOverwritten)
{
    frmDocument* document = ReadyDocument(TestType::Impedance);
    // Pen 0 now has data at point 1023, so the start asks before it overwrites the pen.
    document->sgGraph->setYData(0, 1023, 5.0f);
    {
        forms::testing::ModalScript script;
        // Button 2 declines. The settings lines have already gone out before the question, but the
        // test word is never sent.
        script.button(2);
        main->mnuTestStart_Click();
        ASSERT_EQ(script.seen().size(), 1u);
        EXPECT_EQ(script.seen()[0].text, "Do you want to overwrite this pen?");
        EXPECT_EQ(script.seen()[0].title, "Overwrite existing?");
        EXPECT_EQ(Sent(), kStartLines) << "the settings lines stay sent, no test word";
    }
    // With PromptOverwrite set to "0", the question is skipped and the start completes.
    AppSettings().set("Prompts", "PromptOverwrite", "0");
    instrument->writes.clear();
    main->mnuTestStart_Click();
    EXPECT_EQ(Sent().back(), "y\rimptest\r");
}

TEST_F(TestControl, QuestionTestCancel)
{
    ReadyDocument(TestType::Impedance);
    // A 'D' record on its own enters the testing state.
    Receive(Record('D', 0, 0, 1000, 2000, 0));
    ASSERT_TRUE(MainModule::gbfTesting);
    instrument->writes.clear();
    {
        forms::testing::ModalScript script;
        script.button(2);
        // Button 2 keeps the test: the call returns true, and nothing changes or is written.
        EXPECT_TRUE(main->QuestionTestCancel());
        EXPECT_EQ(script.seen()[0].title, "Abort test?");
        EXPECT_TRUE(MainModule::gbfTesting);
        EXPECT_TRUE(Sent().empty());
    }
    forms::testing::ModalScript script;
    script.button(1);
    // Button 1 aborts the test: the call returns false, gbfTesting is cleared, a single "y\r" is
    // written and panel 1 goes back to "Connected".
    EXPECT_FALSE(main->QuestionTestCancel());
    EXPECT_FALSE(MainModule::gbfTesting);
    EXPECT_EQ(Sent(), std::vector<std::string>{"y\r"});
    EXPECT_EQ(Panel(1), "Connected");
}

TEST_F(TestControl, TestingStateRewritesTheSubtitle)
{
    frmDocument* document = ReadyDocument(TestType::Impedance);
    document->sgGraph->setSubTitle(QStringLiteral("old"));
    main->GUISetPlotting();
    const QString stamp = document->sgGraph->TXAxisLabel();
    ASSERT_TRUE(stamp.contains(QLatin1String(" | ")));
    // GUISetPlotting replaces a non-empty subtitle with the x-axis label stamp, whose first " | "
    // becomes two spaces. For example, "a | b" gives "a  b".
    EXPECT_EQ(document->sgGraph->SubTitle(), QString(stamp).replace(stamp.indexOf(" | "), 3, QStringLiteral("  ")));
    EXPECT_FALSE(main->tbPenBar->widget()->isEnabled());
    main->GUISetViewing();
    EXPECT_TRUE(main->tbPenBar->widget()->isEnabled());

    document->sgGraph->setSubTitle(QString());
    main->GUISetPlotting();
    // An empty subtitle stays empty while plotting.
    EXPECT_TRUE(document->sgGraph->SubTitle().isEmpty());
    main->GUISetViewing();
}

TEST_F(TestControl, DisconnectionDuringASweepReturnsToViewing)
{
    RecordingSettingsView view;
    DeviceModule::SetSettingsView(&view);
    ReadyDocument(TestType::Impedance);
    // The V, D, P and F records together build a running test with a serial number and progress
    // shown in the panels.
    Receive(TextRecord('V', 0, "R41-7") + Record('D', 0, 0, 1000, 2000, 0) + Record('P', 0, 10) +
            Record('F', 1, 1000, 50, 1, 1, 0));
    ASSERT_TRUE(MainModule::gbfTesting);
    // open is set false before Disconnect, so the link reads as closed when the disconnection is
    // handled.
    instrument->open = false;
    instrument->Disconnect();
    EXPECT_FALSE(MainModule::gbfTesting);
    EXPECT_EQ(Panel(1), "Disconnected");
    EXPECT_EQ(Panel(2), "1");
    // Panels 3 to 10 are emptied, while panel 2 keeps "1".
    for (int panel = 3; panel <= 10; ++panel)
        EXPECT_TRUE(Panel(panel).isEmpty()) << panel;
    EXPECT_TRUE(main->tbPenBar->widget()->isEnabled());
    EXPECT_EQ(state().strSerialNumber, "Device");
}

TEST_F(TestControl, RepeatTogglesAndSavesWithTheLinkClosed)
{
    // Repeat must toggle and save even while the link is closed.
    main->Device().Close();
    main->mnuTestRepeat_Click();
    EXPECT_TRUE(state().bfRepeat);
    EXPECT_TRUE(main->mnuTestRepeat->checked());
    // The setting is stored as the text "True" or "False" under Device/bfRepeat.
    EXPECT_EQ(AppSettings().get("Device", "bfRepeat", ""), "True");
    main->mnuTestRepeat_Click();
    EXPECT_FALSE(main->mnuTestRepeat->checked());
    EXPECT_EQ(AppSettings().get("Device", "bfRepeat", ""), "False");
}

TEST_F(TestControl, StopSendsYAndSwitchesTheMonitorOff)
{
    RecordingSettingsView view;
    view.monitor = true;
    DeviceModule::SetSettingsView(&view);
    frmDocument* document = ReadyDocument(TestType::Impedance);
    // Stop also clears a running script flag.
    MainModule::gbfScriptRunning = true;
    main->mnuTestStopTest_Click();
    EXPECT_EQ(Sent(), std::vector<std::string>{"y\r"});
    EXPECT_FALSE(MainModule::gbfScriptRunning);
    EXPECT_TRUE(document->gbfSendZoom);
    // The settings view is told to switch the monitor off before it gets a zero level.
    EXPECT_EQ(view.calls, (std::vector<QString>{"monitor off", "level 0 0 1"}));
}

}  // namespace
