#pragma once

#include "forms/ControlArray.h"
#include "forms/Form.h"

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

class frmDocument;

// "Add Text": the title and the ten pen legends of the active document.
// Apply writes them into the document's chart (a legend goes to the pen's
// main and alternate subsets), OK applies and closes, Cancel closes and keeps
// what was applied before.
class frmAddText : public forms::Form {
public:
    frmAddText();

    forms::Ctl<QGroupBox> fTitle{this};
    forms::Ctl<QLineEdit> txtMainTitle{this};
    forms::Ctl<QGroupBox> fLegend{this};
    forms::ControlArray<QLineEdit> txtPenLegend{this};
    forms::ControlArray<QLabel> lblColourSpot{this};
    forms::ControlArray<QLabel> lblPen{this};
    forms::Ctl<QPushButton> cmdApply{this};
    forms::Ctl<QPushButton> cmdCancel{this};
    forms::Ctl<QPushButton> cmdOK{this};

    void txtMainTitle_Change();
    void txtMainTitle_KeyPress(int& KeyAscii);
    void txtPenLegend_KeyPress(int Index, int& KeyAscii);
    void cmdApply_Click();
    void cmdOK_Click();
    void cmdCancel_Click();
    void Form_KeyDown(int& keyCode, int shift) override;

protected:
    void createControls(QWidget* window) override;
    void Form_Load() override;

private:
    frmDocument* Document() const;
};
