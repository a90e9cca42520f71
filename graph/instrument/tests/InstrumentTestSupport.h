#pragma once

#include "DeviceRecordText.h"
#include "FakeInstrumentLink.h"
#include "TarnveilFixture.h"
#include "instrument/DeviceModule.h"
#include "instrument/InstrumentSettingsView.h"
#include "instrument/frmSettings.h"

#include "forms/App.h"
#include "forms/Keys.h"
#include "frmTesmerMessage.h"

#include <QString>

#include <string>
#include <vector>

// The settings dialog as the record handlers see it, recording every call.
class RecordingSettingsView : public InstrumentSettingsView {
public:
    std::vector<QString> calls;
    bool axisExtents = false;
    bool monitor = false;
    QString low = QStringLiteral(" 1000"), high = QStringLiteral(" 1000000");

    void ShowCalibrationSlope(double v) override { note("slope", v); }
    void ShowVrefTrim(double v) override { note("vref", v); }
    void ShowVdutTrim(std::int32_t v) override { note("vdut", v); }
    void SetLoopBack(bool on) override { note("loopback", on); }
    void SetApplyCalibration(bool on) override { note("applycal", on); }
    void ShowCalibrated(bool on) override { note("calibrated", on); }
    void ShowSerialNumber(const QString& s) override { calls.push_back("serial " + s); }
    void ShowFrequencyCompensation(double v) override { note("freqcomp", v); }
    void SetInputLevel(double level, double phase, bool valid) override
    {
        calls.push_back(QStringLiteral("level %1 %2 %3").arg(level).arg(phase).arg(valid));
    }
    void RefreshDialog() override { calls.push_back("refresh"); }
    bool AxisExtentsTicked() override { return axisExtents; }
    void ShowFrequencyRange(double a, double b) override { calls.push_back(QStringLiteral("range %1 %2").arg(a).arg(b)); }
    QString LowFrequencyText() override { return low; }
    QString HighFrequencyText() override { return high; }
    bool MonitorOn() override { return monitor; }
    void SwitchMonitorOff() override
    {
        monitor = false;
        calls.push_back("monitor off");
    }

private:
    void note(const char* what, double v) { calls.push_back(QStringLiteral("%1 %2").arg(what).arg(v)); }
};

// The main window over a FakeInstrumentLink that answers at instance 0, with
// the instrument state reset and no settings dialog.
class InstrumentFixture : public TarnveilFixture {
protected:
    InstrumentFixture() { loadInSetUp = false; }

    void SetUp() override
    {
        TarnveilFixture::SetUp();
        std::unique_ptr<FakeInstrumentLink> link = MakeLink();
        link->openableInstances = {0};
        instrument = link.get();
        device = link.get();
        main->SetDevice(std::move(link));
        DeviceModule::state() = InstrumentState{};
        DeviceModule::ClearReceiveBuffer();
        DeviceModule::SetSettingsView(nullptr);
        LoadMainWindow();
        instrument->writes.clear();
    }

    void TearDown() override
    {
        DeviceModule::SetSettingsView(nullptr);
        TarnveilFixture::TearDown();
    }

    // The link the main window gets (a test may record more of it).
    virtual std::unique_ptr<FakeInstrumentLink> MakeLink() { return std::make_unique<FakeInstrumentLink>(); }

    QString Panel(int n) { return main->sbStatusBar->text(n); }
    // What went to the instrument, without the pen display's "setpin" lines.
    std::vector<std::string> Sent() const
    {
        std::vector<std::string> sent;
        for (const std::string& line : instrument->writes)
            if (line.rfind("setpin", 0) != 0)
                sent.push_back(line);
        return sent;
    }
    // The style the program's message box was last shown with.
    static int MessageStyle()
    {
        const frmTesmerMessage& box = forms::the<frmTesmerMessage>();
        return box.iconCode() * 16 + box.buttonSet();
    }
    void Receive(const std::string& text) { instrument->Receive(text); }

    FakeInstrumentLink* instrument = nullptr;
};

// Keys as the keyboard sends them to a control: each character of a text,
// then Enter.
inline void TypeInto(QWidget* control, const QString& text)
{
    for (QChar c : text)
        forms::sendKey(control, c.toUpper().unicode(), Qt::NoModifier, QString(c));
}

inline void PressEnter(QWidget* control)
{
    forms::sendKey(control, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
}

// The main window over the fake link with the instrument's settings known
// (an instrument that offers both kinds of test, 10 Hz to 50 MHz, with an
// attenuator of 28 steps of 2.5 dB) and the settings window at hand.
class SettingsFixture : public InstrumentFixture {
protected:
    void SetUp() override
    {
        InstrumentFixture::SetUp();
        InstrumentState& s = state();
        s.bfAmplitudeTestsAvailable = true;
        s.bfImpedanceTestsAvailable = true;
        s.bfAttenuatorFitted = true;
        s.dblAttenuationStep = 2.5;
        s.iAttenuationSteps = 28;
        s.bfDeviceSettingsKnown = true;
    }

    static InstrumentState& state() { return DeviceModule::state(); }

    // The settings window shown as Test > Settings shows it, with nothing
    // written yet.
    frmSettings& ShowSettings()
    {
        frmSettings& settings = forms::the<frmSettings>();
        main->mnuTestSettings_Click();
        instrument->writes.clear();
        return settings;
    }
};
