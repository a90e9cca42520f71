/*
 * Drives the shared message box through a ModalScript that acts for the user while the box is
 * modal: it presses Return or Escape, clicks a button or unloads the box. The tests cover the
 * buttons, icon, sounds and Return and Escape results of each style, the modal and modeless
 * variants, and centring over an owner. They also check layout in twips: margins, the wrapping of
 * long text, and keeping the box and its buttons on the screen.
 */
#include "SharedFormsTest.h"
#include "frmTesmerMessage.h"

#include "forms/Keys.h"
#include "forms/Placement.h"
#include "forms/Twips.h"
#include "forms/testing/CaptionFit.h"

#include <QApplication>
#include <QRegularExpression>
#include <QStyle>

#include <functional>

namespace {

class frmTesmerMessageTest : public SharedFormsTest {
protected:
    // Every ask shows this same box, so buttons and icon can carry over from one showing to the
    // next, which some tests rely on.
    frmTesmerMessage& box = forms::the<frmTesmerMessage>();
    forms::testing::ModalScript script;

    // Shows the box with style and text; while it is shown, inspect runs and
    // then the key (Return or Escape) answers it.
    std::int16_t ask(std::int32_t style, int key, const QString& text = "Message",
                     const std::function<void()>& inspect = {})
    {
        // Registered before message is called and run once the box is shown modally. inspect runs
        // before the key because the key answers and hides the box.
        script.operate([&](const forms::ModalRequest&) {
            if (inspect)
                inspect();
            forms::sendKey(box.window(), key);
        });
        return box.message(nullptr, text, style, "Title");
    }

    QStringList captions()
    {
        QStringList texts;
        // btnCommands has its own bounds, so it is walked from lBound to uBound rather than from
        // zero.
        for (int i = box.btnCommands.lBound(); i <= box.btnCommands.uBound(); ++i)
            texts << box.btnCommands[i]->text();
        return texts;
    }
};

TEST_F(frmTesmerMessageTest, EachStyleGivesItsButtonsIconSoundAndEnterAndEscResults)
{
    struct Case {
        std::int32_t style;
        QStringList captions;
        bool icon;
        std::vector<QString> sounds;   // for one showing
        std::int16_t enter, escape;
    };
    // Each row gives the style, the captions from left to right, whether the icon shows, the
    // sounds for one showing, and the results for Return and Escape. For example, style 3 gives
    // Yes, No and Cancel, with Return answering 6 and Escape 7.
    const Case cases[] = {
        {0, {"OK"}, false, {}, 1, 1},
        {1, {"OK", "Cancel"}, false, {}, 1, 2},
        {2, {"Abort", "Retry", "Ignore"}, false, {}, 3, 4},
        {3, {"Yes", "No", "Cancel"}, false, {}, 6, 7},
        {4, {"Yes", "No"}, false, {}, 6, 7},
        {5, {"Retry", "Cancel"}, false, {}, 4, 2},
        {16, {"OK"}, true, {"SystemHand"}, 1, 1},
        {36, {"Yes", "No"}, true, {}, 6, 7},
        {49, {"OK", "Cancel"}, true, {"SystemExclamation"}, 1, 2},
        {68, {"Yes", "No"}, true, {"SystemExclamation"}, 6, 7},
        {80, {"OK"}, true, {}, 1, 1},
    };
    for (const Case& c : cases) {
        // Each style is shown twice, once for Return and once for Escape, so the expected list is
        // the row's sounds doubled. For style 16 that is SystemHand, SystemHand.
        services.sounds.clear();
        QStringList shown;
        bool iconShown = false;
        EXPECT_EQ(ask(c.style, Qt::Key_Return, "Message", [&] {
                      shown = captions();
                      iconShown = box.picIcon->isVisible();
                  }),
                  c.enter)
            << "style " << c.style;
        EXPECT_EQ(ask(c.style, Qt::Key_Escape), c.escape) << "style " << c.style;
        EXPECT_EQ(shown, c.captions) << "style " << c.style;
        EXPECT_EQ(iconShown, c.icon) << "style " << c.style;
        std::vector<QString> twice = c.sounds;
        twice.insert(twice.end(), c.sounds.begin(), c.sounds.end());
        EXPECT_EQ(services.sounds, twice) << "style " << c.style;
        EXPECT_EQ(box.window()->windowTitle(), "Title");
    }
}

TEST_F(frmTesmerMessageTest, ClickingAButtonAnswersWithItsResultAndHidesTheBox)
{
    script.operate([&](const forms::ModalRequest& request) {
        EXPECT_EQ(request.title, "Abort?");
        EXPECT_EQ(request.text, "Line one\r\nLine two");
        // The third button of style 2, captioned Ignore in the table above, answers 5.
        box.btnCommands[2]->click();
    });
    EXPECT_EQ(box.message(nullptr, "Line one\r\nLine two", 2, "Abort?"), 5);
    EXPECT_FALSE(box.isVisible());
    EXPECT_TRUE(box.isLoaded()) << "hidden, not unloaded";
    // The CR LF in the text becomes a single newline in the label.
    EXPECT_EQ(box.lblMessage->text(), "Line one\nLine two");
}

TEST_F(frmTesmerMessageTest, ABoxTakenAwayUnansweredReturnsNoEarlierAnswer)
{
    // The first box is answered with 6. The second is unloaded unanswered and must give 0, not the
    // 6 left from before.
    script.button(6);
    ASSERT_EQ(box.message(nullptr, "First?", 4, "One"), 6);
    script.operate([&](const forms::ModalRequest&) { box.unload(); });
    EXPECT_EQ(box.message(nullptr, "Second?", 4, "Two"), 0);
}

TEST_F(frmTesmerMessageTest, WithoutAnIconTheTextStartsAtTheLeftMargin)
{
    ask(0, Qt::Key_Return, "Message", [&] { EXPECT_EQ(forms::pixelsToTwips(box.lblMessage->x()), 120); });
}

TEST_F(frmTesmerMessageTest, AShortTextMakesTheBoxAsWideAsTheButtonRowBelowTheIcon)
{
    ask(48 + 1, Qt::Key_Return, "Word", [&] {
        // Style 49 shows OK and Cancel with an icon. The expected width is 2 × 1215 + 2 × 120 + 1
        // = 2671 twips, within 15 for pixel rounding.
        EXPECT_NEAR(box.scaleWidth(), 2 * 1215 + 2 * 120 + 1, 15);
        const double iconBottom = forms::pixelsToTwips(box.picIcon->y() + box.picIcon->height());
        ASSERT_GT(box.picIcon->height(), box.lblMessage->height()) << "the icon is taller than one line";
        // With one short line the icon is the tallest item, so the button row starts 120 twips
        // below it, and the text starts 120 twips right of it.
        EXPECT_NEAR(forms::pixelsToTwips(box.btnCommands[0]->y()), iconBottom + 120, 15);
        EXPECT_NEAR(forms::pixelsToTwips(box.lblMessage->x()),
                    120 + forms::pixelsToTwips(box.picIcon->width()) + 120, 15);
        // Two buttons centred in two equal slots.
        const int mid = box.window()->width() / 2;
        EXPECT_LT(box.btnCommands[0]->geometry().right(), mid);
        EXPECT_GT(box.btnCommands[1]->x(), mid);
    });
}

TEST_F(frmTesmerMessageTest, MoreTextLinesMakeTheBoxTallerAndTheButtonsFollowTheLastLine)
{
    double oneLine = 0;
    ask(0, Qt::Key_Return, "One", [&] { oneLine = box.scaleHeight(); });
    ask(0, Qt::Key_Return, "1\r\n2\r\n3\r\n4\r\n5\r\n6\r\n7\r\n8", [&] {
        const double textBottom = forms::pixelsToTwips(box.lblMessage->y() + box.lblMessage->height());
        ASSERT_GT(box.lblMessage->height(), box.picIcon->height()) << "the text is taller than the icon";
        EXPECT_NEAR(forms::pixelsToTwips(box.btnCommands[0]->y()), textBottom + 120, 15);
        // Eight lines outgrow the icon, so the buttons sit 120 below the text, and the height adds
        // 120 + 375 + 120 after the text's bottom.
        EXPECT_NEAR(box.scaleHeight(), textBottom + 120 + 375 + 120, 15);
        EXPECT_GT(box.scaleHeight(), oneLine);
    });
}

TEST_F(frmTesmerMessageTest, AStopIconAfterAQuestionIconShowsOnlyTheStopIcon)
{
    ask(32, Qt::Key_Return);
    QImage shown;
    // Style 32 is shown first, so a question icon left in the picture would show up. The image
    // must equal the critical icon at the style's message-box icon size.
    ask(16, Qt::Key_Return, "Stop", [&] { shown = box.picIcon->pixmap().toImage(); });
    const int size = QApplication::style()->pixelMetric(QStyle::PM_MessageBoxIconSize);
    const QImage stop = QApplication::style()->standardIcon(QStyle::SP_MessageBoxCritical).pixmap(size, size).toImage();
    EXPECT_EQ(shown, stop);
}

TEST_F(frmTesmerMessageTest, AStyleOutsideTheButtonSetsKeepsTheButtonsItHad)
{
    ask(4, Qt::Key_Return);
    QStringList shown;
    // Style 7 is in no row of the table: the box keeps the Yes and No buttons from the showing
    // before, and Return gives 0.
    EXPECT_EQ(ask(7, Qt::Key_Return, "Message", [&] { shown = captions(); }), 0)
        << "no button of set 7 gives a result";
    EXPECT_EQ(shown, (QStringList{"Yes", "No"}));
}

TEST_F(frmTesmerMessageTest, SetCommandButtonsMakesExactlyThatManyButtons)
{
    // Growing gives new buttons the first one's size, and shrinking to 1 removes index 1 entirely.
    box.setCommandButtons(3);
    EXPECT_EQ(box.btnCommands.count(), 3);
    EXPECT_EQ(box.btnCommands[2]->size(), box.btnCommands[0]->size());
    box.setCommandButtons(1);
    EXPECT_EQ(box.btnCommands.count(), 1);
    EXPECT_FALSE(box.btnCommands.exists(1));
}

TEST_F(frmTesmerMessageTest, TheModalVariantUnloadsTheBoxAndReturnsTheAnswer)
{
    struct Case {
        std::int32_t style;
        int key;
        std::int16_t result;
    };
    for (const Case& c : {Case{65, Qt::Key_Return, 1}, Case{65, Qt::Key_Escape, 2}, Case{4, Qt::Key_Escape, 7}}) {
        script.operate([&](const forms::ModalRequest&) { forms::sendKey(box.window(), c.key); });
        // The trailing true asks for the modal variant. After it the box is unloaded, yet result()
        // still holds the answer.
        EXPECT_EQ(box.message(nullptr, "Question", c.style, "Title", true), c.result) << c.style;
        EXPECT_FALSE(box.isLoaded()) << "unloaded once answered";
        EXPECT_EQ(box.result(), c.result) << "the result is kept";
    }
}

TEST_F(frmTesmerMessageTest, TheModelessVariantReturnsZeroAtOnceAndTheBoxStaysUntilAButtonHidesIt)
{
    script.button(1);
    // The modal showing first leaves result 1, so result() reading 0 later shows that the modeless
    // call reset it.
    ASSERT_EQ(box.message(nullptr, "Earlier", 1, "One", true), 1);
    EXPECT_EQ(box.message(nullptr, "Working...", 1, "Progress", false), 0);
    EXPECT_TRUE(box.isVisible());
    EXPECT_FALSE(box.isShownModal());
    EXPECT_EQ(box.result(), 0) << "nothing pressed yet";
    box.btnCommands[1]->click();
    EXPECT_FALSE(box.isVisible());
    EXPECT_TRUE(box.isLoaded()) << "a modeless box stays loaded";
    EXPECT_EQ(box.result(), 2);
}

TEST_F(frmTesmerMessageTest, AModelessBoxAskedForWhileAnotherWindowIsModalIsShownModallyAndGivesZero)
{
    struct Dialog : forms::Form {
        Dialog() : Form("frmModalDialog") { setDesignSize(3000, 2000); }
        void createControls(QWidget*) override {}
    } dialog;
    std::int16_t modeless = -1;
    // The outer step runs while dialog is modal. The inner step is queued before the modeless box
    // is asked for, and runs because that box is then shown modally. Hiding the dialog afterwards
    // ends its own loop.
    script.operate([&](const forms::ModalRequest&) {
        script.operate([&](const forms::ModalRequest& request) {
            EXPECT_EQ(request.title, "Notice");
            EXPECT_TRUE(box.isShownModal());
            box.btnCommands[0]->click();
        });
        modeless = box.message(nullptr, "Notice text", 0, "Notice", false);
        dialog.hide();
    });
    dialog.showModal();
    EXPECT_EQ(modeless, 0);
    EXPECT_FALSE(box.isLoaded());
}

TEST_F(frmTesmerMessageTest, TheBoxCentresOverItsOwner)
{
    struct Owner : forms::Form {
        Owner() : Form("frmOwner") { setDesignSize(9000, 6000); }
        void createControls(QWidget*) override {}
    } owner;
    // The owner's centre in twips is 1500 + 9000 / 2 = 6000 across and 1500 + 6000 / 2 = 4500
    // down. The box's centre must lie within 15 of it.
    owner.move(1500, 1500, 9000, 6000);
    script.operate([&](const forms::ModalRequest&) {
        EXPECT_NEAR(box.left() + box.width() / 2, 1500 + 4500, 15);
        EXPECT_NEAR(box.top() + box.height() / 2, 1500 + 3000, 15);
        EXPECT_EQ(box.owner(), &owner);
        box.btnCommands[0]->click();
    });
    EXPECT_EQ(box.message(&owner, "Centred", 0, "Where"), 1);
}

// Without its text's characters: what the box shows, wrapped or not, keeps
// every one of them in order.
QString withoutBlanks(QString text)
{
    // Removes every whitespace character, so wrapping that turns a space into a newline compares
    // equal, while a lost or moved character does not.
    text.remove(QRegularExpression(QStringLiteral("\\s")));
    return text;
}

// A text too long for one line of the screen is wrapped, so that the box lies
// wholly on its screen, every word whole within it; an empty line stays.
TEST_F(frmTesmerMessageTest, ALongTextWrapsSoThatTheBoxLiesOnItsScreen)
{
    const QString folder = QStringLiteral("/home/user/Measurements of the second production run/Transducer batch 7");
    struct Case {
        const char* name;
        QString text;
        int lines;        // at least
    };
    const Case cases[] = {
        {"a path in a long sentence",
         QStringLiteral("The settings file ") + folder + QStringLiteral("/settings/Tarnveil.ini could not be read. The "
                                                                        "settings in it are kept: nothing will be saved "
                                                                        "to it until it can be read. Until then the "
                                                                        "program goes on with its defaults."),
         2},
        {"a file name wider than a line", QStringLiteral("File: '") + folder + QLatin1Char('/') +
                                              QString(300, QLatin1Char('x')) +
                                              QStringLiteral(".gzd'\r\nAlready exists. Do you want to overwrite it?"),
         3},
        {"an empty line kept", QStringLiteral("First\r\n\r\nThird"), 3},
    };
    const QRect screen = forms::openingArea(nullptr);
    for (const Case& c : cases) {
        // For each case, while the box is shown, the test checks that no character is lost, that
        // there are at least the given number of lines, that the frame lies inside the opening
        // area and that no caption is cut.
        ask(48 + 4, Qt::Key_Return, c.text, [&] {
            const QString shown = box.lblMessage->text();
            EXPECT_EQ(withoutBlanks(shown), withoutBlanks(c.text)) << c.name;
            EXPECT_GE(shown.count(QLatin1Char('\n')) + 1, c.lines) << c.name;
            EXPECT_TRUE(screen.contains(box.window()->frameGeometry())) << c.name;
            const std::vector<forms::testing::CutCaption> cuts = forms::testing::cutCaptions(box.window());
            EXPECT_TRUE(cuts.empty()) << c.name << ":\n" << forms::testing::describe(cuts);
        });
    }
}

// A text with more lines than the screen is high still leaves the box and its
// buttons on the screen.
TEST_F(frmTesmerMessageTest, ATextTallerThanTheScreenLeavesTheButtonsOnIt)
{
    QStringList lines;
    // 200 lines is far more than a screen holds, so the box must limit its height and still keep
    // both of style 1's buttons inside its client rectangle.
    for (int i = 1; i <= 200; ++i)
        lines << QStringLiteral("Line %1").arg(i);
    const QRect screen = forms::openingArea(nullptr);
    ask(1, Qt::Key_Escape, lines.join(QStringLiteral("\r\n")), [&] {
        EXPECT_TRUE(screen.contains(box.window()->frameGeometry()));
        for (int i = 0; i < 2; ++i)
            EXPECT_TRUE(box.window()->rect().contains(box.btnCommands[i]->geometry())) << "button " << i;
    });
}

}  // namespace
