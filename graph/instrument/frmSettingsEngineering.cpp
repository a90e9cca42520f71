// The settings window's calibration and diagnosis (Engineering tab), each of
// which opens a document for the sweep the instrument then runs, and the
// engineering commands of the Test Schedule tab.
#include "frmSettings.h"

#include "DeviceModule.h"
#include "InstrumentDialogs.h"

#include "MainModuleGlobals.h"
#include "document/frmDocument.h"
#include "frmMain.h"

#include "common/NumberText.h"
#include "forms/App.h"
#include "frmTesmerMessage.h"

#include <QDateTime>

namespace {

// A new amplitude document for a calibration or diagnosis sweep, or null.
frmDocument* NewAmplitudeDocument()
{
    // Sets the shared test type under which LoadNewDoc makes the document; the global stays
    // Amplitude after this returns.
    MainModule::giNewTestType = TestType::Amplitude;
    return MainModule::gfrmMain->LoadNewDoc();
}

// Text typed for a command's argument, as the link's bytes: a control
// character would end the command early or start another, so none goes.
std::string CommandArgument(const QString& text)
{
    // Drops every character of the Other_Control category, so typed "AB\r12" becomes "AB12";
    // toLatin1 then turns any character outside Latin-1 into '?'.
    QString argument;
    for (QChar c : text)
        if (c.category() != QChar::Other_Control)
            argument += c;
    return argument.toLatin1().toStdString();
}

}  // namespace

void frmSettings::cmdAmpCal_Click()
{
    // The monitor is unticked first, even when the device turns out to be closed.
    if (chkMonitor->isChecked())
        chkMonitor->setChecked(false);
    if (!Device().IsOpen())
        return;
    InstrumentState& s = DeviceModule::state();
    // Only an instrument already flagged calibrated asks first; a reply of 2 ends the click before
    // any command is sent.
    if (s.bfCalibrated &&
        forms::the<frmTesmerMessage>().message(this,
                                               QStringLiteral("The device is already calibrated. Performing "
                                                              "calibration will take some time. Are you sure you "
                                                              "wish to continue?"),
                                               1, QStringLiteral("Information")) == 2)
        return;
    // The same "y" the monitor sends when it stops goes out, then a wait, all before the document
    // and the calibrate command.
    SendDeviceCommand("y\r");
    Device().Wait(10);
    frmDocument* document = NewAmplitudeDocument();
    // With no new document the click ends after "y" has gone out, so calibrate is never sent.
    if (!document)
        return;
    document->graphSetDefaultView();
    document->graphSetPhase(0);
    document->graphSetAmpScale(2, -2);
    // The sweep range in the state becomes the instrument's whole range; nothing is sent for it
    // here.
    s.dblStartFrequency = s.dblMinFrequency;
    s.dblEndFrequency = s.dblMaxFrequency;
    document->sgGraph->setShowLegend(false);
    document->sgGraph->setVisible(true);
    // Hours, minutes, seconds, day, month and year as 14 digits, so each calibration run gets a
    // name of its own down to the second.
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("HHmmssddMMyyyy"));
    SendDeviceCommand("calibrate CAL-" + stamp.toStdString() + "\r");
    // The label changes as soon as the command is sent; bfCalibrated is left as it was.
    lblCalibration->setText(QStringLiteral("Uncalibrated"));
}

void frmSettings::cmdPhaseCal_Click()
{
    if (!Device().IsOpen() || MainModule::gbfTesting)
        return;
    frmDocument* document = NewAmplitudeDocument();
    if (!document)
        return;
    document->graphSetDefaultView();
    document->graphSetPhase(1);
    document->graphSetAmpScale(10, -90);
    chart::SciGraph& chart = *document->sgGraph;
    // The X axis is the trim setting, 0 to 255 on a linear scale, not frequency.
    chart.setManualMinX(0);
    chart.setManualMaxX(255);
    chart.setXAxisLabel(QStringLiteral("Phase trim"));
    document->graphSetFrequecyLinear(true);
    chart.setShowLegend(false);
    chart.setVisible(true);
    optDefault->setChecked(true);
    SendDeviceCommand("y\rphasecal \r");
}

void frmSettings::cmdDiagnose_Click()
{
    if (chkMonitor->isChecked())
        chkMonitor->setChecked(false);
    if (MainModule::gbfTesting)
        return;
    frmDocument* document = NewAmplitudeDocument();
    if (!document)
        return;
    document->graphSetDefaultView();
    document->graphSetAmpScale(10, -90);
    chart::SciGraph& chart = *document->sgGraph;
    // The subtitle is built from the X axis label before the next line replaces it, so these two
    // lines must stay in this order.
    chart.setSubTitle(frmDocument::TestInformationLine(chart.TXAxisLabel()));
    chart.setXAxisLabel(QStringLiteral("Frequency - Hz (Diagnose)"));
    chart.setVisible(true);
    // Hides pens 2 to 9; pens below 2 stay shown.
    for (std::int16_t pen = 2; pen <= 9; ++pen)
        document->UpdatePenHide(pen, true);
    DeviceModule::state().lTestPointIndex = 1006;
    SendDeviceCommand("y\rperiod 0\rdiagnose\r");
}

// ---- the Test Schedule tab ----

void frmSettings::cmdZeroCal_Click()
{
    SendDeviceCommand("zerocal\r");
}

void frmSettings::cmdSetSerial_Click()
{
    // Example: typed "SN 12" goes out as "setserial SN 12\r".
    SendDeviceCommand("setserial " + CommandArgument(txtSerialNumber->text()) + "\r");
}

void frmSettings::cmdDefault_Click()
{
    SendDeviceCommand("default\rsave\r");
}

void frmSettings::chkApplyCal_Click()
{
    SendDeviceCommand(chkApplyCal->isChecked() ? "calon 1\r" : "calon 0\r");
}

void frmSettings::chkLoopBack_Click()
{
    // Loop-back is asked for only when the box is ticked and the test schedule setting is nonzero;
    // in every other case "loopback 0" is sent.
    const bool bfOn = chkLoopBack->isChecked() && InstrumentDialogs::TestScheduleSetting() != 0;
    SendDeviceCommand(bfOn ? "loopback 1\r" : "loopback 0\r");
}

void frmSettings::cmdSetFreqComp_Click()
{
    // A box that holds no whole number gets a message from WholeNumberOf, and nothing is sent.
    if (const auto value = WholeNumberOf(txtFreqComp.get(), QStringLiteral("Measured frequency at 1MHz")))
        SendDeviceCommand("setfreqcomp " + r41::signedNumberText(*value) + "\r");
}

void frmSettings::optOscillator_Click(const char* strCommands)
{
    SendDeviceCommand(strCommands);
}

void frmSettings::slideVREF_Scroll()
{
    TrimScroll(*slideVREF, *lblVREF, DeviceModule::state().iVrefTrim, "setvref ");
}

void frmSettings::slideVDUT_Scroll()
{
    TrimScroll(*slideVDUT, *lblVDUT, DeviceModule::state().iVdutTrim, "setvdut ");
}

// A trim slider shows the trim plus 1; the user's move sets the trim.
void frmSettings::TrimScroll(QSlider& slider, QLabel& label, std::int16_t& iTrim, const char* strWord)
{
    // Example: slider value 129 shows and sends trim 128, so "setvref 128 0\r"; value 0 gives trim
    // -1.
    const int trim = slider.value() - 1;
    label.setText(DeviceModule::NumberText(trim));
    // While the program sets the slider (bfDialogReady false), only the label follows; the state
    // and the instrument are left alone.
    if (!bfDialogReady)
        return;
    iTrim = static_cast<std::int16_t>(trim);
    SendDeviceCommand(strWord + r41::signedNumberText(trim) + " 0\r");
}
