// On a desktop whose font is larger than the forms' (14 points, set through
// Qt's GTK platform theme): a form's window, its menus and its lists keep the
// forms' font; the windows Qt lays out itself over the form (the system
// message box, the input box, a file dialog, any other dialog) and their lists
// show the desktop's.
#include "RealWindows.h"
#include "TestForm.h"

#include "forms/Appearance.h"
#include "forms/InputBox.h"
#include "forms/MenuBar.h"
#include "forms/MessageBox.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QDialog>
#include <QFileDialog>
#include <QFontDatabase>
#include <QFontInfo>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QVBoxLayout>

#include <ostream>
#include <string>

namespace {

constexpr int DesktopPoints = 14;

// A form with a menu and a drop-down list.
class MenuForm : public TestForm {
public:
    MenuForm() : TestForm("frmMenu") { setDesignSize(6000, 4000); }
    forms::Ctl<QComboBox> cboFormat{this};
    QMenu* fileMenu = nullptr;

protected:
    void createControls(QWidget* window) override
    {
        TestForm::createControls(window);
        auto* menus = new forms::MenuBar(window);
        forms::MenuItem& file = menus->addMenu("mnuFile", "&File");
        menus->addItem(file, "mnuFileExport", "&Export...");
        fileMenu = file.menu();
        cboFormat = new QComboBox(window);
        cboFormat->addItems({"Tab-delimited", "Comma-delimited"});
        cboFormat->move(0, 60);
    }
};

std::string describe(const QFont& font)
{
    const QFontInfo shown(font);
    return shown.family().toStdString() + " " + std::to_string(shown.pointSize()) + " pt";
}

// The drop-down list of the first combo box on a window, opened and closed.
QWidget* openedList(QWidget* window)
{
    auto* combo = window->findChild<QComboBox*>();
    if (!combo)
        return nullptr;
    combo->showPopup();
    QWidget* list = combo->view()->window();
    combo->hidePopup();
    return list;
}

class DesktopFonts : public FormsTest {
protected:
    void SetUp() override
    {
        ASSERT_EQ(QFontInfo(forms::desktopFont()).pointSize(), DesktopPoints)
            << "a run on a desktop of " << DesktopPoints << " points";
        form.show();
        ASSERT_TRUE(QTest::qWaitForWindowActive(form.window()));
    }

    // The font a widget shows is the one expected (family and size).
    static void expectFont(const QWidget* widget, const QFont& expected, const std::string& what)
    {
        ASSERT_NE(widget, nullptr) << what;
        const QFontInfo shown(widget->font());
        const QFontInfo wanted(expected);
        EXPECT_EQ(shown.family(), wanted.family()) << what;
        EXPECT_EQ(shown.pointSize(), wanted.pointSize()) << what << " shows " << describe(widget->font());
    }

    MenuForm form;
};

TEST_F(DesktopFonts, AFormItsMenusAndItsListsKeepTheFormsFont)
{
    expectFont(form.window(), forms::formFont(), "the window");
    expectFont(form.txtValue.get(), forms::formFont(), "a text box");
    expectFont(form.window()->findChild<QMenuBar*>(), forms::formFont(), "the menu bar");
    form.fileMenu->popup(form.window()->mapToGlobal(QPoint(0, 0)));
    expectFont(form.fileMenu, forms::formFont(), "a menu");
    form.fileMenu->hide();
    expectFont(openedList(form.window()), forms::formFont(), "a drop-down list");
}

struct QtWindowCase {
    const char* name;
    // Shows the window over the form and runs the check while it is shown.
    std::function<void(MenuForm&, const std::function<void(QWidget*)>&)> show;
    bool hasList = false;
};

void PrintTo(const QtWindowCase& c, std::ostream* out)
{
    *out << c.name;
}

class QtWindowsOnTheDesktop : public DesktopFonts, public ::testing::WithParamInterface<QtWindowCase> {};

TEST_P(QtWindowsOnTheDesktop, TakeTheDesktopsFont)
{
    const QtWindowCase& c = GetParam();
    bool checked = false;
    c.show(form, [&](QWidget* window) {
        checked = true;
        expectFont(window, forms::desktopFont(), "the window");
        expectFont(window->findChild<QLabel*>(), forms::desktopFont(), "its text");
        if (c.hasList)
            expectFont(openedList(window), forms::desktopFont(), "its drop-down list");
    });
    EXPECT_TRUE(checked) << c.name << " was not shown";
    expectFont(form.window(), forms::formFont(), "the form under it");
}

void SystemMessageBox(MenuForm&, const std::function<void(QWidget*)>& check)
{
    forms::testing::ModalScript script;
    script.operate(
        [&](const forms::ModalRequest& request) {
            request.dialog->show();
            forms::DoEvents();
            check(request.dialog);
            request.dialog->reject();
        },
        forms::ModalKind::MessageBox);
    forms::MsgBox("The export has finished.", 64, "Export Data");
}

void InputBox(MenuForm&, const std::function<void(QWidget*)>& check)
{
    RealModals real;
    ModalOperator operate(check);
    forms::InputBox("Enter directory to create.", "Create Directory");
    EXPECT_TRUE(operate.operated());
}

// Qt's own file dialog (the desktop's is a window of its own toolkit).
void FileDialog(MenuForm& form, const std::function<void(QWidget*)>& check)
{
    QFileDialog dialog(form.window(), "Export Data");
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.show();
    forms::DoEvents();
    check(&dialog);
}

// A dialog laid out by Qt's layouts, as the printer set-up is.
void LaidOutDialog(MenuForm& form, const std::function<void(QWidget*)>& check)
{
    QDialog dialog(form.window());
    auto* layout = new QVBoxLayout(&dialog);
    layout->addWidget(new QLabel("Printer:"));
    auto* printers = new QComboBox;
    printers->addItems({"Office laser", "Print to PDF"});
    layout->addWidget(printers);
    dialog.show();
    forms::DoEvents();
    check(&dialog);
}

INSTANTIATE_TEST_SUITE_P(OverAForm, QtWindowsOnTheDesktop,
                         ::testing::Values(QtWindowCase{"SystemMessageBox", SystemMessageBox},
                                           QtWindowCase{"InputBox", InputBox},
                                           QtWindowCase{"FileDialog", FileDialog, true},
                                           QtWindowCase{"LaidOutDialog", LaidOutDialog, true}),
                         [](const ::testing::TestParamInfo<QtWindowCase>& info) { return info.param.name; });

}  // namespace
