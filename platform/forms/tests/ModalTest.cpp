/*
 * Checks the modal hook, where a ModalScript holds queued answers (a button, a text, files, a
 * colour, a cancel, or an operate callback) and hands them in order to each modal the code opens.
 * It also records what each modal showed: its kind, title, text and style. The script fails the
 * test when a modal comes with no step, when a form stays shown after its step, or when a step is
 * never used. Message boxes, input boxes and the common dialog's open, save and colour modes are
 * driven through it, and dialog filter strings are checked as Qt name filters. With no interceptor
 * at all, a modal ends the process naming its title and text.
 */
#include "TestForm.h"

#include "forms/CommonDialog.h"
#include "forms/InputBox.h"
#include "forms/MessageBox.h"
#include "forms/Placement.h"
#include "forms/testing/CaptionFit.h"

#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <gtest/gtest-spi.h>

using forms::ModalKind;
using forms::testing::ModalScript;

namespace {

// The fixture adds nothing of its own; FormsTest's TearDown unloads and destroys every form after
// each test.
class ModalTest : public FormsTest {};

TEST_F(ModalTest, MessageBoxTakesTheScriptedButtonAndReportsTitleTextAndStyle)
{
    // The script lives for the test body; its one button step answers the next message box, and it
    // records what that box asked.
    ModalScript script;
    script.button(forms::MsgResult::No);
    // The style passed is the sum of the two flags, and the recorded style is that sum as a
    // number, 36 as checked below.
    EXPECT_EQ(forms::MsgBox("Save changes?", forms::MsgStyle::YesNo + forms::MsgStyle::Question, "Save Document"),
              forms::MsgResult::No);
    // ASSERT rather than EXPECT, so seen()[0] below is never read from an empty record.
    ASSERT_EQ(script.seen().size(), 1u);
    EXPECT_EQ(script.seen()[0].kind, ModalKind::MessageBox);
    EXPECT_EQ(script.seen()[0].title, "Save Document");
    EXPECT_EQ(script.seen()[0].text, "Save changes?");
    EXPECT_EQ(script.seen()[0].style, 36);
}

// Removes every whitespace character, so a text the box has rewrapped, with line breaks added or
// blanks changed, still matches its source by its visible characters.
QString withoutBlanks(QString text)
{
    text.remove(QRegularExpression(QStringLiteral("\\s")));
    return text;
}

// The system message box lies wholly on its screen, its buttons too, and its
// text lies whole in it, as the programs' own box keeps itself: a text too
// high for the screen at the width Qt gives the box is wrapped wider and shown
// whole; one too high even across the whole screen shows its first lines. A
// text that fits keeps the layout Qt gives it.
TEST_F(ModalTest, TheMessageBoxKeepsItsButtonsAndItsTextOnItsScreen)
{
    // Two hundred short lines joined by CR LF are more than the screen can hold, so this is the
    // case where only the first lines may show.
    QStringList manyLines;
    for (int i = 1; i <= 200; ++i)
        manyLines << QStringLiteral("Line %1").arg(i);
    struct Case {
        const char* name;
        QString text;
        // true: every character of the text must be shown; false: only its first part.
        bool whole;
    };
    const Case cases[] = {
        {"a short question", QStringLiteral("Save before closing Document 1?"), true},
        {"a long paragraph",
         QStringLiteral("The settings file could not be read, nothing will be saved to it. ").repeated(50), true},
        {"more lines than the screen holds", manyLines.join(QStringLiteral("\r\n")), false},
    };
    // The area the box must keep to, taken with no owner widget.
    const QRect screen = forms::openingArea(nullptr);
    for (const Case& c : cases) {
        ModalScript script;
        // The operate step works inside the box's own modal step: it shows the box, lets layout
        // settle, checks it, then rejects it so MsgBox returns.
        script.operate(
            [&](const forms::ModalRequest& request) {
                auto* box = static_cast<QMessageBox*>(request.dialog);
                box->show();
                forms::DoEvents();
                EXPECT_TRUE(screen.contains(box->frameGeometry())) << c.name;
                // Each button's global rectangle is its mapped top left plus its size, so a button
                // placed off screen fails even when the frame fits.
                for (QPushButton* button : box->findChildren<QPushButton*>())
                    EXPECT_TRUE(screen.contains(QRect(button->mapToGlobal(QPoint(0, 0)), button->size())))
                        << c.name << ": " << button->text().toStdString();
                const std::vector<forms::testing::CutCaption> cuts = forms::testing::cutCaptions(box);
                EXPECT_TRUE(cuts.empty()) << c.name << ":\n" << forms::testing::describe(cuts);
                const QString shown = box->text();
                if (c.whole) {
                    EXPECT_EQ(withoutBlanks(shown), withoutBlanks(c.text)) << c.name;
                } else {
                    // The shown text must be a prefix of the source, blanks aside, and hold more
                    // than ten line breaks, so cutting it down to a few lines fails.
                    EXPECT_TRUE(withoutBlanks(c.text).startsWith(withoutBlanks(shown))) << c.name;
                    EXPECT_GT(shown.count(QLatin1Char('\n')), 10) << c.name << ": the lines the screen holds";
                }
                // Only texts under 40 characters, here the short question, must come through
                // exactly as given, with no rewrapping.
                if (c.text.size() < 40) {
                    EXPECT_EQ(shown, c.text) << c.name << ": as Qt lays it out";
                }
                // Without this reject the box would still be shown after its step, and the script
                // would fail the test.
                box->reject();
            },
            ModalKind::MessageBox);
        // The returned button is not checked; the operate step above does the checking.
        forms::MsgBox(c.text, forms::MsgStyle::YesNoCancel + forms::MsgStyle::Exclamation, QStringLiteral("Title"));
    }
}

TEST_F(ModalTest, InputBoxTellsCancelFromAnEmptyAnswer)
{
    ModalScript script;
    // Three steps in order: an empty answer that is accepted, a cancel, then the text folder;
    // cancelled starts true so the first call must clear it.
    script.text("").cancel().text("folder");
    bool cancelled = true;
    // An accepted empty answer returns "" just as a cancel does, so only the cancelled flag tells
    // them apart.
    EXPECT_EQ(forms::InputBox("Enter directory to create.", "Create Directory", {}, &cancelled), "");
    EXPECT_FALSE(cancelled);
    // A cancel returns "", not the proposed default.
    EXPECT_EQ(forms::InputBox("p", "t", "proposal", &cancelled), "");
    EXPECT_TRUE(cancelled);
    EXPECT_EQ(forms::InputBox("p", "t", {}, &cancelled), "folder");
    EXPECT_FALSE(cancelled);
}

TEST_F(ModalTest, OpenDialogGivesOnePathOrFolderAndNamesSeparatedByNul)
{
    ModalScript script;
    // The first open answers one file, the second two files in one folder, and the third is a
    // cancel.
    script.files({"/data/a.gzd"}).files({"/data/a.gzd", "/data/b c.gad"}).cancel();
    forms::CommonDialog dialog;
    dialog.AllowMultiSelect = true;
    ASSERT_TRUE(dialog.ShowOpen());
    EXPECT_EQ(dialog.FileName, "/data/a.gzd");

    ASSERT_TRUE(dialog.ShowOpen());
    // With several files chosen, FileName holds the folder followed by each bare name, separated
    // by NUL characters; fileNames() rebuilds the full paths from it.
    EXPECT_EQ(dialog.FileName, QString("/data") + QChar(0) + "a.gzd" + QChar(0) + "b c.gad");
    EXPECT_EQ(dialog.fileNames(), (QStringList{"/data/a.gzd", "/data/b c.gad"}));

    // With CancelError set, ShowOpen still returns false on a cancel, and cancelled() reports it.
    dialog.CancelError = true;
    EXPECT_FALSE(dialog.ShowOpen());
    EXPECT_TRUE(dialog.cancelled());
    EXPECT_EQ(dialog.FileName, QString("/data") + QChar(0) + "a.gzd" + QChar(0) + "b c.gad")
        << "a cancel leaves the last choice";
}

TEST_F(ModalTest, SaveAndColourDialogsReportCancelExplicitly)
{
    ModalScript script;
    // The save step is given with an explicit kind, so it only matches a SaveFile modal; the steps
    // after it are a cancel, a colour and a cancel.
    script.answer(forms::ModalAnswer::withText("/tmp/x.gzd"), ModalKind::SaveFile)
        .cancel()
        .colour(0x00FF00)
        .cancel();
    forms::CommonDialog dialog;
    EXPECT_TRUE(dialog.ShowSave());
    EXPECT_EQ(dialog.FileName, "/tmp/x.gzd");
    EXPECT_FALSE(dialog.ShowSave());
    EXPECT_TRUE(dialog.cancelled());
    // The starting colour differs from the scripted one, so the check below shows that the dialog
    // replaced it.
    dialog.Color = 0xFF;
    EXPECT_TRUE(dialog.ShowColor());
    EXPECT_EQ(dialog.Color, 0x00FF00u);
    // A cancelled colour dialog returns false and leaves Color at the last chosen value.
    EXPECT_FALSE(dialog.ShowColor());
    EXPECT_EQ(dialog.Color, 0x00FF00u);
}

// Each file type shows its patterns once: a description that names them
// already keeps its own (with blanks between several, as Qt reads them),
// any other is followed by them.
TEST_F(ModalTest, FiltersBecomeQtNameFiltersThatShowTheirPatternsOnce)
{
    struct Case {
        const char* filter;
        QStringList shown;
    };
    // Each filter is a run of description|patterns pairs. For example, "Texts|*.txt;*.mot" names
    // no patterns, so " (*.txt *.mot)" is appended with the semicolon turned into a blank, while
    // "Logs (*.txt)|*.log" names other patterns, so " (*.log)" is still appended.
    const Case cases[] = {
        {"Impedance files (*.gzd)|*.gzd", {"Impedance files (*.gzd)"}},
        {"Text files (*.txt)|*.txt", {"Text files (*.txt)"}},
        {"All plot files(*.*)|*.*|Impedance plot files(*.gzd)|*.gzd",
         {"All plot files(*.*)", "Impedance plot files(*.gzd)"}},
        {"Script files(*.tvs)|*.tvs|All files(*.*)|*.*", {"Script files(*.tvs)", "All files(*.*)"}},
        {"Texts|*.txt;*.mot", {"Texts (*.txt *.mot)"}},
        {"Texts (*.txt;*.mot)|*.txt;*.mot", {"Texts (*.txt *.mot)"}},
        {"Texts (*.txt *.mot)|*.txt;*.mot", {"Texts (*.txt *.mot)"}},
        {"All files (*.mot)|*.mot", {"All files (*.mot)"}},
        {"Logs (*.txt)|*.log", {"Logs (*.txt) (*.log)"}},
        {"Logs (*.log)|*.log;*.txt", {"Logs (*.log) (*.log *.txt)"}},
        {"Logs (old)|*.log", {"Logs (old) (*.log)"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(forms::CommonDialog::qtFilters(c.filter), c.shown) << c.filter;
}

TEST_F(ModalTest, AnUnscriptedModalFailsTheTestWithItsTitleAndText)
{
    // With no script, the strict interceptor reports a non-fatal failure naming the box's title
    // and text, and the call returns so the test goes on.
    EXPECT_NONFATAL_FAILURE(forms::MsgBox("Link lost", 48, "Device"), "titled \"Device\" with text \"Link lost\"");

    TestForm form("frmLonely");
    form.setCaption("Lonely");
    // An unscripted modal form fails the same way, named by its caption.
    EXPECT_NONFATAL_FAILURE(form.showModal(), "modal form titled \"Lonely\"");
    EXPECT_FALSE(form.isVisible()) << "the unanswered form is closed so the test goes on";
}

TEST_F(ModalTest, WithNoInterceptorAtAllAnOffscreenModalStopsWithItsTitleAndText)
{
    // The threadsafe style runs the death statement in a freshly started copy of the test program
    // instead of a plain fork of this one.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            forms::setModalInterceptor({});
            forms::MsgBox("Nobody here", 0, "Alone");
        },
        "message box titled \"Alone\" with text \"Nobody here\"");
}

TEST_F(ModalTest, AModalFormLeftShownByItsStepFailsTheTest)
{
    TestForm form;
    form.setCaption("Stays");
    EXPECT_NONFATAL_FAILURE(
        {
            ModalScript script;
            script.operate([](const forms::ModalRequest&) {});
            form.showModal();
        },
        "was still shown after its scripted step");
}

TEST_F(ModalTest, AStepLeftOverFailsTheTest)
{
    EXPECT_NONFATAL_FAILURE(
        {
            ModalScript script;
            script.button(1);
        },
        "never used");
}

}  // namespace
