// The frame of both graph view options dialogs: how they open, their caption,
// tabs and pages, keys, closing, and a document that closes under them.
#include "OptionsFixture.h"

#include "DocumentCollection.h"

#include <QMainWindow>

namespace {

class OptionsFrameTest : public OptionsFixture {};

// Every way in opens frmOptions for amplitude and impedance documents and GraphViewXRGB for
// reactance ones, each shown, visible and owned by the main window.
TEST_F(OptionsFrameTest, EveryEntryOpensTheDialogOfTheDocumentsKind)
{
    main->mnuViewOptions_Click();   // no document: nothing, no modal
    struct Entry {
        const char* what;
        std::function<void(frmMain&, frmDocument*)> open;
    };
    const Entry entries[] = {
        {"View menu", [](frmMain& m, frmDocument*) { m.menuBar->item("mnuViewOptions")->click(); }},
        {"F3", [](frmMain& m, frmDocument*) { forms::sendKey(m.mainWindow(), Qt::Key_F3); }},
        {"tool bar", [](frmMain& m, frmDocument*) { m.tbToolBar->click(m.tbToolBar->button("GraphView")->index()); }},
        {"chart pop-up", [](frmMain&, frmDocument* d) { d->sgGraph_CustomMenuChosen(GraphMenuItem::ViewOptions, 0); }},
    };
    for (std::int16_t kind : {TestType::Amplitude, TestType::Impedance, TestType::Reactance}) {
        frmDocument* doc = NewDocument(kind);
        forms::Form& expected = kind == TestType::Reactance ? static_cast<forms::Form&>(forms::the<GraphViewXRGB>())
                                                            : forms::the<frmOptions>();
        for (const Entry& entry : entries) {
            SCOPED_TRACE(std::string(entry.what) + " on kind " + std::to_string(kind));
            bool shown = false;
            // The check runs inside the modal, while the form is shown. Unloading it there lets
            // the opening call return to the loop.
            script.operate([&](const forms::ModalRequest& request) {
                shown = request.form == &expected && expected.isVisible() && expected.owner() == main.get();
                expected.unload();
            });
            entry.open(*main, doc);
            EXPECT_TRUE(shown);
        }
    }
}

// A document whose version is 2 is refused from the menu with an information message. The chart's
// pop-up still opens frmOptions for it.
TEST_F(OptionsFrameTest, ANewerDocumentIsRefusedByTheMenuButNotByThePopUp)
{
    frmDocument* doc = NewDocument(TestType::Impedance);
    doc->giDocumentVersion = 2;
    // Answers the refusal message with OK.
    script.button(forms::MsgResult::OK);
    main->mnuViewOptions_Click();
    ASSERT_EQ(script.seen().size(), 1u);
    EXPECT_EQ(script.seen()[0].text, "New data format. Please check for updates.");
    EXPECT_EQ(script.seen()[0].title, "View changes not possible");
    EXPECT_EQ(forms::the<frmTesmerMessage>().iconCode(), 4);   // information
    // From here on, any form shown is simply unloaded.
    script.operate([](const forms::ModalRequest& request) { request.form->unload(); });
    doc->sgGraph_CustomMenuChosen(GraphMenuItem::ViewOptions, 0);
    EXPECT_EQ(script.seen().back().form, &forms::the<frmOptions>());
}

// Forty characters fit after the prefix: 36 a's plus wxyz is shown whole. With a B in front the
// caption has 41, so the B is dropped and "..." marks the cut.
TEST_F(OptionsFrameTest, CaptionKeepsTheLast40CharactersOfALongDocumentCaption)
{
    frmDocument* doc = NewDocument(TestType::Amplitude);
    const QString forty = QString(36, 'a') + "wxyz";
    struct Case {
        QString caption, expected;
    };
    for (const Case& c : {Case{forty, "Graph View Options: " + forty},
                          Case{"B" + forty, "Graph View Options: ..." + forty}}) {
        doc->setCaption(c.caption);
        QString shown;
        WithOptions([&](frmOptions& dialog) { shown = dialog.caption(); });
        EXPECT_EQ(shown, c.expected);
    }
}

// A page counts as shown when it sits at 240 twips and is enabled. For the same tab, the two kinds
// differ on tab 2 (pages 1 and 5 against 1 and 6) and tab 3 (pages 3 and 4 against 2 and 4).
TEST_F(OptionsFrameTest, EachTabShowsItsPagesForTheDocumentsKind)
{
    struct Case {
        std::int16_t kind;
        int tab;
        std::vector<int> pages;
    };
    const Case cases[] = {
        {TestType::Impedance, 1, {0}},    {TestType::Impedance, 2, {1, 5}}, {TestType::Impedance, 3, {3, 4}},
        {TestType::Impedance, 4, {7}},    {TestType::Impedance, 5, {8}},    {TestType::Amplitude, 1, {0}},
        {TestType::Amplitude, 2, {1, 6}}, {TestType::Amplitude, 3, {2, 4}}, {TestType::Amplitude, 4, {7}},
        {TestType::Amplitude, 5, {8}},
    };
    for (std::int16_t kind : {TestType::Impedance, TestType::Amplitude}) {
        NewDocument(kind);
        WithOptions([&](frmOptions& dialog) {
            for (const Case& c : cases) {
                if (c.kind != kind)
                    continue;
                SCOPED_TRACE("kind " + std::to_string(c.kind) + " tab " + std::to_string(c.tab));
                // Tab numbers in the cases start at 1; the tab strip's index starts at 0.
                dialog.tbsOptions->setCurrentIndex(c.tab - 1);
                std::vector<int> shown;
                for (int page = 0; page < 9; ++page) {
                    if (PageShown(dialog, page))
                        shown.push_back(page);
                }
                EXPECT_EQ(shown, c.pages);
            }
        });
    }
}

// A stored frmOptions tab of 4 opens 4, 9 is brought down to 5, and -2, x or empty give 1. On
// closing, the tab then selected is stored, here 2.
TEST_F(OptionsFrameTest, TheLastTabIsStoredAndAnOutOfRangeOneIsBroughtIntoRange)
{
    NewDocument(TestType::Impedance);
    r41::SettingsStore settings = MainModule::RunningTitleSettings();
    struct Case {
        const char* stored;
        int opened;
    };
    for (const Case& c : {Case{"4", 4}, Case{"9", 5}, Case{"-2", 1}, Case{"x", 1}, Case{"", 1}}) {
        SCOPED_TRACE(c.stored);
        settings.set("View", "GraphViewOptionsTab", c.stored);
        int opened = 0;
        WithOptions([&](frmOptions& dialog) {
            opened = dialog.SelectedTab();
            dialog.SelectTab(2);
        });
        EXPECT_EQ(opened, c.opened);
        EXPECT_EQ(settings.get("View", "GraphViewOptionsTab", ""), "2");
    }
    NewDocument(TestType::Reactance);
    // The reactance dialog counts from 0: 3 opens 3, while 7, -1 and x give 1, 0 and 0.
    for (const Case& c : {Case{"3", 3}, Case{"7", 1}, Case{"-1", 0}, Case{"x", 0}}) {
        SCOPED_TRACE(c.stored);
        settings.set("View", "GraphViewOptionsXRGBTab", c.stored);
        int opened = -1;
        WithXRGB([&](GraphViewXRGB& dialog) {
            opened = dialog.TabStrip->currentIndex();
            dialog.TabStrip->setCurrentIndex(2);
        });
        EXPECT_EQ(opened, c.opened);
        EXPECT_EQ(settings.get("View", "GraphViewOptionsXRGBTab", ""), "2");
    }
}

// Ctrl+Tab from the last tab wraps to the first and Ctrl+Shift+Backtab wraps back. Ctrl+Alt+Tab
// steps forward as well, and Esc unloads the dialog.
TEST_F(OptionsFrameTest, CtrlTabStepsRoundTheTabsAndEscCloses)
{
    NewDocument(TestType::Amplitude);
    WithOptions([&](frmOptions& dialog) {
        QWidget* window = dialog.windowIfLoaded();
        dialog.SelectTab(5);
        forms::sendKey(window, Qt::Key_Tab, Qt::ControlModifier);
        EXPECT_EQ(dialog.SelectedTab(), 1);
        forms::sendKey(window, Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
        EXPECT_EQ(dialog.SelectedTab(), 5);
        forms::sendKey(window, Qt::Key_Tab, Qt::ControlModifier | Qt::AltModifier);
        EXPECT_EQ(dialog.SelectedTab(), 1);
        forms::sendKey(window, Qt::Key_Escape);
        EXPECT_FALSE(dialog.isLoaded());
    });
}

// Once its document has closed, any control used on the dialog closes it instead. The document
// left behind keeps its modified flag, pen 0 lock, data, subset and the stored tab, even where the
// action selects another tab.
TEST_F(OptionsFrameTest, ADocumentThatClosesUnderTheDialogClosesItAndNothingElseChanges)
{
    frmDocument* other = NewDocument(TestType::Impedance);
    // The document is marked unmodified and unloading is allowed only for the call, so it closes
    // without asking. The other document must be active afterwards.
    const auto closeUnder = [&](frmDocument* doc) {
        doc->gbfModified = false;
        MainModule::gbfAllowDocumentUnload = true;
        ASSERT_TRUE(doc->unload());
        MainModule::gbfAllowDocumentUnload = false;
        ASSERT_EQ(main->ActiveDocument(), other);
    };
    struct Action {
        const char* what;
        std::function<void(frmOptions&)> act;
    };
    // Each as the user would, or through its handler where the control is on
    // a page that is not shown.
    const Action actions[] = {
        {"Lock all", [](frmOptions& d) { d.cmdLockAll_Click(); }},
        {"Display box", [](frmOptions& d) { forms::setCheckValue(d.chkDisplay[3], 0); }},
        {"Erase all", [](frmOptions& d) { d.cmdEraseAll_Click(); }},
        {"Admittance view", [](frmOptions& d) { d.optMhos->setChecked(true); }},
        {"typed limit", [](frmOptions& d) { TypeAndEnter(d.txtLimits[0], "5k"); }},
        {"frequency Max Range", [](frmOptions& d) { d.cmdDefaultXAxis_Click(); }},
        {"mask switch", [](frmOptions& d) { forms::setCheckValue(d.chkEnableMasks.get(), 1); }},
        {"font size", [](frmOptions& d) { d.optLarge->click(); }},
        {"tab", [](frmOptions& d) { d.SelectTab(3); }},
    };
    // The surviving document gets data and a clean flag. A snapshot of its chart is taken so that
    // each action can be checked against its point 10.
    FillPiezoPen(other, 0, 50, 1.0);
    other->gbfModified = false;
    const chart::ChartState before = other->sgGraph->state();
    r41::SettingsStore settings = MainModule::RunningTitleSettings();
    settings.set("View", "GraphViewOptionsTab", "4");
    for (const Action& action : actions) {
        SCOPED_TRACE(action.what);
        frmDocument* doc = NewDocument(TestType::Impedance);
        bool closed = false;
        WithOptions([&](frmOptions& dialog) {
            closeUnder(doc);
            action.act(dialog);
            closed = !dialog.isLoaded();
        });
        EXPECT_TRUE(closed);
        EXPECT_FALSE(other->gbfModified);
        EXPECT_EQ(other->GetPenLock(0), 0);
        EXPECT_EQ(other->sgGraph->YData(0, 10), before.yData[10]);
        EXPECT_EQ(other->gbfAltSubset, false);
        EXPECT_EQ(settings.get("View", "GraphViewOptionsTab", ""), "4");
    }
    frmDocument* reactance = NewDocument(TestType::Reactance);
    WithXRGB([&](GraphViewXRGB& dialog) {
        closeUnder(reactance);
        // A new reactance document opens on susceptance. Checking reactance is therefore a change
        // that runs the option's handler.
        ASSERT_TRUE(dialog.optSusc->isChecked());
        dialog.optReact->setChecked(true);
        EXPECT_FALSE(dialog.isLoaded());
    });
    EXPECT_FALSE(other->gbfModified);
}

}  // namespace
