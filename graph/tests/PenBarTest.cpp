// The pen bar: label clicks, the exact "setpin" commands, colours and the
// Lock, UnlockAll, View and ViewAll buttons.
#include "TarnveilFixture.h"

#include "ClickLabel.h"

namespace {

using Writes = std::vector<std::string>;

class PenBarTest : public TarnveilFixture {
protected:
    // Instance 0 is made openable and the link opened, then the recorded writes are cleared so the
    // checks see only commands sent after the link is up.
    void OpenLink()
    {
        device->openableInstances = {0};
        main->OpenFirstDeviceFound();
        device->writes.clear();
    }
    // Presses the left mouse button on the label of the given zero-based pen, as a click on the
    // pen bar would.
    void LeftClick(int pen) { main->lblPen_MouseDown(pen, Qt::LeftButton); }
    // Queues the answers (cancel, colour, text, button) that dialogs shown during a test receive,
    // and records each dialog it answered in seen().
    forms::testing::ModalScript script;
};

// With the link open but no document, a left click marks no pen (MarkedPen stays -1) and sends
// nothing.
TEST_F(PenBarTest, LeftClickWithoutDocumentChangesNothing)
{
    OpenLink();
    LeftClick(3);
    EXPECT_EQ(main->MarkedPen(), -1);
    EXPECT_TRUE(device->writes.empty());
}

// One row of the parameterised test: the document kind, whether the link is open, whether a script
// is running, and the exact commands expected on the link.
struct SetPinCase {
    const char* name;
    std::int16_t kind;
    bool linkOpen;
    bool scriptRunning;
    Writes expected;
};

class SetPinTest : public PenBarTest, public ::testing::WithParamInterface<SetPinCase> {};

TEST_P(SetPinTest, LabelClickSelectsThePenAndTellsTheInstrument)
{
    const SetPinCase& c = GetParam();
    // The document is made before the link opens, so the open does not see it in a later state.
    frmDocument* doc = NewDocument(c.kind);
    if (c.linkOpen)
        OpenLink();
    // gbfScriptRunning is a shared static, so it is set only around the click and reset straight
    // after, before any check can fail and leave it set.
    MainModule::gbfScriptRunning = c.scriptRunning;
    LeftClick(3);
    MainModule::gbfScriptRunning = false;
    EXPECT_EQ(doc->gCurrentPen, 3);
    EXPECT_EQ(main->MarkedPen(), 3);
    // Every case must still select the pen. The status bar shows it one-based with a leading
    // space: pen 3 appears as " 4".
    EXPECT_EQ(main->sbStatusBar->text(2), " 4");
    EXPECT_EQ(device->writes, c.expected);
}

// Pen 3 gives "setpin 23\r" in an Amplitude document and "setpin 13\r" in Impedance and Reactance
// documents. A closed link or a running script sends nothing, though the pen is still selected.
INSTANTIATE_TEST_SUITE_P(Kinds, SetPinTest,
                         ::testing::Values(SetPinCase{"Amplitude", TestType::Amplitude, true, false, Writes{"setpin 23\r"}},
                                           SetPinCase{"Impedance", TestType::Impedance, true, false, Writes{"setpin 13\r"}},
                                           SetPinCase{"Reactance", TestType::Reactance, true, false, Writes{"setpin 13\r"}},
                                           SetPinCase{"LinkClosed", TestType::Amplitude, false, false, Writes{}},
                                           SetPinCase{"ScriptRunning", TestType::Amplitude, true, true, Writes{}}),
                         [](const auto& info) { return std::string(info.param.name); });

// A cancelled colour dialog leaves the label colour as it was and writes no " 3" key under "Pens".
TEST_F(PenBarTest, RightClickCancelledChangesNothing)
{
    const std::int32_t before = main->PenLabelColour(3);
    script.cancel();
    main->lblPen_MouseDown(3, Qt::RightButton);
    EXPECT_EQ(main->PenLabelColour(3), before);
    EXPECT_FALSE(AppSettings().contains("Pens", " 3"));
}

TEST_F(PenBarTest, RightClickWithoutDocumentSetsTheDefaultColour)
{
    // A stale title left from an earlier save; the check below shows the colour dialog still opens
    // with an empty title.
    main->dlgCommonDialog.DialogTitle = QStringLiteral("Save As");   // as the last save left it
    script.colour(16711680);
    // With no document the chosen colour becomes the default for pen 3. It goes to the label, to
    // the setting " 3" as decimal text, and to glPenColour[3]. A document made afterwards colours
    // all four of that pen's subsets (3, 13, 23, 33) with it.
    main->lblPen_MouseDown(3, Qt::RightButton);
    ASSERT_EQ(script.seen().size(), 1u);
    EXPECT_EQ(script.seen()[0].title, "") << "the colour dialog's own title";
    EXPECT_EQ(main->PenLabelColour(3), 16711680);
    EXPECT_EQ(AppSettings().get("Pens", " 3"), "16711680");
    EXPECT_EQ(MainModule::glPenColour[3], 16711680);
    frmDocument* doc = NewDocument(TestType::Impedance);
    for (int subset : {3, 13, 23, 33})
        EXPECT_EQ(doc->sgGraph->SubsetColors(subset), 16711680);
    EXPECT_TRUE(main->lblPen[3]->styleSheet().contains("color: #ffffff"));
}

// With a document open, only that document's subset 35 (pen 5) is recoloured and the document
// becomes modified. The stored default glPenColour[5] keeps 65280.
TEST_F(PenBarTest, RightClickWithDocumentRecoloursItsPen)
{
    frmDocument* doc = NewDocument(TestType::Amplitude);
    script.colour(12345);
    main->lblPen_MouseDown(5, Qt::RightButton);
    EXPECT_EQ(doc->sgGraph->SubsetColors(35), 12345);
    EXPECT_EQ(main->PenLabelColour(5), 12345);
    EXPECT_TRUE(doc->gbfModified);
    EXPECT_EQ(MainModule::glPenColour[5], 65280);
}

// penInitialise reads the "Pens" settings: " 0" = "255" is taken, while the unreadable " 1" leaves
// pen 1 at 64.
TEST_F(PenBarTest, StoredPenColoursAreLoadedAtStart)
{
    AppSettings().set("Pens", " 0", "255");
    AppSettings().set("Pens", " 1", "not a colour");
    main->penInitialise();
    EXPECT_EQ(MainModule::glPenColour[0], 255);
    EXPECT_EQ(MainModule::glPenColour[1], 64);
    EXPECT_EQ(main->PenLabelColour(0), 255);
}

// With no document, the Lock (1) and View (3) buttons fall back to value 0 after a click.
TEST_F(PenBarTest, LockAndViewButtonsWithoutDocumentSpringBack)
{
    main->tbPenBar->click(1);
    EXPECT_EQ(main->tbPenBar->button(1).value(), 0);
    main->tbPenBar->click(3);
    EXPECT_EQ(main->tbPenBar->button(3).value(), 0);
}

// Button 1 locks the active pen, stays pressed and puts "X" on its label. Button 3 hides it
// (display 1). Button 2 unlocks it, and the label shows the one-based number " 3" again. Button 4
// shows it again (display 0).
TEST_F(PenBarTest, ButtonsLockHideAndRestorePens)
{
    frmDocument* doc = NewDocument(TestType::Impedance);
    main->penSetActive(2);
    main->tbPenBar->click(1);
    EXPECT_EQ(doc->GetPenLock(2), 1);
    EXPECT_EQ(main->tbPenBar->button(1).value(), 1);
    EXPECT_EQ(main->lblPen[2]->text(), "X");
    main->tbPenBar->click(3);
    EXPECT_EQ(doc->GetPenDisplay(2), 1);
    main->tbPenBar->click(2);
    EXPECT_EQ(doc->GetPenLock(2), 0);
    EXPECT_EQ(main->lblPen[2]->text(), " 3");
    main->tbPenBar->click(4);
    EXPECT_EQ(doc->GetPenDisplay(2), 0);
}

// Digit keys choose pens one-based, with '0' as the tenth pen (index 9), and 'l' locks the current
// pen. With gbfTesting set, the digit '5' no longer changes the selection.
TEST_F(PenBarTest, KeysInTheDocumentSelectLockAndHidePens)
{
    frmDocument* doc = NewDocument(TestType::Impedance);
    int key = '3';
    doc->Form_KeyPress(key);
    EXPECT_EQ(doc->gCurrentPen, 2);
    key = '0';
    doc->Form_KeyPress(key);
    EXPECT_EQ(doc->gCurrentPen, 9);
    key = 'l';
    doc->Form_KeyPress(key);
    EXPECT_EQ(doc->GetPenLock(9), 1);
    MainModule::gbfTesting = true;
    key = '5';
    doc->Form_KeyPress(key);
    EXPECT_EQ(doc->gCurrentPen, 9);
}

TEST_F(PenBarTest, ClosingTheLastDocumentRestoresDefaultColours)
{
    frmDocument* doc = NewDocument(TestType::Impedance);
    script.colour(255);
    main->lblPen_MouseDown(0, Qt::RightButton);
    EXPECT_EQ(main->PenLabelColour(0), 255);
    // The document is marked unchanged, so closing it needs no save answer from the script.
    doc->gbfModified = false;
    EXPECT_TRUE(doc->HasFocusFlag());
    main->mnuFileClose_Click();
    EXPECT_FALSE(doc->isLoaded());
    // Once the last document is closed, pen 0's label is back to 0 rather than the 255 given to
    // the document, and toolbar button 16 is disabled.
    EXPECT_EQ(main->PenLabelColour(0), 0);
    EXPECT_EQ(main->tbToolBar->button(16).enabled(), false);
}

}  // namespace
