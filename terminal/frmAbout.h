#pragma once

#include "forms/Form.h"

#include <QLabel>
#include <QPushButton>
#include <QString>

// The about box: the program's title, version and a description.
class frmAbout : public forms::Form {
public:
    frmAbout();

    forms::Ctl<QLabel> lblTitle{this};
    forms::Ctl<QLabel> lblVersion{this};
    forms::Ctl<QLabel> lblDescription{this};
    forms::Ctl<QPushButton> cmdOK{this};

    // The maker's notice below the description.
    static inline const QString MakersNotice = QStringLiteral("Copyright (C) Morvane Instruments. All rights reserved.");

    void cmdOK_Click();
    // OK is both the default and the cancel button.
    void Form_KeyDown(int& keyCode, int shift) override;

protected:
    void createControls(QWidget* window) override;
    void Form_Load() override;
};
