#pragma once

#include "quillon/QuillonClient.h"

#include "forms/CommonDialog.h"
#include "forms/Form.h"
#include "forms/MenuBar.h"
#include "forms/TextBox.h"
#include "forms/Timer.h"

#include <QString>

#include <cstdint>
#include <string>

// The terminal's window: the console box, which shows every character the
// instrument sends and sends every key typed into it, the menus of console
// commands and the link control `Device`. Its parts live in separate files:
// controls, menus and lifecycle (LogWindow.cpp), the link and the console
// (LogWindowLink.cpp) and the file commands (LogWindowFiles.cpp).
class LogWindow : public forms::Form {
public:
    LogWindow();

    // ---- controls ----
    QuillonClient& Device() { return device_; }
    forms::Ctl<forms::TextBox> EdtConsole{this};
    forms::Ctl<forms::MenuBar> menuBar{this};
    forms::Ctl<forms::Timer> Timer1{this};
    forms::CommonDialog dlgCommonDialog;

    // ---- set by the command line, read when the link opens ----
    std::int16_t g_iInstance = 0;
    std::int16_t g_iInIndex = 0;
    std::int16_t g_iOutIndex = 0;
    std::string gsSerialNumber;

    // The console keeps at most this many characters; the link is read in
    // pieces of at most the receive buffer's size.
    static constexpr std::int16_t ConsoleLimit = 32000;
    static constexpr std::int32_t ReceiveBufferSize = 32768;
    // What the instrument sends to take back the last character it echoed.
    static inline const QString EraseSequence = QStringLiteral("\b \b");

    // ---- the link and the console (LogWindowLink.cpp) ----
    void OpenDevice();
    // Opens the link, when it is closed, before a command of several parts is
    // written: the greeting that the opening sends then goes before the
    // command, not into it. False when it cannot be opened.
    bool EnsureDeviceOpen();
    // Sets the link's configuration: link name "Quillon", the window's pipes,
    // the instance and the serial number (empty keeps the one stored). A
    // refusal (the link is open) is said, and false.
    bool ConfigureDevice(std::int16_t instance, const std::string& serialNumber);
    void mnuOpenClose_Click();
    void Device_Connect();
    void Device_Disconnect();
    void Device_DataReceived();
    void Device_WriteBufferFull();
    void EdtConsole_KeyPress(int& KeyAscii);
    // Appends the first count characters of the text to the console: every
    // erase sequence takes itself and the character before it away, then the
    // oldest text goes while the console holds more than the limit; the caret
    // ends after the new text.
    static void AppendToConsole(forms::TextBox& console, const std::string& text, std::int32_t count,
                                std::int16_t limit);
    void StartDelayTimer(std::int32_t milliseconds);
    // Waits while handling events; false when the window went meanwhile.
    bool Delay(std::int32_t milliseconds);
    void Timer1_Timer();
    void mnuSoftReset_Click();
    void mnuClearWindow_Click();
    void mnuBuiltInCommnads_Click();
    void mnuDeviceCommands_Click();
    void mnuGetCommandLine_Click();
    void mnuRepeatLastCommand_Click();
    void mnuAboutDevice_Click();
    // Writes the keys typed while a file was being sent.
    void SendHeldKeys();

    // ---- menus and dialogs (LogWindow.cpp) ----
    void mnuExit_Click();
    void mnuSelect_Click();
    void mnuPhaseTrim_Click();
    void mnuHelpContents_Click();
    void mnuHelpSearch_Click();
    void mnuAboutQelLog_Click();
    void mnuAboutQuillonOcx_Click();

    // ---- file commands (LogWindowFiles.cpp) ----
    void mnuSendS_Click();
    void mnuSendLast_Click();
    void mnuSendAndRun_Click();
    void mnuSendTextFile_Click();

protected:
    void createControls(QWidget* window) override;
    void Form_Load() override;
    void Form_Resize() override;
    void Form_Unload(bool& cancel) override;

private:
    void CreateMenus(QWidget* window);
    void ConsoleEscapeRequest(const char* request);
    // The open/close item, the console and "Select Instrument" as the link is.
    void SetConsoleOpen(bool open);
    void SavePlacement();
    void ShowNoHelp();

    QuillonClient device_;
    bool bfDelayDone_ = false;
    std::string heldKeys_;
    std::string receiveBuffer_;
};
