#pragma once

#include "forms/Form.h"

#include <QLineEdit>

// The one-line file-name prompt: the caption is the prompt, Enter ends it,
// and the characters a file name cannot hold never reach the text (typed or
// pasted). The window is only hidden, so the last name is offered again.
class frmGetFileName : public forms::Form {
public:
    frmGetFileName();

    // Shows the prompt over objOwner; returns the name typed, "" for none.
    QString Dialog(forms::Form* objOwner, const QString& strMessageText);

    forms::Ctl<QLineEdit> txtFileName{this};

    void txtFileName_KeyPress(int& KeyAscii);

    QString modalText() const override;
    bool applyScriptedAnswer(const forms::ModalAnswer& answer) override;

protected:
    void createControls(QWidget* window) override;

private:
    void txtFileName_Change();
};
