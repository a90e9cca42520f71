// The terminal's window: its controls and menus, its placement, and the
// dialogs its menus open.
#include "LogWindow.h"

#include "frmAbout.h"
#include "frmDevice.h"
#include "frmSendFile.h"
#include "frmVTrim.h"
#include "modMain.h"

#include "GeneralFunctions.h"
#include "MainModule.h"

#include "common/NumberText.h"
#include "common/SettingsStore.h"
#include "forms/App.h"
#include "forms/Keys.h"
#include "forms/MessageBox.h"
#include "forms/Twips.h"

#include <QApplication>
#include <QLabel>
#include <QMenuBar>
#include <QVBoxLayout>

#include <algorithm>
#include <functional>

namespace {

// The window's area below the menu bar; it tells the form when its size changes.
class ConsoleArea : public QWidget {
public:
    ConsoleArea(QWidget* parent, std::function<void()> resized) : QWidget(parent), resized_(std::move(resized)) {}

protected:
    // The base handler runs first, so Form_Resize() sees the new size.
    void resizeEvent(QResizeEvent* event) override
    {
        QWidget::resizeEvent(event);
        resized_();
    }

private:
    std::function<void()> resized_;
};

}  // namespace

LogWindow::LogWindow() : forms::Form(QStringLiteral("LogWindow"))
{
    // The device's events are wired here, before any control exists.
    setDesignSize(10000, 8000);
    device_.OnConnect([this] { Device_Connect(); });
    device_.OnDisconnect([this] { Device_Disconnect(); });
    device_.OnDataReceived([this] { Device_DataReceived(); });
    device_.OnWriteBufferFull([this] { Device_WriteBufferFull(); });
}

// ---- controls ----

void LogWindow::createControls(QWidget* window)
{
    window->setWindowTitle(modMain::ProgramTitle);
    // The menus are made first, because the layout below takes the menu bar's widget.
    CreateMenus(window);
    auto* area = new ConsoleArea(window, [this] { Form_Resize(); });
    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    // Set as the layout's menu bar, so the console area gets all the space below it.
    layout->setMenuBar(menuBar.peek()->widget());
    layout->addWidget(area);

    // The console is a child of the area, which has no layout; Form_Resize() places it.
    auto* console = new forms::TextBox(area);
    console->setObjectName(QStringLiteral("EdtConsole"));
    console->setLocked(true);
    console->setLineWrapMode(QPlainTextEdit::NoWrap);
    console->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    console->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // The TypeWriter hint lets Qt fall back to a monospace font when Courier New is missing.
    QFont font(QStringLiteral("Courier New"));
    font.setStyleHint(QFont::TypeWriter);
    font.setPointSizeF(8.25);
    console->setFont(font);
    forms::onKeyPress(console, [this](int& keyAscii) { EdtConsole_KeyPress(keyAscii); });
    EdtConsole = console;
    // The window starts with the console closed.
    SetConsoleOpen(false);

    Timer1 = new forms::Timer(window, [this] { Timer1_Timer(); }, 0, true);
    // Filled with zero characters, ReceiveBufferSize of them.
    receiveBuffer_.assign(ReceiveBufferSize, '\0');
}

void LogWindow::CreateMenus(QWidget* window)
{
    auto* bar = new forms::MenuBar(window);
    menuBar = bar;
    using Handler = void (LogWindow::*)();
    // An item the program never makes available is shown greyed.
    const auto item = [&](forms::MenuItem& menu, const char* name, const char* caption, const char* shortcut,
                          Handler handler, bool available = true) -> forms::MenuItem& {
        // Each item calls its handler through a member pointer, and the click's int argument is
        // ignored. Greyed items still have handlers.
        forms::MenuItem& entry =
            bar->addItem(menu, QString::fromLatin1(name), QString::fromLatin1(caption), QString::fromLatin1(shortcut),
                         [this, handler](int) { (this->*handler)(); });
        entry.setEnabled(available);
        return entry;
    };
    constexpr bool unavailable = false;

    forms::MenuItem& file = bar->addMenu(QStringLiteral("mnuFile"), QStringLiteral("&File"));
    item(file, "mnuSendS", "Set Download File", "F7", &LogWindow::mnuSendS_Click, unavailable);
    item(file, "mnuSendLast", "Send S-Record", "F6", &LogWindow::mnuSendLast_Click, unavailable);
    item(file, "mnuSendAndRun", "Send and Run", "F5", &LogWindow::mnuSendAndRun_Click, unavailable);
    item(file, "mnuSendTextFile", "Send text file...", "", &LogWindow::mnuSendTextFile_Click, unavailable);
    bar->addSeparator(file, QStringLiteral("mnuSpace"));
    item(file, "mnuExit", "Exit", "F12", &LogWindow::mnuExit_Click);

    forms::MenuItem& device = bar->addMenu(QStringLiteral("mnuDevice"), QStringLiteral("&Instrument"));
    item(device, "mnuSelect", "Select Instrument", "", &LogWindow::mnuSelect_Click);
    item(device, "mnuOpenClose", "Open", "F8", &LogWindow::mnuOpenClose_Click);
    item(device, "mnuSoftReset", "Send soft Reset", "F9", &LogWindow::mnuSoftReset_Click, unavailable);
    item(device, "mnuClearWindow", "Clear log window", "F11", &LogWindow::mnuClearWindow_Click);
    item(device, "mnuBuiltInCommnads", "Built in commands", "F1", &LogWindow::mnuBuiltInCommnads_Click);
    item(device, "mnuDeviceCommands", "Device commands", "F2", &LogWindow::mnuDeviceCommands_Click);
    item(device, "mnuGetCommandLine", "Last command line", "F3", &LogWindow::mnuGetCommandLine_Click);
    item(device, "mnuRepeatLastCommand", "Repeat last command", "F4", &LogWindow::mnuRepeatLastCommand_Click);
    item(device, "mnuPhaseTrim", "&Phase Trim...", "Ctrl+F1", &LogWindow::mnuPhaseTrim_Click, unavailable);

    forms::MenuItem& help = bar->addMenu(QStringLiteral("mnuHelp"), QStringLiteral("&Help"));
    item(help, "mnuHelpContents", "Contents", "", &LogWindow::mnuHelpContents_Click, unavailable);
    item(help, "mnuHelpSearch", "Search for help on", "", &LogWindow::mnuHelpSearch_Click, unavailable);
    bar->addSeparator(help, QStringLiteral("mnuHelpSplit"));
    item(help, "mnuAboutQelLog", "&About Pellion", "", &LogWindow::mnuAboutQelLog_Click);
    item(help, "mnuAboutQuillonOcx", "About Quillon Ocx", "", &LogWindow::mnuAboutQuillonOcx_Click, unavailable);
    item(help, "mnuAboutDevice", "About &Instrument", "Ctrl+I", &LogWindow::mnuAboutDevice_Click);
}

// ---- lifecycle ----

void LogWindow::Form_Load()
{
    const r41::SettingsStore mainProgram(MainModule::AppTitle.toStdString());
    // Share access is 1 only when the main program's TestSchedule setting is exactly 1; a missing
    // setting gives "0", and 2 also gives 0.
    const double shared = GeneralFunctions::SettingNumber(mainProgram, "privilege", "TestSchedule", "0");
    Device().SetShareAccess(shared == 1 ? 1 : 0);
    // Restores the placement that SavePlacement() wrote under "Settings".
    GeneralFunctions::RestoreWindowPlacement(*this, modMain::ProgramSettings(), "Settings");
    gsSerialNumber.clear();
}

void LogWindow::Form_Resize()
{
    forms::TextBox* console = EdtConsole.peek();
    // Does nothing before the console exists or while the window is minimized; a width of 0 means
    // the area has not been laid out yet.
    if (!console || windowState() == forms::StateMinimized)
        return;
    const QWidget* area = console->parentWidget();
    if (area->width() == 0)
        return;
    // A margin of 100 twips on each side, about 7 pixels at 96 dpi. The sizes are clamped at 0 so
    // a tiny area never gives a negative size.
    const int margin = forms::twipsToPixels(100);
    console->setGeometry(margin, margin, std::max(0, area->width() - 2 * margin),
                         std::max(0, area->height() - 2 * margin));
}

void LogWindow::Form_Unload(bool&)
{
    // The placement is saved before the device is closed and the program ends.
    SavePlacement();
    Device().Close();
    modMain::EndProgram();
}

void LogWindow::SavePlacement()
{
    const int state = windowState();
    // A minimized state is never saved, so the next start restores the last state that was not
    // minimized.
    if (state == forms::StateMinimized)
        return;
    r41::SettingsStore::Values values = {{"Settings", "State", std::to_string(state)}};
    // Position and size are written only in the normal state; a maximized window writes only
    // State.
    if (state == forms::StateNormal) {
        values.push_back({"Settings", "Left", r41::singleToText(static_cast<float>(left()))});
        values.push_back({"Settings", "Top", r41::singleToText(static_cast<float>(top()))});
        values.push_back({"Settings", "Width", r41::singleToText(static_cast<float>(width()))});
        values.push_back({"Settings", "Height", r41::singleToText(static_cast<float>(height()))});
    }
    modMain::ProgramSettings().setAll(values);
}

// ---- menus ----

void LogWindow::mnuExit_Click()
{
    unload();
}

void LogWindow::mnuSelect_Click()
{
    // Device selection is modal; Phase Trim below opens without blocking.
    forms::the<frmDevice>().showModal(this);
}

void LogWindow::mnuPhaseTrim_Click()
{
    forms::the<frmVTrim>().show(this);
}

void LogWindow::mnuHelpContents_Click()
{
    ShowNoHelp();
}

void LogWindow::mnuHelpSearch_Click()
{
    ShowNoHelp();
}

// The program has no help file.
void LogWindow::ShowNoHelp()
{
    forms::MsgBox(QStringLiteral("Unable to display Help Contents. There is no Help associated with this project."),
                  forms::MsgStyle::Information, caption());
}

void LogWindow::mnuAboutQelLog_Click()
{
    frmAbout& about = forms::the<frmAbout>();
    // The About form is a shared instance, so its labels are set again each time before it is
    // shown.
    about.lblTitle->setText(modMain::ProgramTitle);
    // The notice two lines below (CR, then CR LF, as the label shows them).
    about.lblDescription->setText(QStringLiteral("Configuration console\n\n") + frmAbout::MakersNotice);
    about.showModal(this);
}

void LogWindow::mnuAboutQuillonOcx_Click()
{
    Device().AboutBox();
}
