#pragma once

#include "forms/Form.h"

#include <QLabel>
#include <QPushButton>

// "About Instrument": what the connected instrument reported about itself,
// and the Console button that starts the terminal program on it.
class frmDeviceProperties : public forms::Form {
public:
    frmDeviceProperties();

    forms::Ctl<QLabel> lblHeading{this};
    forms::Ctl<QLabel> imgUnknown{this};
    forms::Ctl<QLabel> imgR41{this};
    forms::Ctl<QLabel> imgJ58{this};
    forms::Ctl<QLabel> lblModelNumberField{this};
    forms::Ctl<QLabel> lblHardwareVersionField{this};
    forms::Ctl<QLabel> lblDeviceVersion{this};
    forms::Ctl<QLabel> lblSerialNumberField{this};
    forms::Ctl<QLabel> lblFrequencyRangeField{this};
    forms::Ctl<QLabel> lblAmplitudeRangeField{this};
    forms::Ctl<QLabel> lblPhaseRangeField{this};
    forms::Ctl<QLabel> lblImpedanceRangeField{this};
    forms::Ctl<QLabel> lblIOCapablilityFleld{this};
    forms::Ctl<QPushButton> cmdConsole{this};
    forms::Ctl<QPushButton> cmdOK{this};

    // Fills the window from the instrument state.
    void Update();
    void cmdConsole_Click();
    void cmdOK_Click() { hide(); }
    void Form_KeyDown(int& keyCode, int shift) override;

    // The terminal program and the arguments that start it on a link instance.
    static QString TerminalProgram();
    static QStringList TerminalArguments(std::int16_t iInstance);

protected:
    void createControls(QWidget* window) override;
    void Form_Load() override;

private:
    // Every value label "Unknown".
    void ShowUnknown();
    QList<QLabel*> ValueLabels();
};
