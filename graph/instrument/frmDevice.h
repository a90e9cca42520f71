#pragma once

#include "forms/Form.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>

// "Select Instrument": the serial numbers of the instruments plugged in, from
// which the user picks the one to open. Shown modally over the main window
// after its list has been filled by ScanBus.
class frmDevice : public forms::Form {
public:
    frmDevice();

    forms::Ctl<QLabel> imgDevice{this};
    forms::Ctl<QLabel> lblPrompt{this};
    forms::Ctl<QComboBox> lstDevice{this};
    forms::Ctl<QLabel> lblMoreInfo{this};
    forms::Ctl<QPushButton> cmdBrowseTo{this};
    forms::Ctl<QPushButton> cmdRefresh{this};
    forms::Ctl<QPushButton> cmdOK{this};
    forms::Ctl<QPushButton> cmdCancel{this};

    // Fills the list with the serial number of every instrument the link
    // finds, in the order of their instances; OK is enabled when there is one.
    // When there is none, the prompt says why when the device host knows.
    // Ends early, the form left unloaded, when the form is closed meanwhile.
    void ScanBus();
    void cmdOK_Click();
    void cmdRefresh_Click() { ScanBus(); }
    void cmdCancel_Click() { unload(); }
    void cmdBrowseTo_Click();
    void Form_KeyDown(int& keyCode, int shift) override;

protected:
    void createControls(QWidget* window) override;
    void Form_Load() override;

private:
    void PlacePicture();
    void ShowPrompt();
    // The dialog is done: OK off and the window hidden, unless it is unloaded
    // already (by the Connect of a successful open, or while it scanned).
    void Dismiss();
};
