/*
 * Tests the shared prompts: the file-name prompt, the folder picker with and without a Cancel
 * button and its new-folder prompt, and the printer list and printer set-up. Each prompt is
 * reached through forms::the, and the tests rely on it keeping state between calls, such as the
 * last name typed. A ModalScript answers for the user: operate runs a callback while the modal
 * form is up, text and cancel answer it directly, and seen records each request.
 */
#include "PrinterChoice.h"
#include "SharedFormsTest.h"
#include "frmDirSelect.h"
#include "frmEnterDirName.h"
#include "frmGetFileName.h"
#include "frmTesmerMessage.h"

#include "forms/Events.h"
#include "forms/Keys.h"
#include "printing/PrinterSetupWindow.h"
#include "printing/Printers.h"
#include "testing/TestEnvironment.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QRadioButton>
#include <QSpinBox>

namespace {

class frmGetFileNameTest : public SharedFormsTest {
protected:
    frmGetFileName& prompt = forms::the<frmGetFileName>();
    forms::testing::ModalScript script;

    // Sends each character as a key press whose key code is its upper-case form and whose text is
    // the character itself.
    void type(const QString& text)
    {
        for (QChar c : text)
            forms::sendKey(prompt.txtFileName.get(), c.toUpper().unicode(), Qt::NoModifier, QString(c));
    }
};

TEST_F(frmGetFileNameTest, RefusedCharactersNeverReachTheTextAndEnterEndsThePrompt)
{
    script.operate([&](const forms::ModalRequest& request) {
        EXPECT_EQ(request.title, "Save graph as");
        // The colon, asterisk and question mark are refused as keys, so "a:b*c?.txt" arrives as
        // "abc.txt".
        type("a:b*c?.txt");
        forms::sendKey(prompt.txtFileName.get(), Qt::Key_Return);
    });
    EXPECT_EQ(prompt.Dialog(nullptr, "Save graph as"), "abc.txt");
    EXPECT_FALSE(prompt.isVisible());
}

TEST_F(frmGetFileNameTest, PastedTextIsFilteredLikeTypedText)
{
    script.operate([&](const forms::ModalRequest&) {
        // Slashes, the backslash and < > | are dropped from pasted text, leaving "..xyz.gzd"; the
        // dots stay.
        QApplication::clipboard()->setText("../x/y\\<z>|.gzd");
        prompt.txtFileName->paste();
        forms::sendKey(prompt.txtFileName.get(), Qt::Key_Return);
    });
    EXPECT_EQ(prompt.Dialog(nullptr, "Name"), "..xyz.gzd");
}

TEST_F(frmGetFileNameTest, EnterOnAnEmptyTextGivesNoNameAndTheLastNameIsOfferedAgain)
{
    script.operate([&](const forms::ModalRequest&) { forms::sendKey(prompt.txtFileName.get(), Qt::Key_Return); });
    EXPECT_EQ(prompt.Dialog(nullptr, "Name"), "");

    // script.text answers the prompt with a name; the next showing offers that name both in the
    // box and as the request's text.
    script.text("kept.gzd");
    EXPECT_EQ(prompt.Dialog(nullptr, "Name"), "kept.gzd");
    script.operate([&](const forms::ModalRequest& request) {
        EXPECT_EQ(prompt.txtFileName->text(), "kept.gzd");
        EXPECT_EQ(request.text, "kept.gzd");
        forms::sendKey(prompt.txtFileName.get(), Qt::Key_Return);
    });
    EXPECT_EQ(prompt.Dialog(nullptr, "Name"), "kept.gzd");
}

TEST_F(frmGetFileNameTest, AMessageBoxStillShownIsUnloadedFirst)
{
    frmTesmerMessage& box = forms::the<frmTesmerMessage>();
    // Set to -1 so that a 0 after the call can only have come from message.
    std::int16_t boxResult = -1;
    // Runs while the message box is modal: opening the file-name prompt unloads the box first, and
    // the box's call then returns 0.
    script.operate([&](const forms::ModalRequest&) {
        // While the box waits, a script request asks for a file name.
        script.text("late.gzd");
        EXPECT_EQ(prompt.Dialog(nullptr, "Name"), "late.gzd");
        EXPECT_FALSE(box.isLoaded());
    });
    boxResult = box.message(nullptr, "Waiting", 1, "Old");
    EXPECT_EQ(boxResult, 0);
}

class frmDirSelectTest : public SharedFormsTest {
protected:
    void SetUp() override
    {
        // Each test gets a fresh tree: plots, holding the folder old and the file a.gzd, and
        // exports beside it, so root holds two folders.
        root = QString::fromStdString(testing_support::TestEnvironment::makeTempDir("dirs").string());
        QDir(root).mkpath("plots/old");
        QDir(root).mkpath("exports");
        QFile(root + "/plots/a.gzd").open(QIODevice::WriteOnly);
    }

    frmDirSelect& picker = forms::the<frmDirSelect>();
    forms::testing::ModalScript script;
    QString root;
};

TEST_F(frmDirSelectTest, OkAfterNavigatingGivesStatus1AndTheFolder)
{
    picker.SetPath(root);
    script.operate([&](const forms::ModalRequest& request) {
        EXPECT_EQ(request.title, "Select location for PLOT files");
        // Open the "plots" entry of the folder list, as a double click does.
        const auto items = picker.Dir1->findItems("plots", Qt::MatchContains);
        ASSERT_EQ(items.size(), 1);
        // itemActivated is what a double click emits; it moves Dir1 into plots and refreshes File1
        // and lblPath.
        emit picker.Dir1->itemActivated(items.front());
        EXPECT_EQ(picker.File1->count(), 1) << "the files of the chosen folder";
        EXPECT_EQ(picker.lblPath->text(), root + "/plots");
        picker.btnOK->click();
    });
    picker.setCaption("Select location for PLOT files");
    picker.showModal();
    EXPECT_EQ(picker.Status, 1);
    EXPECT_EQ(picker.Dir1->path(), root + "/plots");
}

TEST_F(frmDirSelectTest, ThePickerCentresOnItsOwnerAtItsFirstShowing)
{
    struct Owner : forms::Form {
        Owner() : Form("frmPreferencesLike") { setDesignSize(9000, 7500); }
        void createControls(QWidget*) override {}
    } owner;
    // The owner is at (1500, 900), 9000 x 7500 twips, so its centre is 1500 + 4500, 900 + 3750;
    // the picker's centre must be within 15 twips of it.
    owner.move(1500, 900, 9000, 7500);
    script.operate([&](const forms::ModalRequest&) {
        EXPECT_NEAR(picker.left() + picker.width() / 2, 1500 + 4500, 15);
        EXPECT_NEAR(picker.top() + picker.height() / 2, 900 + 3750, 15);
        picker.btnOK->click();
    });
    picker.showModal(&owner);
}

TEST_F(frmDirSelectTest, ClosingTheWindowGivesStatus2AndOnlyHidesIt)
{
    picker.SetPath(root + "/exports");
    // Closing the window gives Status 2 and hides the picker, but leaves it loaded with its lists
    // as they were.
    script.operate([&](const forms::ModalRequest&) { picker.window()->close(); });
    picker.showModal();
    EXPECT_EQ(picker.Status, 2);
    EXPECT_TRUE(picker.isLoaded());
    EXPECT_FALSE(picker.isVisible());
    EXPECT_EQ(picker.Dir1->path(), root + "/exports") << "the lists are kept";
}

TEST_F(frmDirSelectTest, SetPathIgnoresAnEmptyPathAndResetIgnoresAMissingFolder)
{
    picker.SetPath(root);
    // An empty path is ignored, so StartPath and the list stay at root.
    picker.SetPath("");
    EXPECT_EQ(picker.StartPath, root);
    EXPECT_EQ(picker.Dir1->path(), root);

    picker.Dir1->setPath(root + "/plots");
    // Reset takes the list back to StartPath.
    picker.btnReset->click();
    EXPECT_EQ(picker.Dir1->path(), root);

    picker.SetPath(root + "/nowhere");
    EXPECT_EQ(picker.Dir1->path(), root) << "a missing folder leaves the list";
}

TEST_F(frmDirSelectTest, NewFolderCreatesInsideTheCurrentFolderAndKeepsTheSelection)
{
    picker.SetPath(root);
    // Three InputBox answers for three clicks: a new name, an empty name, and the same name again.
    script.answer(forms::ModalAnswer::withText("reports"), forms::ModalKind::InputBox)
        .answer(forms::ModalAnswer::withText(""), forms::ModalKind::InputBox)
        .answer(forms::ModalAnswer::withText("reports"), forms::ModalKind::InputBox);
    picker.btnMakeDir->click();
    EXPECT_TRUE(QDir(root + "/reports").exists());
    EXPECT_EQ(picker.Dir1->path(), root) << "the new folder is not selected";
    EXPECT_EQ(picker.Dir1->findItems("reports", Qt::MatchContains).size(), 1);
    EXPECT_EQ(script.seen()[0].text, "Enter directory to create.");
    EXPECT_EQ(script.seen()[0].title, "Create Directory");

    picker.btnMakeDir->click();   // empty answer: nothing
    picker.btnMakeDir->click();   // exists already: the list stays usable
    EXPECT_EQ(picker.Dir1->path(), root);
    // The three folders are plots, exports and reports; the empty answer and the repeated name
    // made nothing.
    EXPECT_EQ(QDir(root).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size(), 3);
}

}  // namespace

namespace {

// The picker with a Cancel button, as a program chooses it before first use.
class frmDirSelectWithCancelTest : public frmDirSelectTest {
protected:
    void SetUp() override
    {
        frmDirSelectTest::SetUp();
        // The picker keeps this option between tests, so TearDown turns it off again after the
        // base teardown.
        picker.setWithCancel(true);
    }
    void TearDown() override
    {
        frmDirSelectTest::TearDown();
        picker.setWithCancel(false);
    }

    frmEnterDirName& prompt = forms::the<frmEnterDirName>();
};

TEST_F(frmDirSelectWithCancelTest, CancelGivesStatus2AndThereIsNoCloseBox)
{
    picker.SetPath(root);
    script.operate([&](const forms::ModalRequest&) {
        // With Cancel shown, the window has no close box.
        EXPECT_FALSE(picker.window()->windowFlags() & Qt::WindowCloseButtonHint);
        picker.btnCancel->click();
    });
    picker.showModal();
    EXPECT_EQ(picker.Status, 2);
    EXPECT_TRUE(picker.isLoaded());

    // A scripted cancel presses the Cancel button; a scripted text answers with a folder and gives
    // Status 1.
    script.cancel();
    picker.showModal();
    EXPECT_EQ(picker.Status, 2) << "a scripted cancel presses Cancel";
    script.text(root + "/exports");
    picker.showModal();
    EXPECT_EQ(picker.Status, 1);
}

TEST_F(frmDirSelectWithCancelTest, NewFolderAsksForTheNameWithItsOwnPromptAndMakesOneLevel)
{
    struct Case {
        const char* name;     // typed into the prompt
        bool ok;              // OK rather than Cancel
        const char* created;  // the folder made inside the current one, or nullptr
    };
    const Case cases[] = {
        {"reports", true, "reports"},
        {"cancelled", false, nullptr},
        {"", true, nullptr},
        {"reports", true, nullptr},      // exists already
        {"a/b", true, nullptr},          // not one level
        {"..", true, nullptr},
        {"Unit 7 reports", true, "Unit 7 reports"},
    };
    picker.SetPath(root);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Folders are counted before and after, so each case checks only what its own click made.
        const QStringList before = QDir(root).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        script.operate([&](const forms::ModalRequest& request) {
            EXPECT_EQ(request.title, "Enter directory name");
            // bfOK reads false while the prompt is up, before either button is pressed.
            EXPECT_FALSE(prompt.bfOK);
            prompt.txtDirectorName->setText(c.name);
            (c.ok ? prompt.cmdOK : prompt.cmdCancel)->click();
        });
        picker.btnMakeDir->click();
        const QStringList after = QDir(root).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        // Cancel, an empty name, an existing folder, a two-level path and ".." create nothing;
        // each of the other names adds one folder.
        EXPECT_EQ(after.size(), before.size() + (c.created ? 1 : 0));
        if (c.created) {
            EXPECT_TRUE(after.contains(c.created));
            EXPECT_EQ(picker.Dir1->findItems(c.created, Qt::MatchContains).size(), 1) << "the list is refreshed";
        }
        EXPECT_EQ(picker.Dir1->path(), root) << "the picker stays in its folder";
        EXPECT_FALSE(prompt.isVisible());
        EXPECT_TRUE(prompt.isLoaded()) << "only hidden";
    }
    // The "a/b" case must not have made even its first level.
    EXPECT_FALSE(QDir(root + "/a").exists());
}

TEST_F(frmDirSelectWithCancelTest, TheNamePromptOffersTheNameTypedBefore)
{
    picker.SetPath(root);
    // The first prompt is answered with "first", which is created; the second showing must offer
    // that name in the box.
    script.text("first");
    picker.btnMakeDir->click();
    script.operate([&](const forms::ModalRequest& request) {
        EXPECT_EQ(request.text, "first");
        prompt.cmdCancel->click();
    });
    picker.btnMakeDir->click();
    EXPECT_TRUE(QDir(root + "/first").exists());
}

// The printer choice over a fixed list of PDF printers.
class PrinterChoiceTest : public SharedFormsTest {
protected:
    void SetUp() override
    {
        // Three printers with Plotter as the default; Printers reads its list from this fixed
        // source.
        std::vector<printing::PrinterDescription> printers(3);
        printers[0].deviceName = "Office Laser";
        printers[1].deviceName = "Plotter";
        printers[1].isDefault = true;
        printers[2].deviceName = "Mono";
        printing::Printers::setSource(std::make_unique<printing::FixedPrinterSource>(printers));
        // Each click on the list records the name ChooseListedPrinter made current, or "-" when it
        // chose none. This shows how often filling the list selects an item.
        forms::onClick(&combo, [this] { chosen << (PrinterChoice::ChooseListedPrinter(combo) ? combo.currentText() : "-"); });
    }

    QComboBox combo;
    QStringList chosen;   // what the list's click handler made current, in order
    forms::testing::ModalScript script;
};

TEST_F(PrinterChoiceTest, TheListHoldsEveryPrinterAndChoosesOnlyTheCurrentOne)
{
    PrinterChoice::FillPrinterList(combo);
    ASSERT_EQ(combo.count(), 3);
    EXPECT_EQ(combo.itemText(2), "Mono");
    // The item data is the printer's index in the list.
    EXPECT_EQ(combo.itemData(2).toInt(), 2);
    // Filling selects only the current printer's item, Plotter as the default, and clicks it once.
    EXPECT_EQ(chosen, QStringList{"Plotter"}) << "the current printer's item, once";

    printing::Printers::setCurrent(printing::Printers::item(0));
    chosen.clear();
    PrinterChoice::FillPrinterList(combo);
    EXPECT_EQ(chosen, QStringList{"Office Laser"}) << "the first item is chosen too when it is the current one";
    // Changing the selection makes Mono the current printer.
    combo.setCurrentIndex(2);
    EXPECT_EQ(printing::Printers::current()->deviceName(), "Mono");

    // An empty source gives an empty list and no click.
    printing::Printers::setSource(std::make_unique<printing::FixedPrinterSource>(std::vector<printing::PrinterDescription>{}));
    chosen.clear();
    PrinterChoice::FillPrinterList(combo);
    EXPECT_EQ(combo.count(), 0);
    EXPECT_TRUE(chosen.isEmpty());
}

TEST_F(PrinterChoiceTest, AConfirmedSetUpMakesTheChosenPrinterCurrentWithItsSettingsAndACancelChangesNothing)
{
    script.operate(
        [](const forms::ModalRequest& request) {
            // The request's dialog is the set-up window; choosing Office Laser with three copies
            // and landscape, then accepting, confirms the set-up.
            auto* window = static_cast<printing::PrinterSetupWindow*>(request.dialog);
            window->printerList()->setCurrentIndex(window->printerList()->findText("Office Laser"));
            window->copiesBox()->setValue(3);
            window->landscapeOption()->setChecked(true);
            window->accept();
        },
        forms::ModalKind::PrinterSetup);
    EXPECT_TRUE(PrinterChoice::RunPrinterSetup(nullptr));
    const auto current = printing::Printers::current();
    EXPECT_EQ(current->deviceName(), "Office Laser");
    EXPECT_EQ(current->copies(), 3);
    // Landscape reads back as orientation 2.
    EXPECT_EQ(current->orientation(), 2);

    // A cancelled set-up returns false and keeps the printer and copies from the confirmed one.
    script.cancel();
    EXPECT_FALSE(PrinterChoice::RunPrinterSetup(nullptr));
    EXPECT_EQ(printing::Printers::current()->deviceName(), "Office Laser");
    EXPECT_EQ(printing::Printers::current()->copies(), 3);
}

}  // namespace
