#pragma once

#include "ClickLabel.h"

#include "forms/Form.h"

#include <QLabel>
#include <QPushButton>

#include <cstdint>

// "About Tarnveil": the program's version, the connected instrument's
// firmware and board versions and serial number, the update dialog, the
// desktop's system information program, and two hidden gestures: with Shift,
// Ctrl or Alt held (as the window's last key event reported them), a double
// click on the copyright notice opens the update address dialog and one on the
// program's name the test schedule options.
class frmAbout : public forms::Form {
public:
    frmAbout();

    forms::Ctl<QLabel> imgAbout{this};
    forms::Ctl<ClickLabel> vlblName{this};
    forms::Ctl<QLabel> lblVersion{this};
    forms::Ctl<QLabel> lblTitle{this};
    forms::Ctl<QLabel> lblInstrument{this};
    forms::Ctl<QLabel> lblDeviceVersion{this};
    forms::Ctl<QLabel> lblSerialNumber{this};
    forms::Ctl<ClickLabel> lblCopyRight{this};
    forms::Ctl<QPushButton> cmdUpgrade{this};
    forms::Ctl<QPushButton> cmdSysInfo{this};
    forms::Ctl<QPushButton> cmdOK{this};

    // The modifier keys last reported by the window's key events (1 Shift, 2 Ctrl, 4 Alt).
    std::int16_t iShiftState = 0;

    void cmdUpgrade_Click();
    void cmdSysInfo_Click();
    void cmdOK_Click();
    void lblCopyRight_DblClick();
    void vlblName_DblClick();
    // Starts the desktop's system information program, or says it is unavailable.
    void StartSysInfo();

    void Form_KeyDown(int& keyCode, int shift) override;
    void Form_KeyUp(int& keyCode, int shift) override;
    bool applyScriptedAnswer(const forms::ModalAnswer& answer) override;

protected:
    void createControls(QWidget* window) override;
    void Form_Load() override;

private:
    // Shows a dialog of the program by name, modally over the about box.
    void ShowDialog(const char* name);
};
