#pragma once

#include "forms/Form.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

// "Change update URL": the address of the update page, reached from the
// about box. OK stores the text as it stands; closing otherwise keeps the
// stored address.
class frmSetURL : public forms::Form {
public:
    frmSetURL();

    forms::Ctl<QLabel> lblURL{this};
    forms::Ctl<QLineEdit> txtURL{this};
    forms::Ctl<QPushButton> OKButton{this};

    void OKButton_Click();

protected:
    void createControls(QWidget* window) override;
    void Form_Load() override;
};
