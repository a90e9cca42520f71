#pragma once

#include "forms/Form.h"

#include <QLabel>

// The splash window shown while the program starts: borderless, centred,
// its picture stretched over the whole window.
class frmSplash : public forms::Form {
public:
    frmSplash();

    forms::Ctl<QLabel> imgSplash{this};

protected:
    void createControls(QWidget* window) override;
    void Form_Load() override;
};
