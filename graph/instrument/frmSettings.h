#pragma once

#include "InstrumentSettingsView.h"

#include "forms/ControlArray.h"
#include "common/SettingsStore.h"
#include "forms/Form.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QTabWidget>

#include <cstdint>
#include <optional>
#include <string>

class DeviceLink;

// The instrument settings window "Settings": the sweep (Oscillator tab), the
// monitor, attenuation, calibration and diagnosis (Engineering tab) and the
// engineering trims (Test Schedule tab, shown with the test schedule option).
// Every change goes to the instrument at once. Its parts: lifecycle, refresh,
// keys and what the records show (frmSettings.cpp), the controls
// (frmSettingsControls.cpp), the sweep settings and the monitor
// (frmSettingsOscillator.cpp), and the calibration and engineering commands
// (frmSettingsEngineering.cpp).
//
// A value the program sets (a refresh, a record that reports the instrument's
// state) runs the control's own handling but sends nothing to the instrument.
class frmSettings : public forms::Form, public InstrumentSettingsView {
public:
    frmSettings();

    // ---- window ----
    forms::Ctl<QTabWidget> tabSettings{this};
    forms::Ctl<QPushButton> cmdOK{this};
    forms::Ctl<QPushButton> cmdSetFreq{this};

    // ---- "&Oscillator" ----
    forms::Ctl<QGroupBox> fraFrequencyRange{this};
    forms::Ctl<QLabel> lblLowFreq{this};
    forms::Ctl<QLabel> lblHighFreq{this};
    forms::Ctl<QLineEdit> txtLowFreq{this};
    forms::Ctl<QLineEdit> txtHighFreq{this};
    forms::Ctl<QRadioButton> optAB{this};
    forms::Ctl<QRadioButton> optBA{this};
    forms::Ctl<QRadioButton> optAlternate{this};
    forms::Ctl<QCheckBox> chkAxisExtents{this};
    forms::Ctl<QCheckBox> chkAcquirePhase{this};
    forms::Ctl<QSlider> slideTestPoints{this};
    forms::Ctl<QLabel> lblNumPoints{this};
    forms::Ctl<QRadioButton> optOff{this};
    forms::Ctl<QRadioButton> optTestStart{this};
    forms::Ctl<QRadioButton> optUserDefined{this};
    forms::Ctl<QLineEdit> txtParkFrequency{this};
    forms::Ctl<QSlider> slidePeriod{this};
    forms::Ctl<QLabel> lblPeriod{this};

    // ---- "&Engineering" ----
    forms::Ctl<QProgressBar> pbTestLevel{this};
    forms::Ctl<QLabel> lblRxLevel{this};
    forms::Ctl<QProgressBar> pbTestPhase{this};
    forms::Ctl<QLabel> lblRxPhase{this};
    forms::Ctl<QCheckBox> chkMonitor{this};
    forms::Ctl<QRadioButton> optMonitorAmplitude{this};
    forms::Ctl<QRadioButton> optMonitorImpedance{this};
    forms::ControlArray<QRadioButton> optMonFreq{this};
    forms::ControlArray<QLineEdit> txtSpotFrequency{this};
    forms::Ctl<QGroupBox> fraAttenuation{this};
    forms::Ctl<QSlider> slideAttenuation{this};
    forms::Ctl<QLabel> lblAttenuation{this};
    forms::Ctl<QLabel> lblCalibration{this};
    forms::Ctl<QPushButton> cmdAmpCal{this};
    forms::Ctl<QPushButton> cmdPhaseCal{this};
    forms::Ctl<QPushButton> cmdDiagnose{this};

    // ---- "&Test Schedule" ----
    forms::Ctl<QRadioButton> optDefault{this};
    forms::Ctl<QRadioButton> optVREFTrim{this};
    forms::Ctl<QRadioButton> opt1Mhz{this};
    forms::Ctl<QRadioButton> opt3M2Hz{this};
    forms::Ctl<QRadioButton> opt4MHz{this};
    forms::Ctl<QSlider> slideVREF{this};
    forms::Ctl<QLabel> lblVREF{this};
    forms::Ctl<QSlider> slideVDUT{this};
    forms::Ctl<QLabel> lblVDUT{this};
    forms::Ctl<QLabel> lblCalSlope{this};
    forms::Ctl<QPushButton> cmdZeroCal{this};
    forms::Ctl<QLineEdit> txtSerialNumber{this};
    forms::Ctl<QPushButton> cmdSetSerial{this};
    forms::Ctl<QCheckBox> chkLoopBack{this};
    forms::Ctl<QCheckBox> chkApplyCal{this};
    forms::Ctl<QPushButton> cmdDefault{this};
    forms::Ctl<QLineEdit> txtFreqComp{this};
    forms::Ctl<QPushButton> cmdSetFreqComp{this};

    static constexpr int TabOscillator = 0, TabEngineering = 1, TabTestSchedule = 2;

    // ---- InstrumentSettingsView: the Test commands and the records ----
    void RefreshDialog() override;
    void SetInputLevel(double dblAmpIndB, double dblPhase, bool bfShowPhase) override;
    void ShowCalibrationSlope(double dblSlope) override;
    void ShowVrefTrim(double dblTrim) override;
    void ShowVdutTrim(std::int32_t lTrim) override;
    void SetLoopBack(bool bfOn) override;
    void SetApplyCalibration(bool bfOn) override;
    void ShowCalibrated(bool bfCalibrated) override;
    void ShowSerialNumber(const QString& strSerial) override;
    void ShowFrequencyCompensation(double dblValue) override;
    bool AxisExtentsTicked() override;
    void ShowFrequencyRange(double dblLow, double dblHigh) override;
    QString LowFrequencyText() override;
    QString HighFrequencyText() override;
    bool MonitorOn() override;
    void SwitchMonitorOff() override;

    // ---- handlers (frmSettingsOscillator.cpp) ----
    void optSweep_Click(std::int16_t iMode);
    void chkAcquirePhase_Click();
    void chkAxisExtents_Click();
    void slideTestPoints_Scroll();
    void slidePeriod_Scroll();
    void slideAttenuation_Scroll();
    void optOff_Click();
    void optTestStart_Click();
    void optUserDefined_Click();
    void cmdSetFreq_Click();   // Apply
    void chkMonitor_Click();
    void optMonFreq_Click(int Index);
    void optMonitorMode_Click();
    void tabSettings_Click(int PreviousTab);

    // ---- handlers (frmSettingsEngineering.cpp) ----
    void cmdAmpCal_Click();
    void cmdPhaseCal_Click();
    void cmdDiagnose_Click();
    void cmdZeroCal_Click();
    void cmdSetSerial_Click();
    void cmdDefault_Click();
    void chkApplyCal_Click();
    void chkLoopBack_Click();
    void cmdSetFreqComp_Click();
    void optOscillator_Click(const char* strCommands);
    void slideVREF_Scroll();
    void slideVDUT_Scroll();

    // ---- keys ----
    void Form_KeyDown(int& keyCode, int shift) override;
    // The keys a frequency box takes: Backspace, ".", digits and the
    // engineering letters C G K M T c g k t; "m" becomes "M"; others are dropped.
    static void FilterFrequencyKey(int& keyAscii);

protected:
    void createControls(QWidget* window) override;
    void Form_Load() override;
    void Form_Unload(bool& cancel) override;

private:
    // Runs a change made by the program: the controls' handling runs, their
    // commands are not sent.
    class ProgramChange {
    public:
        explicit ProgramChange(frmSettings& form) : form_(form), ready_(form.bfDialogReady)
        {
            form.bfDialogReady = false;
        }
        ~ProgramChange() { form_.bfDialogReady = ready_; }
        ProgramChange(const ProgramChange&) = delete;
        ProgramChange& operator=(const ProgramChange&) = delete;

    private:
        frmSettings& form_;
        bool ready_;
    };

    DeviceLink& Device();
    // Writes a command while the link is open and the change is the user's.
    void SendDeviceCommand(const std::string& strCommand);
    // Apply: false when a box holds no frequency (nothing was sent then).
    bool ApplySettings();
    void SendSpotFrequency();
    void SendIdleFrequency();
    void ClearMonitorDisplay();
    void UpdatePointsLabel();
    void UpdatePeriodLabel();
    void UpdateAttenuationLabel();
    // The whole number of a typed text (engineering letters allowed), or
    // nothing when it is not a 32-bit whole number.
    static std::optional<std::int32_t> WholeNumber(const QString& text);
    // The same for a box, or nothing after saying which box does not hold one.
    std::optional<std::int32_t> WholeNumberOf(QLineEdit* box, const QString& caption);
    // The monitor frequency box chosen with optMonFreq.
    QLineEdit* SpotFrequencyBox();
    // The monitor's frequency boxes and choice as the instrument's section keeps them.
    r41::SettingsStore::Entries MonitorFrequencyEntries();
    // Unticks the monitor without its commands (a test runs, a start was refused).
    void UntickMonitorQuietly();
    void TrimScroll(QSlider& slider, QLabel& label, std::int16_t& iTrim, const char* strWord);
    // Enter in a frequency box, then the key filter.
    void FrequencyBoxKeyPress(QLineEdit* box, int& keyAscii);
    void ConnectHandlers();

    bool bfDialogReady = false;
};
