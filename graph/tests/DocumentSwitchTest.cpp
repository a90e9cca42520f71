// Switching documents in a real window on an X server, by every way a user
// has: each switch points the instrument at the newly active document once,
// its pen ("setpin") and its sweep extents ("startfreq", "endfreq",
// "linear"); a way that ends on the same document sends nothing, and coming
// back to the window from a dialog or another program sends the active
// document's set once, also when the user switches as the window comes back
// (a switch from the Window menu right after a dialog closed). The clicks and
// keys enter Qt where the X server's input does.
#include "DocumentWindowFixture.h"

#include <QMainWindow>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QTest>
#include <QWindow>

#include <functional>
#include <ostream>

namespace {

enum class SwitchPath {
    None,
    WindowMenuNext,       // Window > Next document, with the mouse
    WindowMenuEntry,      // the document's entry in the Window menu
    NextDocumentKey,      // Shift+F1
    MdiAreaKey,           // Ctrl+Tab, the document area's own key
    ClickIntoChart,       // a click into the other document's chart
    ClickOnTitleBar,      // a click on the other document's title bar
    CloseActiveDocument,  // Ctrl+F4 closes the active document; the other one becomes active
    CloseButton,          // a click on the close button of the active document's title bar closes it
    MenuKeysNext,         // Alt+W, N
    MenuKeysPrevious,     // Alt+W, P
    MenuKeysDigit,        // Alt+W, the other document's digit
    MenuKeysArrows,       // Alt+W, the arrow keys down to the other document's entry, Return
    MenuKeysOwnDigit,     // Alt+W, the active document's own digit
    MenuBarAltEscape,     // Alt alone into the menu bar, Esc out of it
    ModalDialog,          // Help > About (Ctrl+F1) over the document, closed with Esc; the focus comes back
    OtherProgram,         // the focus goes to another program's window and comes back
    // Steps before a click, which then brings the focus back to the window:
    ModalDialogClosed,    // Help > About opened and closed; the focus has not come back
    OtherProgramFocused,  // another program's window has the focus
};

// What the instrument is told.
enum class Outcome {
    Switched,     // the other document is active: its set, once
    SameAgain,    // the active document stays: its set, once
    Nothing,      // the active document stays: no command
};

struct SwitchCase {
    const char* name;
    SwitchPath path;
    Outcome outcome = Outcome::Switched;
    SwitchPath before = SwitchPath::None;   // done first; its commands are not counted
    int holdMs = 0;                          // how long a click on a title bar holds the button down
};

void PrintTo(const SwitchCase& c, std::ostream* out)
{
    *out << c.name;
}

class DocumentSwitch : public DocumentWindowFixture, public ::testing::WithParamInterface<SwitchCase> {
protected:
    void Do(SwitchPath path, int holdMs = 0)
    {
        QWindow* window = WindowOf(main->mainWindow());
        switch (path) {
        case SwitchPath::None:
            break;
        case SwitchPath::WindowMenuNext:
            ClickFocusing([this] {
                ChooseFromWindowMenu(
                    [this](QAction* a) { return a == main->menuBar->item("mnuNextDocument")->action(); });
            });
            break;
        case SwitchPath::WindowMenuEntry:
            ClickFocusing([this] {
                ChooseFromWindowMenu([this](QAction* a) { return a->text().endsWith(other->caption()); });
            });
            break;
        case SwitchPath::NextDocumentKey:
            QTest::keyClick(window, Qt::Key_F1, Qt::ShiftModifier);
            break;
        case SwitchPath::MdiAreaKey:
            QTest::keyPress(window, Qt::Key_Control);
            QTest::keyClick(window, Qt::Key_Tab, Qt::ControlModifier);
            QTest::keyRelease(window, Qt::Key_Control);
            break;
        case SwitchPath::ClickIntoChart:
            ClickFocusing([this] { Click(other->sgGraph.get(), other->sgGraph->rect().center()); });
            break;
        case SwitchPath::ClickOnTitleBar:
            ClickFocusing([this] { ClickTitleBar(other, QPoint(SubWindowOf(other)->width() / 2, 0)); });
            break;
        case SwitchPath::CloseActiveDocument:
            QTest::keyClick(window, Qt::Key_F4, Qt::ControlModifier);
            break;
        case SwitchPath::CloseButton:
            // A sub-window places its title bar's buttons anew 200 ms after
            // a resize (the tiling of the set-up); a hand is slower.
            QTest::qWait(250);
            ClickTitleBar(active, CloseButtonCentre(active), holdMs);
            break;
        case SwitchPath::MenuKeysNext:
            TypeIntoWindowMenu({Qt::Key_N});
            break;
        case SwitchPath::MenuKeysPrevious:
            TypeIntoWindowMenu({Qt::Key_P});
            break;
        case SwitchPath::MenuKeysDigit:
            TypeIntoWindowMenu({Qt::Key_1});
            break;
        case SwitchPath::MenuKeysArrows: {
            std::vector<Qt::Key> keys(static_cast<size_t>(WindowMenuStepsTo(other)), Qt::Key_Down);
            keys.push_back(Qt::Key_Return);
            TypeIntoWindowMenu(keys);
            break;
        }
        case SwitchPath::MenuKeysOwnDigit:
            TypeIntoWindowMenu({Qt::Key_2});
            break;
        case SwitchPath::MenuBarAltEscape:
            QTest::keyClick(window, Qt::Key_Alt);
            QTest::keyClick(window, Qt::Key_Escape);
            break;
        case SwitchPath::ModalDialog:
            OpenAndCloseModalDialog();
            FocusMainWindow();
            break;
        case SwitchPath::OtherProgram:
            FocusAnotherProgram();
            FocusMainWindow();
            break;
        case SwitchPath::ModalDialogClosed:
            OpenAndCloseModalDialog();
            break;
        case SwitchPath::OtherProgramFocused:
            FocusAnotherProgram();
            break;
        }
    }

    // A click into the main window (or the clicks that choose from its
    // menu); when the window has not the focus, the window manager gives it
    // the focus as the click comes (the program hears of the focus after the
    // click itself).
    void ClickFocusing(const std::function<void()>& click)
    {
        const bool focused = main->mainWindow()->isActiveWindow();
        click();
        if (!focused)
            FocusMainWindow();
    }
};

TEST_P(DocumentSwitch, TellsTheInstrumentOnceAboutTheDocumentThatEndsActive)
{
    const SwitchCase& c = GetParam();
    if (c.before != SwitchPath::None) {
        Do(c.before);
        QCoreApplication::processEvents();
        device->writes.clear();
    }
    Do(c.path, c.holdMs);
    frmDocument* expected = c.outcome == Outcome::Switched ? other : active;
    ASSERT_TRUE(Settled(expected)) << "the document that should be active is not, after: " << Transcript();
    const int sets = c.outcome == Outcome::Nothing ? 0 : 1;
    for (const char* command : {"setpin", "startfreq", "endfreq", "linear"})
        EXPECT_EQ(Sent(command), sets) << command << " in " << Transcript();
    if (sets == 1) {
        EXPECT_EQ(device->writes.front(), expected == other ? "setpin 13\r" : "setpin 10\r")
            << "the set is the active document's: " << Transcript();
    }
    EXPECT_EQ(main->sbStatusBar->text(2), expected == other ? " 4" : " 1") << "the pen bar follows the active document";
    if (c.path == SwitchPath::CloseActiveDocument || c.path == SwitchPath::CloseButton) {
        EXPECT_EQ(MainModule::gcolDocuments->Count(), 1);
        EXPECT_FALSE(active->isLoaded()) << "the document closed";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Paths, DocumentSwitch,
    ::testing::Values(SwitchCase{"WindowMenuNext", SwitchPath::WindowMenuNext},
                      SwitchCase{"WindowMenuEntry", SwitchPath::WindowMenuEntry},
                      SwitchCase{"NextDocumentKey", SwitchPath::NextDocumentKey},
                      SwitchCase{"MdiAreaKey", SwitchPath::MdiAreaKey},
                      SwitchCase{"ClickIntoChart", SwitchPath::ClickIntoChart},
                      SwitchCase{"ClickOnTitleBar", SwitchPath::ClickOnTitleBar},
                      SwitchCase{"CloseActiveDocument", SwitchPath::CloseActiveDocument},
                      SwitchCase{"CloseButtonTapped", SwitchPath::CloseButton},
                      SwitchCase{"CloseButtonClicked30ms", SwitchPath::CloseButton, Outcome::Switched,
                                 SwitchPath::None, 30},
                      SwitchCase{"CloseButtonHeld300ms", SwitchPath::CloseButton, Outcome::Switched,
                                 SwitchPath::None, 300},
                      SwitchCase{"MenuKeysNext", SwitchPath::MenuKeysNext},
                      SwitchCase{"MenuKeysPrevious", SwitchPath::MenuKeysPrevious},
                      SwitchCase{"MenuKeysDigit", SwitchPath::MenuKeysDigit},
                      SwitchCase{"MenuKeysArrows", SwitchPath::MenuKeysArrows},
                      SwitchCase{"MenuKeysOwnDigit", SwitchPath::MenuKeysOwnDigit, Outcome::Nothing},
                      SwitchCase{"MenuBarAltEscape", SwitchPath::MenuBarAltEscape, Outcome::Nothing},
                      SwitchCase{"BackFromModalDialog", SwitchPath::ModalDialog, Outcome::SameAgain},
                      SwitchCase{"BackFromOtherProgram", SwitchPath::OtherProgram, Outcome::SameAgain},
                      SwitchCase{"ClickIntoChartAfterModalDialog", SwitchPath::ClickIntoChart, Outcome::Switched,
                                 SwitchPath::ModalDialogClosed},
                      SwitchCase{"ClickIntoChartFromOtherProgram", SwitchPath::ClickIntoChart, Outcome::Switched,
                                 SwitchPath::OtherProgramFocused},
                      SwitchCase{"ClickOnTitleBarAfterModalDialog", SwitchPath::ClickOnTitleBar, Outcome::Switched,
                                 SwitchPath::ModalDialogClosed},
                      SwitchCase{"WindowMenuEntryAfterModalDialog", SwitchPath::WindowMenuEntry, Outcome::Switched,
                                 SwitchPath::ModalDialogClosed},
                      SwitchCase{"WindowMenuNextAfterModalDialog", SwitchPath::WindowMenuNext, Outcome::Switched,
                                 SwitchPath::ModalDialogClosed}),
    [](const ::testing::TestParamInfo<SwitchCase>& info) { return info.param.name; });

}  // namespace

namespace {

class MinimisedDocument : public DocumentWindowFixture {};

// A document the user chose while it is minimised stays the active one after
// a dialog came and went: the next command acts on it, not on the document
// whose chart Qt would give the focus to as the window gets it back.
TEST_F(MinimisedDocument, ChosenFromTheWindowMenuStaysActiveAfterADialog)
{
    // Minimising makes a document the active one; the user goes back to the other.
    other->setWindowState(forms::StateMinimized);
    main->activate(active);
    ASSERT_TRUE(Settled(active));
    ChooseFromWindowMenu([this](QAction* a) { return a->text().endsWith(other->caption()); });
    ASSERT_TRUE(QTest::qWaitFor([this] { return main->ActiveDocument() == other; })) << "the user's choice";

    OpenAndCloseModalDialog();
    FocusMainWindow();
    QTest::qWait(50);

    EXPECT_EQ(main->ActiveDocument(), other) << "now " << main->ActiveDocument()->caption().toStdString();
}

}  // namespace
