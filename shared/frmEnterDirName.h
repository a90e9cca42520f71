#pragma once

#include "forms/Form.h"

#include <QLineEdit>
#include <QPushButton>

// The small prompt for a new folder's name behind the folder picker's New
// Folder (in the picker with a Cancel button). The caller sets bfOK false and
// shows it modally; OK sets bfOK true. It is only hidden afterwards, so the
// name typed last is offered again.
class frmEnterDirName : public forms::Form {
public:
    frmEnterDirName();

    bool bfOK = false;

    forms::Ctl<QLineEdit> txtDirectorName{this};
    forms::Ctl<QPushButton> cmdOK{this};
    forms::Ctl<QPushButton> cmdCancel{this};

    void cmdOK_Click();
    void cmdCancel_Click();

    QString modalText() const override;
    // A scripted answer: its text is typed as the name and OK pressed; a
    // cancel presses Cancel.
    bool applyScriptedAnswer(const forms::ModalAnswer& answer) override;

protected:
    void createControls(QWidget* window) override;
    // The window has no close box; a close by the system counts as Cancel.
    void Form_QueryUnload(bool& cancel, forms::UnloadMode mode) override;
};
