#pragma once

#include "forms/Form.h"

#include <QLabel>
#include <QPushButton>
#include <QRadioButton>

// The "Test Type" question of File > New: which kind of document to make.
// The caller shows it modally and reads MainModule::giNewTestType (0 when the
// window was closed without OK).
class frmOptionsTestType : public forms::Form {
public:
    frmOptionsTestType();

    forms::Ctl<QLabel> imgTestType{this};
    forms::Ctl<QRadioButton> optAmplitude{this};
    forms::Ctl<QRadioButton> optImpedance{this};
    forms::Ctl<QRadioButton> optReactVsFreq{this};
    forms::Ctl<QPushButton> cmdOK{this};

    void cmdOK_Click();
    void Form_KeyDown(int& keyCode, int shift) override;
    // A scripted answer: the text "1", "2" or "3" chooses a kind and presses
    // OK; a cancel closes the window.
    bool applyScriptedAnswer(const forms::ModalAnswer& answer) override;

protected:
    void createControls(QWidget* window) override;
    void Form_Load() override;
};
