// Every caption of every window of the terminal is whole: each window opened
// as the program opens it, at the size it gives itself. A new window joins the
// table in one line.
#include "PellionFixture.h"
#include "frmAbout.h"
#include "frmDevice.h"
#include "frmSendFile.h"
#include "frmVTrim.h"
#include "SettingsFailureReport.h"

#include "forms/MessageBox.h"

#include "forms/testing/CaptionTable.h"

// A namespace of its own: the test sources are compiled in batches.
namespace pellion_captions {

class CaptionTest;
using Check = forms::testing::CheckWindow;
using Row = forms::testing::WindowRow<CaptionTest>;

class CaptionTest : public PellionTest, public ::testing::WithParamInterface<Row> {
public:
    LogWindow& Console() { return Window(); }
    forms::testing::ModalScript& Script() { return script; }
};

// A window a command of the console window shows modally; it is checked
// inside its modal loop and then closed.
std::function<void(CaptionTest&, const Check&)> Modal(void (LogWindow::*command)())
{
    return [command](CaptionTest& test, const Check& check) {
        forms::testing::checkModal(test.Script(), [&] { (test.Console().*command)(); }, check);
    };
}

// A window a command of the console window shows beside it.
std::function<void(CaptionTest&, const Check&)> Modeless(void (LogWindow::*command)(), forms::Form& (*window)())
{
    return [command, window](CaptionTest& test, const Check& check) {
        (test.Console().*command)();
        check(window());
    };
}

void ConsoleWindow(CaptionTest& test, const Check& check)
{
    check(test.Console());
}

// The system message box with the program's longest message: the settings
// file that could not be read, at a long path, as the program reports it.
void SettingsNotRead(CaptionTest& test, const Check& check)
{
    const auto failure = r41::SettingsStore::Failure::Read;
    const QString text =
        SettingsFailureReport::MessageText(failure, forms::testing::longPath(QStringLiteral("Pellion/Pellion.ini")));
    forms::testing::checkSystemMessageBox(
        test.Script(),
        [&] { forms::MsgBox(text, forms::MsgStyle::Exclamation, SettingsFailureReport::MessageTitle(failure)); },
        check);
}

const Row kWindows[] = {
    {"Console", ConsoleWindow},
    {"Trim", Modeless(&LogWindow::mnuPhaseTrim_Click, []() -> forms::Form& { return forms::the<frmVTrim>(); })},
    {"SelectInstrument", Modal(&LogWindow::mnuSelect_Click)},
    {"About", Modal(&LogWindow::mnuAboutQelLog_Click)},
    {"SendFile", forms::testing::checkLoaded<frmSendFile>},
    {"SettingsNotRead", SettingsNotRead},
};

TEST_P(CaptionTest, EveryCaptionFitsItsControl)
{
    Start();
    forms::testing::expectWindowCaptionsWhole(*this, GetParam());
}

INSTANTIATE_TEST_SUITE_P(EveryWindow, CaptionTest, ::testing::ValuesIn(kWindows),
                         forms::testing::windowRowName<Row>);

}  // namespace pellion_captions
