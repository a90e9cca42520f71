// The window's link: opening and closing it, its events, the console that
// shows what arrives and sends what is typed, and the console commands.
#include "LogWindow.h"

#include "frmSendFile.h"
#include "modMain.h"

#include "NoInstrumentReason.h"

#include "forms/App.h"
#include "forms/MessageBox.h"

#include <QApplication>

#include <algorithm>

namespace {

constexpr const char* LinkName = "Quillon";
constexpr std::int16_t LastInstance = 9;

}  // namespace

// ---- opening and closing ----

void LogWindow::mnuOpenClose_Click()
{
    if (menuBar->item(QStringLiteral("mnuOpenClose"))->caption() == QLatin1String("Open"))
        OpenDevice();
    else
        Device_Disconnect();
}

// Without its link control the window opens nothing and says why, rather than
// taking the refused configuration for an open link's.
bool LogWindow::ConfigureDevice(std::int16_t instance, const std::string& serialNumber)
{
    if (!Device().IsCreated()) {
        forms::MsgBox(NoInstrumentReason::Added(QStringLiteral("The instrument cannot be opened.")),
                      forms::MsgStyle::Exclamation, modMain::ProgramTitle);
        return false;
    }
    if (Device().SetConfiguration(LinkName, g_iInIndex, g_iOutIndex, instance, serialNumber))
        return true;
    forms::MsgBox(QStringLiteral("The instrument link refused its configuration (instance %1, IN pipe %2, "
                                 "OUT pipe %3) because it is open.")
                      .arg(instance)
                      .arg(g_iInIndex)
                      .arg(g_iOutIndex),
                  forms::MsgStyle::Exclamation, modMain::ProgramTitle);
    return false;
}

// A refused configuration opens nothing: the link would otherwise open on
// whatever pipes it held before.
void LogWindow::OpenDevice()
{
    if (modMain::g_fOptionsGiven) {
        if (ConfigureDevice(g_iInstance, std::string()))
            Device().Open();
        return;
    }
    for (std::int16_t instance = 0; instance <= LastInstance; ++instance) {
        if (!ConfigureDevice(instance, gsSerialNumber))
            return;
        if (Device().Open())
            break;
        Device().Close();
    }
    forms::DoEvents();
}

bool LogWindow::EnsureDeviceOpen()
{
    return Device().IsOpen() || Device().Open();
}

void LogWindow::SetConsoleOpen(bool open)
{
    menuBar->item(QStringLiteral("mnuOpenClose"))->setCaption(open ? QStringLiteral("Close") : QStringLiteral("Open"));
    menuBar->item(QStringLiteral("mnuSelect"))->setVisible(!open);
    EdtConsole->setEnabled(open);
    QPalette palette = EdtConsole->palette();
    palette.setColor(QPalette::Base, QApplication::palette().color(open ? QPalette::Base : QPalette::Button));
    EdtConsole->setPalette(palette);
}

// ---- the link's events ----
// The window ends the program when it unloads; events that come after that
// (the Disconnect that follows the last Close) find no window to update.

void LogWindow::Device_Connect()
{
    if (!isLoaded())
        return;
    SetConsoleOpen(true);
    Device().WriteString("ver\r");
}

void LogWindow::Device_Disconnect()
{
    if (!isLoaded())
        return;
    Device().Close();
    SetConsoleOpen(false);
}

void LogWindow::Device_DataReceived()
{
    if (!isLoaded())
        return;   // nothing to show it in: the notification stays off
    Device().DisableDataReceived();
    while (Device().Available() > 0) {
        const std::int32_t count = std::min(Device().Available(), ReceiveBufferSize);
        std::fill(receiveBuffer_.begin(), receiveBuffer_.end(), '\0');
        const std::int32_t moved = Device().ReadString(receiveBuffer_, count);
        if (moved <= 0)
            break;
        // What the link returned, not the rest of the buffer.
        AppendToConsole(*EdtConsole, receiveBuffer_, moved, ConsoleLimit);
    }
    Device().EnableDataReceived();
}

void LogWindow::Device_WriteBufferFull()
{
    forms::MsgBox(QStringLiteral("Write Buffer Full"), forms::MsgStyle::OKOnly, QStringLiteral("Tits up!"));
}

// ---- the console ----

void LogWindow::AppendToConsole(forms::TextBox& console, const std::string& text, std::int32_t count,
                                std::int16_t limit)
{
    QString all = console.text();
    const qsizetype before = all.size();
    all += QString::fromLatin1(text.data(), std::clamp<qsizetype>(count, 0, static_cast<qsizetype>(text.size())));
    // Only the new text, with the two characters before it, can hold an erase
    // sequence: one split over two reads is completed by the second.
    qsizetype from = std::max<qsizetype>(0, before - 2);
    for (qsizetype at = all.indexOf(EraseSequence, from); at >= 0; at = all.indexOf(EraseSequence, from)) {
        const qsizetype start = std::max<qsizetype>(0, at - 1);
        all.remove(start, at + EraseSequence.size() - start);
        from = std::max<qsizetype>(0, start - 2);
    }
    if (all.size() > limit)
        all.remove(0, all.size() - limit);
    console.setText(all);
    console.setSelStart(static_cast<int>(all.size()));
}

void LogWindow::EdtConsole_KeyPress(int& KeyAscii)
{
    // The instrument echoes what it takes; keys typed while a file is being
    // sent wait until the file has gone, so they do not land inside it.
    const std::string key(1, static_cast<char>(KeyAscii));
    if (forms::the<frmSendFile>().Transferring())
        heldKeys_ += key;
    else
        Device().WriteString(key);
    KeyAscii = 0;
}

void LogWindow::SendHeldKeys()
{
    if (!heldKeys_.empty() && Device().IsOpen())
        Device().WriteString(heldKeys_);
    heldKeys_.clear();
}

// ---- delays ----

void LogWindow::StartDelayTimer(std::int32_t milliseconds)
{
    bfDelayDone_ = false;
    Timer1->setEnabled(false);
    Timer1->setInterval(milliseconds);
    Timer1->setEnabled(true);
}

bool LogWindow::Delay(std::int32_t milliseconds)
{
    StartDelayTimer(milliseconds);
    forms::WaitUntil([this] { return bfDelayDone_ || !isLoaded(); });
    return isLoaded();
}

void LogWindow::Timer1_Timer()
{
    bfDelayDone_ = true;
}

// ---- console commands ----

void LogWindow::ConsoleEscapeRequest(const char* request)
{
    Device().WriteString(std::string("\x1b") + request + "\r");
}

void LogWindow::mnuBuiltInCommnads_Click()
{
    ConsoleEscapeRequest("[12");
}

void LogWindow::mnuDeviceCommands_Click()
{
    ConsoleEscapeRequest("[11");
}

void LogWindow::mnuGetCommandLine_Click()
{
    ConsoleEscapeRequest("[13");
}

void LogWindow::mnuRepeatLastCommand_Click()
{
    ConsoleEscapeRequest("[14");
}

void LogWindow::mnuAboutDevice_Click()
{
    Device().WriteString("platform\rver\r");
}

void LogWindow::mnuClearWindow_Click()
{
    EdtConsole->setText(QString());
}

// The instrument restarts: the link it drops is opened again after the
// delay; a link that stayed up is closed.
void LogWindow::mnuSoftReset_Click()
{
    Device().WriteString("exe 0\ry\r");
    if (Delay(2000))
        mnuOpenClose_Click();
}
