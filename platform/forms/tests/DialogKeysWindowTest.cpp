// Keys typed into a window that Qt makes over a form (a file dialog, a
// message box) belong to that window: the form's key preview under it does
// not see them, on an X server where the dialog has the focus.
#include "RealWindows.h"
#include "TestForm.h"

#include "forms/CommonDialog.h"
#include "forms/MessageBox.h"

#include <QFileDialog>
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

}  // namespace
