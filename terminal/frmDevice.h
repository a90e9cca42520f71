#pragma once

#include "forms/Form.h"

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>

// "Select Instrument": lists the identities (normally the USB serial numbers)
// of the instruments connected and opens the one chosen, which every later
// opening of the window then looks for. Loaded afresh on each opening.
class frmDevice : public forms::Form {
public:
    frmDevice();

    forms::Ctl<QGroupBox> fDevices{this};
    forms::Ctl<QComboBox> lstDevice{this};
    // Below the list: why no instrument is there, when the device host knows.
    forms::Ctl<QLabel> lblReason{this};
    forms::Ctl<QPushButton> cmdOK{this};
    forms::Ctl<QPushButton> cmdCancel{this};

    // Each identity is read into storage of this many characters.
    static constexpr std::int32_t SerialNumberLength = 128;

    void cmdOK_Click();
    void cmdCancel_Click();
    void Form_KeyDown(int& keyCode, int shift) override;

protected:
    void createControls(QWidget* window) override;
    void Form_Load() override;

private:
    void ShowReason();
};
