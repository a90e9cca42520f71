#pragma once

#include "forms/Form.h"

#include <QPlainTextEdit>

// "Script error and warning messages": the script checker's report of the
// last script it checked, read-only.
class frmMessages : public forms::Form {
public:
    frmMessages();

    forms::Ctl<QPlainTextEdit> txtMessages{this};

    // The most characters the report box holds.
    static constexpr int MaxLength = 32768;

protected:
    void createControls(QWidget* window) override;
    void Form_Load() override;
    void Form_Resize() override;
};
