#include "SharedFormsTest.h"
#include "frmDirSelect.h"
#include "frmGetFileName.h"
#include "frmTesmerMessage.h"

#include "forms/Keys.h"
#include "testing/TestEnvironment.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>

namespace {

class frmGetFileNameTest : public SharedFormsTest {
protected:
    frmGetFileName& prompt = forms::the<frmGetFileName>();
    forms::testing::ModalScript script;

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
        type("a:b*c?.txt");
        forms::sendKey(prompt.txtFileName.get(), Qt::Key_Return);
    });
    EXPECT_EQ(prompt.Dialog(nullptr, "Save graph as"), "abc.txt");
    EXPECT_FALSE(prompt.isVisible());
}

TEST_F(frmGetFileNameTest, PastedTextIsFilteredLikeTypedText)
{
    script.operate([&](const forms::ModalRequest&) {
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
    std::int16_t boxResult = -1;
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
    picker.SetPath("");
    EXPECT_EQ(picker.StartPath, root);
    EXPECT_EQ(picker.Dir1->path(), root);

    picker.Dir1->setPath(root + "/plots");
    picker.btnReset->click();
    EXPECT_EQ(picker.Dir1->path(), root);

    picker.SetPath(root + "/nowhere");
    EXPECT_EQ(picker.Dir1->path(), root) << "a missing folder leaves the list";
}

TEST_F(frmDirSelectTest, NewFolderCreatesInsideTheCurrentFolderAndKeepsTheSelection)
{
    picker.SetPath(root);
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
    EXPECT_EQ(QDir(root).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size(), 3);
}

}  // namespace
