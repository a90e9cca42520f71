// The window's side of the instrument link: opening the first instrument, the
// command sequence of an aerial test, the connection events and the records
// the window acts on.
#include "fmrMain.h"

#include "DeviceStream.h"
#include "NoInstrumentReason.h"

#include "common/NumberText.h"

#include <cmath>

namespace {

// A result as the window shows it: two decimals, "." whatever the locale.
QString ResultText(double value)
{
    return QString::fromStdString(r41::formatFixed2(value + 0.0));  // + 0.0: no "-0.00" for a zero phase
}

// A stored frequency that may be sent: a whole number of hertz within the
// instrument's range, written in digits only.
bool SendableFrequency(const QString& text, double& dblFrequency)
{
    if (text.isEmpty() || text.size() > 9)
        return false;
    for (QChar c : text)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    dblFrequency = text.toDouble();
    return dblFrequency >= fmrMain::MinFrequency && dblFrequency <= fmrMain::MaxFrequency;
}

}  // namespace

bool fmrMain::Send(const std::string& line)
{
    if (!Device().WriteString(line + '\r'))
        return false;
    // Counted after the write: a write that reopens the link has reset the count.
    if (line == "enquire")
        ++iEnquiriesOutstanding_;
    return true;
}

// ---- opening and the connection events ----

bool fmrMain::OpenFirstDeviceFound()
{
    for (std::int16_t instance = 0; instance <= 9; ++instance) {
        Device().SetConfiguration("Quillon", 1, 0, instance, "");
        if (Device().Open())
            return true;
        Device().Close();
    }
    return false;
}

void fmrMain::Device_Connect()
{
    // Text left from an earlier link is not the start of this link's records,
    // and the enquires written on it will not be answered on this one.
    strReceiveBuffer.ClearReceiveBuffer();
    iEnquiriesOutstanding_ = 0;
    bfConnected = true;
}

void fmrMain::Device_Disconnect()
{
    // The event that follows the window's own Close at unloading has no window to update.
    if (!isLoaded())
        return;
    if (TestRunning() && bfConnected)
        cmdStart_Click();
    bfConnected = false;
    ProgressBar->setValue(0);
    Device().Close();
    lblR41Serial->clear();
    lblR41Version->clear();
}

// ---- the aerial test ----

bool fmrMain::StartAerialTest(std::int16_t index)
{
    if (!bfConnected && !OpenFirstDeviceFound()) {
        Ask(NoInstrumentReason::Added(QStringLiteral("Connect the R41 and click OK to try again")), 65,
            QStringLiteral("R41 not found..."));
        return false;
    }
    const QString strFrequencyA = StoredFrequencyA(index);
    const QString strFrequencyB = StoredFrequencyB(index);
    double dblFrequencyA = 0, dblFrequencyB = 0;
    if (strFrequencyB == strFrequencyA || !SendableFrequency(strFrequencyA, dblFrequencyA) ||
        !SendableFrequency(strFrequencyB, dblFrequencyB)) {
        Ask(QStringLiteral("Frequency settings are invalid"), 17, QStringLiteral("Inavlid settings..."));
        return false;
    }
    if (Ask(QStringLiteral("Click OK when the ") + AerialName(index) +
                QStringLiteral(" terminal is connected to the R41 output terminal with a short coaxial cable"),
            65, QStringLiteral("Check connections...")) != 1)
        return false;

    const std::string sequence[] = {
        "setpin " + std::to_string(index),
        "enquire",
        "repeat 1",
        "startfreq " + strFrequencyA.toStdString(),
        "endfreq " + strFrequencyB.toStdString(),
        "points 2",
        "linear 1",
        "phase 1",
        "sweepmode 2",
        "atten 0",
        "period 0",
        "idlefreq -1",
        "imptest ",
    };
    for (const std::string& line : sequence) {
        if (!Send(line)) {
            Ask(QStringLiteral("The test could not be sent to the R41. Check the connection and click Start to try "
                               "again"),
                16, QStringLiteral("R41 write error..."));
            return false;
        }
    }
    iTestAerial_ = index;
    dblSentFrequencyA_ = dblFrequencyA;
    dblSentFrequencyB_ = dblFrequencyB;
    return true;
}

// ---- records ----

void fmrMain::Device_DataReceived()
{
    if (auto* input = dynamic_cast<DeviceStream*>(&Device()))
        strReceiveBuffer.ReadDeviceStream(Device(), *input, [this](std::int32_t length) { ProcessRecord(length); });
}

void fmrMain::ProcessRecord(std::int32_t length)
{
    if (strReceiveBuffer.IsRecord(length))
        DispatchRecord(strReceiveBuffer.Record()[0]);
}

void fmrMain::DispatchRecord(char letter)
{
    // Every answer to "enquire" holds one firmware version record, and the
    // instrument sends that record for nothing else.
    if (letter == 'O' && iEnquiriesOutstanding_ > 0)
        --iEnquiriesOutstanding_;
    switch (letter) {
    case 'E': OnTestEnded(); break;
    case 'F': OnImpedancePoint(); break;
    case 'O': OnFirmwareVersion(); break;
    case 'V': OnSerialNumber(); break;
    case 'r': OnStatusText(); break;
    default: break;
    }
}

void fmrMain::OnTestEnded()
{
    // The end of a pass of a test stopped since says nothing of the running one.
    if (StaleRecords())
        return;
    ProgressBar->setValue(0);
    lblProgress->clear();
}

void fmrMain::OnImpedancePoint()
{
    const double dblFrequency = GetRecordNumber(5);
    const double dblImpedance = GetRecordNumber(19);
    const double dblPhase = GetRecordNumber(33) * GetRecordNumber(47);
    if (!std::isfinite(dblImpedance) || !std::isfinite(dblPhase))
        throw RecordFailure("impedance point is not a finite number");
    if (intPage == 0) {
        // A test the instrument still runs while no aerial is shown.
        Send("x");
        return;
    }
    // Only the running test's aerial takes results, at the frequencies sent for
    // it, once the instrument has answered every enquire written.
    if (!TestRunning() || intPage - 1 != iTestAerial_ || StaleRecords())
        return;
    if (dblFrequency == dblSentFrequencyA_)
        ShowImpedancePoint(false, dblImpedance, dblPhase);
    if (dblFrequency == dblSentFrequencyB_)
        ShowImpedancePoint(true, dblImpedance, dblPhase);
    ProgressBar->setValue(0);
}

void fmrMain::ShowImpedancePoint(bool frequencyB, double dblImpedance, double dblPhase)
{
    const QString impedance = ResultText(dblImpedance);
    const QString phase = ResultText(dblPhase);
    const int a = iTestAerial_;
    (frequencyB ? lblImpedanceResultB : lblImpedanceResultA)->setText(impedance);
    (frequencyB ? lblImpedanceB[a] : lblImpedanceA[a])->setText(impedance);
    (frequencyB ? lblPhaseResultB : lblPhaseResultA)->setText(phase);
    (frequencyB ? lblPhaseB[a] : lblPhaseA[a])->setText(phase);
    bfTestData = true;
}

void fmrMain::OnFirmwareVersion()
{
    const std::int16_t iMajor = DeviceRecordReader::RecordInt16(GetRecordNumber(5));
    const std::int16_t iMinor = DeviceRecordReader::RecordInt16(GetRecordNumber(19));
    const std::int32_t lBuild = DeviceRecordReader::RecordInt32(GetRecordNumber(33));
    const std::int16_t iHardware = DeviceRecordReader::RecordInt16(GetRecordNumber(47));
    lblR41Version->setText(QStringLiteral("Firmware V%1.%2 Build %3 Hardware V%4")
                               .arg(iMajor)
                               .arg(iMinor)
                               .arg(lBuild)
                               .arg(iHardware));
}

void fmrMain::OnSerialNumber()
{
    lblR41Serial->setText(GetRecordText());
}

void fmrMain::OnStatusText()
{
    // The progress of a test stopped since is not the running test's.
    if (StaleRecords())
        return;
    lblProgress->setText(GetRecordText());
    if (ProgressBar->value() < ProgressBar->maximum())
        ProgressBar->setValue(ProgressBar->value() + 1);
}
