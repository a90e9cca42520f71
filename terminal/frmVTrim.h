#pragma once

#include "forms/ControlArray.h"
#include "forms/Form.h"

#include <QCheckBox>
#include <QLabel>
#include <QSlider>

#include <string>

// "Phase trim": check boxes and two sliders that send the instrument's console
// trim commands at once. It keeps no state of its own and reads nothing back.
class frmVTrim : public forms::Form {
public:
    frmVTrim();

    forms::Ctl<QCheckBox> chkLoopBack{this};
    forms::Ctl<QCheckBox> chkAtten{this};
    forms::Ctl<QCheckBox> ckhCalDut{this};
    forms::ControlArray<QSlider> sldVTRIM{this};
    forms::ControlArray<QLabel> lblVREF{this};

    void chkLoopBack_Click();
    void chkAtten_Click();
    void ckhCalDut_Click();
    void sldVTRIM_Scroll(int Index);

protected:
    void createControls(QWidget* window) override;

private:
    // Writes a command in one or two parts. It goes only on an open link whose
    // send queue has room for all of it, so no part of a line is left waiting
    // at the instrument to join the next one; a refused write is said.
    void Send(const std::string& first, const std::string& second = {});
};
