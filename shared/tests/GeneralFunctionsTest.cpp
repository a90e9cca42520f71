/*
 * Tests the shared helpers that save and restore form places, place a main window from its own
 * settings section, ask before overwriting a file, strip quotes, and write times and dates. The
 * form tests run against a main form set up by the fixture. They read back what was saved through
 * a SettingsStore opened under the same name the fixture gives the App title, so test and helpers
 * see the same sections. Modal questions are answered by a ModalScript, which also records each
 * request so its title and text can be checked.
 */
#include "GeneralFunctions.h"
#include "SharedFormsTest.h"
#include "frmTesmerMessage.h"

#include "common/SettingsStore.h"
#include "forms/Form.h"
#include "testing/TestEnvironment.h"

#include <QDateTime>
#include <QFile>
#include <QLocale>

#include <string>

using forms::BorderStyle;

namespace {

// A form with no controls, given only a border style and a design size in twips, so placement can
// be checked by style alone.
class PlainForm : public forms::Form {
public:
    PlainForm(const QString& name, BorderStyle style, double widthTwips, double heightTwips) : Form(name)
    {
        setBorderStyle(style);
        setDesignSize(widthTwips, heightTwips);
    }

protected:
    void createControls(QWidget*) override {}
};

class FormPositionTest : public SharedFormsTest {
protected:
    // Each test starts with the main form at (300, 450), 9000 x 6000 twips; the saved-place test
    // moves it and puts it back here.
    void SetUp() override
    {
        forms::App::setTitle("Tarnveil");
        forms::App::setMainForm(&main);
        main.move(300, 450, 9000, 6000);
    }
    void TearDown() override
    {
        // The main form is a fixture member, so it is unregistered before the base teardown runs.
        forms::App::setMainForm(nullptr);
        SharedFormsTest::TearDown();
    }

    // Opened under the App title, so it reads the sections the helpers write: one named after each
    // form, and one named "MainPos" plus the form name for the main window's place at the time of
    // saving.
    r41::SettingsStore store{"Tarnveil"};
    PlainForm main{"frmMainPlace", BorderStyle::Sizable, 9000, 6000};
};

TEST_F(FormPositionTest, AFixedDialogNeverSavedStartsAtTheTopLeftInTheNormalState)
{
    PlainForm dialog("frmSettings", BorderStyle::FixedDialog, 3000, 2000);
    dialog.move(1500, 1500);
    GeneralFunctions::RestoreFormPosition(dialog);
    EXPECT_DOUBLE_EQ(dialog.left(), 0);
    EXPECT_DOUBLE_EQ(dialog.top(), 0);
    EXPECT_EQ(dialog.windowState(), forms::StateNormal);
}

TEST_F(FormPositionTest, SavedPlaceReturnsWhileTheMainWindowStaysAndByStyleAfterItMoved)
{
    struct Case {
        BorderStyle style;
        double leftAfterMove, topAfterMove;
    };
    // Main window moved to (600, 600), 9000 x 6000; the forms are 3000 x 2000.
    const Case cases[] = {
        {BorderStyle::FixedDialog, 1500, 1200},
        {BorderStyle::Sizable, 0, 0},
        {BorderStyle::SizableToolWindow, 0, 0},
        {BorderStyle::FixedSingle, 600 + 3000, 600 + 2000},
    };
    // Each case's form gets its own name, frmPlace1 to frmPlace4, so no case reads a place saved
    // by another.
    int n = 0;
    for (const Case& c : cases) {
        // The pass before left the main window at (600, 600); it goes back to (300, 450) before
        // each save.
        main.move(300, 450);
        PlainForm form(QString("frmPlace%1").arg(++n), c.style, 3000, 2000);
        form.move(1500, 1200);
        GeneralFunctions::SaveFormPosition(form);
        EXPECT_EQ(store.get(form.name().toStdString(), "Left"), "1500");
        // The main window's top at saving, 450, is stored beside the form's own place.
        EXPECT_EQ(store.get(("MainPos" + form.name()).toStdString(), "Top"), "450");

        form.move(30, 30);
        GeneralFunctions::RestoreFormPosition(form);
        EXPECT_DOUBLE_EQ(form.left(), 1500) << "main window unmoved: the saved place";
        EXPECT_DOUBLE_EQ(form.top(), 1200);

        // Once the main window has moved, the style decides: a FixedDialog keeps its saved place,
        // the two sizable styles go to (0, 0), and a FixedSingle lands at 600 + 3000, 600 + 2000.
        main.move(600, 600);
        GeneralFunctions::RestoreFormPosition(form);
        // A tolerance of 15 twips allows for rounding to whole pixels.
        EXPECT_NEAR(form.left(), c.leftAfterMove, 15) << static_cast<int>(c.style);
        EXPECT_NEAR(form.top(), c.topAfterMove, 15) << static_cast<int>(c.style);
    }
}

TEST_F(FormPositionTest, SavingAMinimisedFormChangesNothing)
{
    PlainForm form("frmMinimised", BorderStyle::FixedDialog, 3000, 2000);
    form.move(1500, 1500);
    GeneralFunctions::SaveFormPosition(form);
    form.setWindowState(forms::StateMinimized);
    form.move(3000, 3000);
    // Saved while minimised: the store keeps the place and state from the first save.
    GeneralFunctions::SaveFormPosition(form);
    EXPECT_EQ(store.get("frmMinimised", "Left"), "1500");
    EXPECT_EQ(store.get("frmMinimised", "WindowState"), "0");
}

TEST_F(FormPositionTest, APlaceOffTheScreenIsBroughtBack)
{
    PlainForm form("frmOffScreen", BorderStyle::FixedDialog, 3000, 2000);
    store.set("frmOffScreen", "Left", "-300000");
    store.set("frmOffScreen", "Top", "-300000");
    store.set("frmOffScreen", "WindowState", "0");
    // -300000 twips lies far off any screen; restoring must bring both coordinates to zero or
    // more.
    GeneralFunctions::RestoreFormPosition(form);
    EXPECT_GE(form.left(), 0);
    EXPECT_GE(form.top(), 0);
}

// A main window first starts maximised at its default size; stored values
// place it, and a value that is not a number counts as missing.
TEST_F(FormPositionTest, AMainWindowIsPlacedFromItsSectionWithDefaultsForWhatIsMissing)
{
    PlainForm window("frmPlaced", BorderStyle::Sizable, 3000, 2000);
    r41::SettingsStore program("Placed");
    GeneralFunctions::RestoreWindowPlacement(window, program, "Settings");
    EXPECT_EQ(window.windowState(), forms::StateMaximized);
    // Set back to normal so the width and height given with the maximised start, 10000 x 8000, can
    // be read.
    window.setWindowState(forms::StateNormal);
    EXPECT_NEAR(window.width(), 10000, 15) << "within a pixel";
    EXPECT_NEAR(window.height(), 8000, 15);

    program.set("Settings", "Left", "1200");
    program.set("Settings", "Top", "900");
    // Not a number, so the width stays at the default 10000 while the other four values are
    // applied.
    program.set("Settings", "Width", "six thousand");
    program.set("Settings", "Height", "4500");
    program.set("Settings", "State", "0");
    GeneralFunctions::RestoreWindowPlacement(window, program, "Settings");
    EXPECT_EQ(window.windowState(), forms::StateNormal);
    EXPECT_DOUBLE_EQ(window.left(), 1200);
    EXPECT_DOUBLE_EQ(window.top(), 900);
    EXPECT_NEAR(window.width(), 10000, 15);
    EXPECT_DOUBLE_EQ(window.height(), 4500);
}

class ConfirmOverwriteTest : public SharedFormsTest {};

TEST_F(ConfirmOverwriteTest, AMissingFileNeedsNoQuestion)
{
    const auto folder = testing_support::TestEnvironment::makeTempDir("overwrite");
    // There is no file, so the result is true with no question asked, and the script needs no
    // answers.
    EXPECT_TRUE(GeneralFunctions::ConfirmOverwrite(QString::fromStdString((folder / "new.gzd").string())));
}

TEST_F(ConfirmOverwriteTest, AnExistingFileIsWrittenOnlyAfterYes)
{
    const auto folder = testing_support::TestEnvironment::makeTempDir("overwrite");
    const QString path = QString::fromStdString((folder / "old.gzd").string());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();

    forms::testing::ModalScript script;
    // Three answers for three calls: button 6 gives true, button 7 gives false, and a cancel, as
    // Esc, also gives false.
    script.button(6).button(7).cancel();
    EXPECT_TRUE(GeneralFunctions::ConfirmOverwrite(path));
    EXPECT_FALSE(GeneralFunctions::ConfirmOverwrite(path));
    EXPECT_FALSE(GeneralFunctions::ConfirmOverwrite(path)) << "Esc is No";
    ASSERT_EQ(script.seen().size(), 3u);
    EXPECT_EQ(script.seen()[0].title, "File Save");
    EXPECT_EQ(script.seen()[0].text, "File: '" + path + "'\r\nAlready exists. Do you want to overwrite it?");
    EXPECT_EQ(forms::the<frmTesmerMessage>().iconCode(), 0);
    EXPECT_EQ(forms::the<frmTesmerMessage>().buttonSet(), 4);
}

TEST_F(ConfirmOverwriteTest, APathThatCannotBeExaminedIsAskedAbout)
{
    // A 300-character folder name cannot be examined; ConfirmOverwrite still asks, and the single
    // answer, button 7, gives false.
    const QString unexaminable = "/tmp/" + QString(300, 'x') + "/a.gzd";   // name too long
    forms::testing::ModalScript script;
    script.button(7);
    EXPECT_FALSE(GeneralFunctions::ConfirmOverwrite(unexaminable));
    EXPECT_EQ(script.seen().size(), 1u);
}

TEST(StripQuotes, RemovesEveryDoubleQuoteInPlace)
{
    // StripQuotes changes its argument and returns it; a string of nothing but quotes becomes
    // empty.
    QString quoted = "\"/home/u/my plots/a.gzd\"";
    EXPECT_EQ(GeneralFunctions::StripQuotes(quoted), "/home/u/my plots/a.gzd");
    EXPECT_EQ(quoted, "/home/u/my plots/a.gzd");
    QString plain = "no quotes";
    EXPECT_EQ(GeneralFunctions::StripQuotes(plain), "no quotes");
    QString only = "\"\"\"";
    EXPECT_EQ(GeneralFunctions::StripQuotes(only), "");
}

}  // namespace

namespace {

TEST(SystemDateAndTimeText, TheLongTimeFormHasTheSecondsAndNoTimeZone)
{
    // 14:05:09 makes "05:09" appear as minutes and seconds whatever the hour format of the system
    // locale.
    const QDateTime when(QDate(2024, 3, 5), QTime(14, 5, 9));
    const QString time = GeneralFunctions::LongTimeText(when.time());
    EXPECT_TRUE(time.contains("05:09")) << time.toStdString();
    // Neither the local zone abbreviation nor UTC may appear, and the text has no leading or
    // trailing space.
    EXPECT_FALSE(time.contains(when.timeZoneAbbreviation())) << time.toStdString();
    EXPECT_FALSE(time.contains("UTC")) << time.toStdString();
    EXPECT_EQ(time, time.trimmed());
    EXPECT_EQ(GeneralFunctions::ShortDateText(when.date()),
              QLocale::system().toString(when.date(), QLocale::ShortFormat));
}

}  // namespace
