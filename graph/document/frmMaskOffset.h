#pragma once

#include "forms/Form.h"

#include <QLineEdit>
#include <QPushButton>

// The small prompt that asks by how much to move a mask line up or down.
// Only digits, "-", "." and Backspace can be typed; Enter presses OK. It
// cannot be cancelled: OK hides it (it stays loaded) and an empty box means 0.
class frmMaskOffset : public forms::Form {
public:
    frmMaskOffset();

    // Shows the prompt over objOwner with strMessageText as its caption and
    // returns the number read from the start of the box (0 when there is none).
    double GetOffset(forms::Form* objOwner, const QString& strMessageText);

    forms::Ctl<QLineEdit> txtMaskOffset{this};
    forms::Ctl<QPushButton> cmdOK{this};

    void cmdOK_Click();
    void txtMaskOffset_KeyPress(int& KeyAscii);

    QString modalText() const override;
    // A scripted answer types its text into the box and presses OK.
    bool applyScriptedAnswer(const forms::ModalAnswer& answer) override;

protected:
    void createControls(QWidget* window) override;
};
