#pragma once

#include "forms/Form.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>

// "Updates": opened from the about box. Either checks the internet for
// updates (the web update dialog), or installs updates already on disk: the
// instrument's firmware through the firmware wizard, the program by starting
// its installer and ending the program.
class frmUpdate : public forms::Form {
public:
    frmUpdate();

    forms::Ctl<QLabel> imgUpdate{this};
    forms::Ctl<QLabel> lblUpdate{this};
    forms::Ctl<QRadioButton> optWebUpdate{this};
    forms::Ctl<QRadioButton> optInstall{this};
    forms::Ctl<QCheckBox> chkFirmwareUpdate{this};
    forms::Ctl<QCheckBox> chkSoftwareUpdate{this};
    forms::Ctl<QPushButton> cmdNext{this};
    forms::Ctl<QPushButton> cmdCancel{this};

    void optWebUpdate_Click();
    void optInstall_Click();
    void cmdNext_Click();
    void cmdCancel_Click() { unload(); }

protected:
    void createControls(QWidget* window) override;
    void Form_Load() override;

private:
    bool BrowseForInstaller();
    // Runs the installer named by the settings when its published SHA-256
    // matches and every document has closed; true when it started. What is
    // run is what was checked: the installer is opened once, hashed from that
    // descriptor, made executable through it and started from it, so a
    // program another hand swaps in for it after the check, in a folder
    // others may write, is not what runs.
    bool RunInstaller();
    void InstallSoftware();
};
