#pragma once

#include "forms/Form.h"

#include <QCheckBox>
#include <QPushButton>

// "Test Schedule Options": switches the engineering options on or off (the
// settings window's Test Schedule tab, loop-back, and an instrument shared
// with the terminal program from the next start on).
class frmTestSchedule : public forms::Form {
public:
    frmTestSchedule();

    forms::Ctl<QCheckBox> chkTestSchedule{this};
    forms::Ctl<QPushButton> cmdOK{this};

    void chkTestSchedule_Click();
    void cmdOK_Click() { unload(); }

protected:
    void createControls(QWidget* window) override;
    void Form_Load() override;

private:
    bool bfLoading = false;
};
