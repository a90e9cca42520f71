#pragma once

#include "forms/Form.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

// The settings of the aerial test wizard: the printer of the report printout
// (the program's current printer, not stored) and the report folder. OK is
// the only way out; it stores the folder and hides the dialog, which keeps
// its list and text for the rest of the run.
class frmSettings : public forms::Form {
public:
    frmSettings();

    forms::Ctl<QComboBox> comboPrinterList{this};
    forms::Ctl<QLabel> lblPrinterStatus{this};
    forms::Ctl<QLineEdit> txtExportFolder{this};
    forms::Ctl<QPushButton> cmdBrowse{this};
    forms::Ctl<QPushButton> cmdPrintSetup{this};
    forms::Ctl<QPushButton> OKButton{this};

    void FillPrinterList();
    void comboPrinterList_Click();
    void cmdPrintSetup_Click();
    void cmdBrowse_Click();
    void OKButton_Click();

protected:
    void createControls(QWidget* window) override;
    void Form_Load() override;
    // No close box: a close by the system only hides the dialog, storing nothing.
    void Form_QueryUnload(bool& cancel, forms::UnloadMode mode) override;
};
