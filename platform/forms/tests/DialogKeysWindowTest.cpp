// Whose keys are typed into a window over a form, on an X server where that
// window has the focus: keys in a window that Qt makes over a form (a file
// dialog, a message box) belong to that window, the form's key preview under
// it does not see them; keys in the form's own pop-ups (a drop-down list, a
// menu of its menu bar) are the form's, its preview sees each once.
#include "RealWindows.h"
#include "TestForm.h"

#include "forms/CommonDialog.h"
#include "forms/MenuBar.h"
#include "forms/MessageBox.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QFileDialog>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QTest>
#include <QWindow>

#include <ostream>

namespace {

// A dialog form whose key preview takes Esc as its Cancel: the key goes no
// further.
class CancellingForm : public TestForm {
public:
    CancellingForm() : TestForm("frmCancelling") { KeyPreview = true; }

    void Form_KeyPress(int& keyAscii) override
    {
        TestForm::Form_KeyPress(keyAscii);
        if (keyAscii == 27)
            keyAscii = 0;
    }
};

struct DialogCase {
    const char* name;
    const char* dialogClass;             // the window Qt shows
    std::function<void()> open;          // returns when the window has closed
};

void PrintTo(const DialogCase& c, std::ostream* out)
{
    *out << c.name;
}

class DialogKeys : public FormsTest, public ::testing::WithParamInterface<DialogCase> {};

TEST_P(DialogKeys, ReachTheDialogNotTheFormUnderIt)
{
    const DialogCase& c = GetParam();
    CancellingForm form;
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.window()));
    form.log.clear();

    RealModals real;
    bool closedByEsc = false;
    QString dialogClass;
    ModalOperator operate([&](QWidget* dialog) {
        dialogClass = QString::fromLatin1(dialog->metaObject()->className());
        QTest::keyClick(dialog->windowHandle(), Qt::Key_X);
        QTest::keyClick(dialog->windowHandle(), Qt::Key_Escape);
        closedByEsc = QTest::qWaitFor([&] { return !dialog->isVisible(); }, 2000);
    });
    c.open();

    ASSERT_TRUE(operate.operated()) << "no " << c.dialogClass << " came with the focus";
    EXPECT_EQ(dialogClass, c.dialogClass) << "a window Qt lays out itself";
    EXPECT_TRUE(form.log.isEmpty()) << "the form's preview saw " << form.log.join(", ").toStdString();
    EXPECT_TRUE(closedByEsc) << "Esc closes the dialog";
    EXPECT_TRUE(form.isLoaded());
}

INSTANTIATE_TEST_SUITE_P(QtDialogs, DialogKeys,
                         ::testing::Values(DialogCase{"NonNativeFileDialog", "QFileDialog",
                                                      [] {
                                                          forms::CommonDialog dialog;
                                                          dialog.DialogTitle = "Export Data";
                                                          dialog.FileName = "export.txt";
                                                          EXPECT_FALSE(dialog.ShowSave());
                                                      }},
                                           DialogCase{"MessageBox", "QMessageBox",
                                                      [] { forms::MsgBox("Export finished", 64, "Export Data"); }}),
                         [](const ::testing::TestParamInfo<DialogCase>& info) { return info.param.name; });

// A form with a drop-down list and a menu bar, whose preview logs every
// key, its release too.
class PopupForm : public TestForm {
public:
    PopupForm() : TestForm("frmPopups") { KeyPreview = true; }

    QComboBox* list = nullptr;
    QMenu* menu = nullptr;
    void Form_KeyUp(int& keyCode, int) override { log << QString("KeyUp %1").arg(keyCode); }

protected:
    void createControls(QWidget* window) override
    {
        TestForm::createControls(window);
        list = new QComboBox(window);
        list->addItems({"First", "Second", "Third"});
        list->setGeometry(10, 40, 120, 24);
        auto* menus = new forms::MenuBar(window);
        forms::MenuItem& file = menus->addMenu("mnuFile", "&File");
        menus->addItem(file, "mnuFileOpen", "&Open", {}, [](int) {});
        menus->addItem(file, "mnuFileSave", "&Save", {}, [](int) {});
        menu = file.menu();
    }
};

struct PopupCase {
    const char* name;
    std::function<QWidget*(PopupForm&)> open;   // opens the pop-up, gives its window
    std::function<bool(PopupForm&)> moved;      // the pop-up's choice moved down
};

void PrintTo(const PopupCase& c, std::ostream* out)
{
    *out << c.name;
}

class PopupKeys : public FormsTest, public ::testing::WithParamInterface<PopupCase> {};

TEST_P(PopupKeys, ReachTheFormsPreviewOnceAndThenThePopup)
{
    const PopupCase& c = GetParam();
    PopupForm form;
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.window()));
    QWidget* popup = c.open(form);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(popup));
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activePopupWidget() == popup; }));
    form.log.clear();

    QTest::keyClick(popup->windowHandle(), Qt::Key_Down);

    EXPECT_EQ(form.log, (QStringList{"KeyDown 40 0", "KeyUp 40"})) << "the preview sees the key once";
    EXPECT_TRUE(popup->isVisible()) << "the pop-up stays open";
    EXPECT_TRUE(c.moved(form)) << "the key goes on to the pop-up";
    popup->hide();
}

INSTANTIATE_TEST_SUITE_P(OwnPopups, PopupKeys,
                         ::testing::Values(PopupCase{"DropDownList",
                                                     [](PopupForm& form) -> QWidget* {
                                                         form.list->setFocus();
                                                         form.list->showPopup();
                                                         return form.list->view()->window();
                                                     },
                                                     [](PopupForm& form) {
                                                         return form.list->view()->currentIndex().row() == 1;
                                                     }},
                                           PopupCase{"MenuOfItsMenuBar",
                                                     [](PopupForm& form) -> QWidget* {
                                                         // A click on the menu's title in the bar.
                                                         auto* bar = qobject_cast<QMenuBar*>(form.menu->parentWidget());
                                                         const QPoint title =
                                                             bar->actionGeometry(form.menu->menuAction()).center();
                                                         QTest::mouseClick(bar->window()->windowHandle(), Qt::LeftButton,
                                                                           Qt::NoModifier, bar->mapTo(bar->window(), title));
                                                         return form.menu;
                                                     },
                                                     [](PopupForm& form) { return form.menu->activeAction() != nullptr; }}),
                         [](const ::testing::TestParamInfo<PopupCase>& info) { return info.param.name; });

}  // namespace
