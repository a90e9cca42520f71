// The commands of the tool bar and of the Edit, View and Help menus: what
// they do with no document and with a document of a newer format, the data
// point marks, zoom extents, the tool bar's keys and pictures, and the help.
#include "TarnveilFixture.h"

#include "document/frmAddText.h"
#include "frmAbout.h"

#include "forms/App.h"
#include "forms/Services.h"
#include "forms/ToolBar.h"
#include "frmTesmerMessage.h"

#include <QToolBar>

namespace {

class CommandsTest : public TarnveilFixture {
protected:
    forms::testing::ModalScript script;

    // The texts of every modal message shown are collected in order, so a test can compare the
    // whole sequence at once.
    std::vector<QString> SeenTexts()
    {
        std::vector<QString> texts;
        for (const auto& request : script.seen())
            texts.push_back(request.text);
        return texts;
    }
};

using Command = void (frmMain::*)();

struct NamedCommand {
    const char* name;
    Command command;
};

// Each of these commands works on the active document, so each one is run with no document open to
// check that it then does nothing.
const NamedCommand kDocumentCommands[] = {
    {"Cut", &frmMain::mnuEditCut_Click},           {"Copy", &frmMain::mnuEditCopy_Click},
    {"Paste", &frmMain::mnuEditPaste_Click},       {"Undo", &frmMain::mnuEditUndo_Click},
    {"Redo", &frmMain::mnuEditRedo_Click},         {"ZoomExtents", &frmMain::mnuViewZoomExtents_Click},
    {"MarkPoints", &frmMain::mnuViewMarkPoints_Click}, {"AddText", &frmMain::mnuViewAddText_Click},
};

class NoDocumentTest : public CommandsTest, public ::testing::WithParamInterface<NamedCommand> {};

TEST_P(NoDocumentTest, DoesNothingAndShowsNothing)
{
    forms::setClipboardText("Frequency - Hz\tP\t2\r\n1\t2\t3\t4\t5\r\n");
    (main.get()->*GetParam().command)();
    EXPECT_TRUE(script.seen().empty());
    EXPECT_FALSE(main->mnuViewMarkPoints->checked());
    EXPECT_EQ(forms::clipboardText(), "Frequency - Hz\tP\t2\r\n1\t2\t3\t4\t5\r\n");
}

INSTANTIATE_TEST_SUITE_P(Commands, NoDocumentTest, ::testing::ValuesIn(kDocumentCommands),
                         [](const auto& info) { return std::string(info.param.name); });

struct Refusal {
    const char* name;
    Command command;
    std::vector<QString> messages;   // the last one is the refusal
    const char* title;
};

class NewerFormatTest : public CommandsTest, public ::testing::WithParamInterface<Refusal> {};

TEST_P(NewerFormatTest, IsRefusedWithTheCommandsTitle)
{
    const Refusal& c = GetParam();
    frmDocument* doc = NewDocument(TestType::Impedance);
    doc->AddImpedancePoint(1000, 200, 30, 1, 0);
    // Document version 2 marks the data as a newer format, which Copy, Cut, Paste and Add Text
    // refuse to handle.
    doc->giDocumentVersion = 2;
    doc->gbfModified = false;
    forms::setClipboardText("Frequency - Hz\tP\t2\r\n1\t2\t3\t4\t5\r\n");
    // One answer is queued for each expected message, so a Paste that asks "Paste over this pen?"
    // first gets past that question to its refusal.
    for (size_t i = 0; i < c.messages.size(); ++i)
        script.button(1);
    (main.get()->*c.command)();
    EXPECT_EQ(SeenTexts(), c.messages);
    ASSERT_FALSE(script.seen().empty());
    EXPECT_EQ(script.seen().back().title, c.title);
    EXPECT_EQ(forms::the<frmTesmerMessage>().iconCode(), 4) << "information icon";
    // The point's value, the modified flag and the clipboard stay as they were, so the refusal
    // changed nothing.
    EXPECT_FLOAT_EQ(doc->sgGraph->YData(0, 0), 200);
    EXPECT_FALSE(doc->gbfModified);
    EXPECT_EQ(forms::clipboardText(), "Frequency - Hz\tP\t2\r\n1\t2\t3\t4\t5\r\n");
}

const QString kNewFormat = "New data format. Please check for updates.";

INSTANTIATE_TEST_SUITE_P(
    Commands, NewerFormatTest,
    ::testing::Values(Refusal{"Copy", &frmMain::mnuEditCopy_Click, {kNewFormat}, "Copy data not possible"},
                      Refusal{"Cut", &frmMain::mnuEditCut_Click, {kNewFormat}, "Copy data not possible"},
                      Refusal{"Paste", &frmMain::mnuEditPaste_Click, {"Paste over this pen?", kNewFormat},
                              "Data paste not possible"},
                      Refusal{"AddText", &frmMain::mnuViewAddText_Click, {kNewFormat}, "Add text not possible"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CommandsTest, MarkDataPointsFollowsTheMenuCheck)
{
    frmDocument* doc = NewDocument(TestType::Amplitude);
    doc->gbfModified = false;
    // A single tool bar click checks the menu entry, turns on the graph's marks, presses the
    // button, ticks the graph menu item and marks the document modified.
    main->tbToolBar->click(frmMain::ToolBarMarkPoints);
    EXPECT_TRUE(main->mnuViewMarkPoints->checked());
    EXPECT_TRUE(doc->sgGraph->MarkDataPoints());
    EXPECT_EQ(main->tbToolBar->button(frmMain::ToolBarMarkPoints).value(), 1);
    EXPECT_EQ(doc->sgGraph->CustomMenuState(GraphMenuItem::MarkDataPoints, 0), 1);
    EXPECT_TRUE(doc->gbfModified);

    // The menu command toggles the same state off again, so the menu, the tool bar and the graph
    // menu stay in step.
    main->mnuViewMarkPoints_Click();
    EXPECT_FALSE(doc->sgGraph->MarkDataPoints());
    EXPECT_EQ(main->tbToolBar->button(frmMain::ToolBarMarkPoints).value(), 0);
    EXPECT_EQ(doc->sgGraph->CustomMenuState(GraphMenuItem::MarkDataPoints, 0), 0);
}

TEST_F(CommandsTest, ZoomExtentsEmptiesTheHistoryAndShowsTheFullView)
{
    frmDocument* doc = NewDocument(TestType::Impedance);
    chart::SciGraph& chart = *doc->sgGraph;
    // Applying a zoom window and sending ZoomApplied records one entry in the document's zoom
    // history.
    chart.applyZoomWindow(3, 4, 1, 2);
    emit chart.ZoomApplied();
    ASSERT_EQ(doc->ZoomCount(), 1);
    doc->gbfModified = false;
    main->mnuViewZoomExtents_Click();
    EXPECT_EQ(doc->ZoomCount(), 0);
    EXPECT_EQ(doc->ZoomPosition(), 0);
    EXPECT_FALSE(chart.ZoomActive());
    EXPECT_TRUE(doc->gbfModified);
}

TEST_F(CommandsTest, ToolBarKeysIgnoreCaseAndOnlyRepeatStaysPressed)
{
    frmDocument* doc = NewDocument(TestType::Amplitude);
    // A button whose key differs only in letter case runs the same command.
    QWidget window;
    // Buttons on a separate tool bar go through the main window's handler. A key that differs only
    // in letter case runs Mark Points, and an unknown key is expected to have no effect.
    forms::ToolBar other(&window, "other");
    forms::ToolBarButton& button = other.addButton("mark POINTS", "");
    main->tbToolBar_ButtonClick(button);
    EXPECT_TRUE(doc->sgGraph->MarkDataPoints());
    forms::ToolBarButton& unknown = other.addButton("Nothing", "");
    main->tbToolBar_ButtonClick(unknown);

    forms::ToolBar& bar = *main->tbToolBar;
    // Buttons are numbered from 1 to 30. Only button 21 is a check button, and every button that
    // is not a separator needs an icon and a tool tip.
    ASSERT_EQ(bar.count(), 30);
    for (int i = 1; i <= bar.count(); ++i) {
        const forms::ToolBarButton& b = bar.button(i);
        EXPECT_EQ(b.style() == forms::ButtonStyle::Check, i == 21) << b.key().toStdString();
        if (b.style() != forms::ButtonStyle::Separator) {
            EXPECT_FALSE(b.action()->icon().isNull()) << b.key().toStdString();
            EXPECT_FALSE(b.toolTipText().isEmpty());
        }
    }
    EXPECT_EQ(bar.widget()->toolButtonStyle(), Qt::ToolButtonIconOnly);
}

TEST_F(CommandsTest, BarsAreShownExactlyWhileTheirEntriesAreChecked)
{
    const std::pair<const char*, Command> entries[] = {{"mnuViewToolbar", &frmMain::mnuViewToolbar_Click},
                                                        {"mnuViewPenBar", &frmMain::mnuViewPenBar_Click},
                                                        {"mnuViewStatusBar", &frmMain::mnuViewStatusBar_Click}};
    // Each bar's menu entry starts checked, and each command toggles it, so two calls bring it
    // back to checked.
    for (const auto& [name, command] : entries) {
        forms::MenuItem* entry = main->menuBar->item(name);
        ASSERT_TRUE(entry->checked()) << name;
        (main.get()->*command)();
        EXPECT_FALSE(entry->checked()) << name;
        (main.get()->*command)();
        EXPECT_TRUE(entry->checked()) << name;
    }
    // After the loop all three bars are shown again, so one more call hides the status bar.
    main->mnuViewStatusBar_Click();
    EXPECT_FALSE(main->sbStatusBar->visible());
}

// ---- help ----

TEST_F(CommandsTest, ManualsOpenTheFileTheSettingNames)
{
    const QString manual = StoredManual();
    main->mnuManual_Click();
    main->mnuInterimManual_Click();
    // Tool bar button 29 opens the same manual as the two Help menu entries, so there are three
    // shell requests in all.
    main->tbToolBar->click(29);   // "Help"
    ASSERT_EQ(services.shell.size(), 3u);
    for (const auto& request : services.shell) {
        EXPECT_EQ(request.kind, forms::ShellRequest::Kind::OpenDocument);
        EXPECT_EQ(request.target, manual);
    }
    EXPECT_TRUE(script.seen().empty());
}

TEST_F(CommandsTest, AManualThatCannotBeOpenedSaysSo)
{
    // Two answers are queued, one for each "could not be opened" message.
    script.button(1).button(1);
    // The first manual command looks for UserManual.pdf in the program's folder. Its message names
    // that full path.
    main->mnuManual_Click();   // no such file in the program's folder
    const QString manual = StoredManual();
    // When the shell fails, the stored manual's path is reported under the title "User Manual".
    services.shellResult = false;
    main->mnuInterimManual_Click();
    ASSERT_EQ(script.seen().size(), 2u);
    EXPECT_EQ(script.seen()[0].text, "The manual could not be opened:\r\n" + forms::App::path() + "/UserManual.pdf");
    EXPECT_EQ(script.seen()[1].text, "The manual could not be opened:\r\n" + manual);
    EXPECT_EQ(script.seen()[1].title, "User Manual");
}

TEST_F(CommandsTest, OnLineOpensTheMakersWebSiteOrTheAddressSet)
{
    main->mnuHelpOnLine_Click();
    AppSettings().set("URL", "MorvaneInstruments", "https://example.org/r41");
    main->mnuHelpOnLine_Click();
    // A file address is not opened, so only the default address and the https address set before
    // it reach the shell.
    AppSettings().set("URL", "MorvaneInstruments", "file:///usr/bin/xterm");
    main->mnuHelpOnLine_Click();
    ASSERT_EQ(services.shell.size(), 2u) << "only web addresses open";
    EXPECT_EQ(services.shell[0].kind, forms::ShellRequest::Kind::OpenWebAddress);
    EXPECT_TRUE(services.shell[0].target.startsWith("https://"));
    EXPECT_EQ(services.shell[1].target, "https://example.org/r41");
}

TEST_F(CommandsTest, AboutAndAddTextOpenOverTheMainWindow)
{
    // The About form must open modally with the main window as its owner, and an empty scripted
    // answer closes it.
    script.operate([&](const forms::ModalRequest& request) {
        EXPECT_EQ(request.form, &forms::the<frmAbout>());
        EXPECT_EQ(request.form->owner(), main.get());
        request.form->applyScriptedAnswer({});
    });
    main->mnuHelpAbout_Click();

    NewDocument(TestType::Impedance);
    script.operate([&](const forms::ModalRequest& request) {
        EXPECT_EQ(request.form, &forms::the<frmAddText>());
        // Add Text needs a document, so one is opened above. Cancel closes the form without adding
        // anything.
        forms::the<frmAddText>().cmdCancel_Click();
    });
    main->mnuViewAddText_Click();
}

}  // namespace
