// Every caption of every window of the program is whole and every control
// held by its frame: each form opened over the main window at its first size
// (the smallest a user meets) at the size it gives itself, wholly on the
// screen, each tab shown, the status panels and readings holding the widest
// texts they show at run time. A new window joins the table in one line.
#include "TarnveilFixture.h"

#include "DocumentTypes.h"
#include "frmAbout.h"
#include "frmOptionsTestType.h"
#include "frmPreferences.h"
#include "frmSplash.h"
#include "document/frmAddText.h"
#include "document/frmExportData.h"
#include "document/frmFileProperties.h"
#include "document/frmMaskOffset.h"
#include "document/frmPrintDialog.h"
#include "instrument/DeviceModule.h"
#include "instrument/frmDevice.h"
#include "instrument/frmDeviceProperties.h"
#include "instrument/frmSettings.h"
#include "instrument/frmTestSchedule.h"
#include "instrument/script/frmMessages.h"
#include "instrument/script/frmSendScript.h"
#include "options/GraphViewXRGB.h"
#include "options/frmOptions.h"
#include "update/frmSetURL.h"
#include "update/frmUpdate.h"
#include "update/frmUpgrade.h"
#include "update/UpdatePage.h"
#include "update/frmWebUpgrade.h"
#include "views/AnalysisResultLine.h"
#include "views/frmAnalysis.h"
#include "views/frmExportImage.h"
#include "views/frmGvsB.h"

#include "frmDirSelect.h"
#include "frmEnterDirName.h"
#include "frmGetFileName.h"
#include "frmTesmerMessage.h"
#include "SettingsFailureReport.h"

#include "forms/App.h"
#include "forms/testing/CaptionTable.h"

#include <QSignalBlocker>

#include <functional>

// A namespace of its own: the test sources are compiled in batches.
namespace tarnveil_captions {

class CaptionTest;
using Check = forms::testing::CheckWindow;
using Opener = std::function<void(CaptionTest&, const Check&)>;
using Row = forms::testing::WindowRow<CaptionTest>;
using forms::testing::checkLoaded;

class CaptionTest : public TarnveilFixture, public ::testing::WithParamInterface<Row> {
public:
    frmMain& Main() { return *main; }
    FakeDeviceLink& Link() { return *device; }
    using TarnveilFixture::MainAtFirstSize;
    forms::testing::ModalScript script;

    // A new active document of a kind; the first pen of an impedance or
    // reactance document holds a sweep of a piezo resonator.
    frmDocument* Document(std::int16_t kind)
    {
        frmDocument* document = NewDocument(kind);
        if (kind != TestType::Amplitude)
            FillPiezoPen(document, 0, 200, 1.0);
        return document;
    }

protected:
    void SetUp() override
    {
        TarnveilFixture::SetUp();
        MainAtFirstSize();
    }
    void TearDown() override
    {
        forms::the<frmGvsB>().gbfUnloadOK = true;
        TarnveilFixture::TearDown();
    }
};

// A window a main-window command shows modally over a document of a kind
// (none: no document); it is checked inside its modal loop and then closed.
Opener Modal(void (frmMain::*command)(), std::int16_t kind = TestType::None,
             std::function<void(forms::Form&)> fill = {})
{
    return [=](CaptionTest& test, const Check& check) {
        if (kind != TestType::None)
            test.Document(kind);
        forms::testing::checkModal(test.script, [&] { (test.Main().*command)(); }, check, fill);
    };
}

// The status panels hold the widest texts the instrument's records give them.
void MainWithWidestPanels(CaptionTest& test, const Check& check)
{
    test.MainAtFirstSize();
    frmMain& main = test.Main();
    const char* texts[] = {"Disconnected",   " 10",      " 50000000 Hz", " 50000000 Hz", " 1024/ 1024 pts",
                           "Off",            " 1000 mS", " 50000000 Hz", "Alternate",    "- 31.5 dB",
                           "X:  1234567 Hz", "Y: -1.234567E-05 Siemens"};
    for (int panel = 1; panel <= 12; ++panel)
        main.sbStatusBar->setText(panel, QString::fromLatin1(texts[panel - 1]));
    check(main);
}

// The loop's read-out of a pen and of the point under the pointer.
void LoopWithWidestPanels(forms::Form& form)
{
    frmGvsB& loop = static_cast<frmGvsB&>(form);
    const char* texts[] = {" 10",
                           "F1:50,000,000.00 Hz",
                           "F2:50,000,000.00 Hz",
                           "Fr:50,000,000.00 Hz",
                           "Zr:1,000,000.00 Ohms",
                           "Q:10,000.00",
                           "F:50,000,000.00 Hz",
                           "G:-1.234567E-05 S",
                           "B:-1.234567E-05 S"};
    for (int panel = 1; panel <= 9; ++panel)
        loop.StatusBar->setText(panel, QString::fromLatin1(texts[panel - 1]));
}

// The loop window at the size it gives itself over the main window at its
// first size, its read-out of a pen and of the point under the pointer at
// their widest.
void AdmittanceLoop(CaptionTest& test, const Check& check)
{
    test.MainAtFirstSize();
    Modal(&frmMain::mnuGvsB_Click, TestType::Impedance, LoopWithWidestPanels)(test, check);
}

// What the simulated R41 reports about itself, with long version numbers.
void InstrumentInformation(CaptionTest& test, const Check& check)
{
    test.Link().open = true;
    InstrumentState& state = DeviceModule::state();
    state.bfDeviceSettingsKnown = true;
    state.strModelNumber = "R41";
    state.dblHardwareVersion = 12;
    state.bfDebugFirmware = true;
    state.dblFirmwareMajor = 12;
    state.dblFirmwareMinor = 34;
    state.dblFirmwareBuild = 567;
    state.strSerialNumber = "R41-000731";
    state.strFrequencyRange = "10 Hz to 50 MHz";
    state.strAmplitudeRange = "-90 dB to +10 dB";
    state.strPhaseRange = "-180 to +180 degrees";
    state.strImpedanceRange = "0.01 Ohms to 1 MOhms";
    state.strIOCapability = "8 digital outputs";
    Modal(&frmMain::mnuDeviceProperties_Click)(test, check);
}

// The figures of every pen at their longest, written as the user's locale
// writes them: frequencies at the instrument's top, 50 MHz; the impedance at
// 1 MOhm; Q as large as a frequency; the capacitance with three digits.
void LongestFigures(forms::Form& form)
{
    auto& analysis = static_cast<frmAnalysis&>(form);
    const QString frequency = AnalysisResultLine::Number(49999999.99);
    for (int pen = 0; pen < PenSubsetGroup::Pens; ++pen) {
        for (auto* figures : {&analysis.lblF1, &analysis.lblF2, &analysis.lblFr, &analysis.lblQ, &analysis.lblCMF})
            analysis.ShowFigure((*figures)[pen], frequency, pen);
        analysis.ShowFigure(analysis.lblZr[pen], AnalysisResultLine::Number(1000000), pen);
        analysis.ShowFigure(analysis.lblCap[pen], QStringLiteral("999.99mF"), pen);
    }
}

void PiezoAnalysis(CaptionTest& test, const Check& check)
{
    test.Link().open = true;
    Modal(&frmMain::mnuAnalysis_Click, TestType::Impedance, LongestFigures)(test, check);
}

// The settings window's readings at their longest: the monitor's impedance at
// 1 MOhm and its phase at -180 degrees (written as the user's locale writes
// them), the points, period and attenuation sliders at their ends, and the
// slope and trims as long as their record fields carry.
void LongestSettingsReadings(frmSettings& settings)
{
    {
        const QSignalBlocker monitor(settings.chkMonitor.get());
        const QSignalBlocker impedance(settings.optMonitorImpedance.get());
        settings.chkMonitor->setChecked(true);
        settings.optMonitorImpedance->setChecked(true);
    }
    settings.SetInputLevel(1000000, -179.99, true);
    settings.slideTestPoints->setValue(settings.slideTestPoints->maximum());
    settings.slidePeriod->setValue(settings.slidePeriod->maximum());
    settings.slideAttenuation->setValue(settings.slideAttenuation->maximum() - 1);
    settings.ShowCalibrationSlope(-1.23456789012);
    settings.ShowVrefTrim(-32768);
    settings.ShowVdutTrim(-32768);
}

// The settings dialog with its engineering tab, as the test schedule option
// shows it, for an instrument with the simulated R41's attenuator (28 steps of
// 2.5 dB).
void InstrumentSettings(CaptionTest& test, const Check& check)
{
    test.Link().open = true;
    InstrumentState& state = DeviceModule::state();
    state.bfAttenuatorFitted = true;
    state.iAttenuationSteps = 28;
    state.dblAttenuationStep = 2.5;
    MainModule::RunningTitleSettings().set("privilege", "TestSchedule", "1");
    test.Main().mnuTestSettings_Click();
    LongestSettingsReadings(forms::the<frmSettings>());
    check(forms::the<frmSettings>());
}

void MessageBox(CaptionTest& test, const Check& check)
{
    frmTesmerMessage& box = forms::the<frmTesmerMessage>();
    const QString question =
        QStringLiteral("File: '/home/user/Plots/transducer.gzd'\r\nAlready exists. Do you want to overwrite it?");
    box.message(&test.Main(), question, 3 + 32, QStringLiteral("File Save"), false);
    check(box);
}

// The program's own box telling that the settings file could not be read or
// written, its longest messages: wider than the main window at its first
// size, wider than a small screen with a long path.
void SettingsFailureBox(CaptionTest& test, const Check& check, r41::SettingsStore::Failure failure)
{
    const QString text =
        SettingsFailureReport::MessageText(failure, forms::testing::longPath(QStringLiteral("Tarnveil/Tarnveil.ini")));
    forms::testing::checkModal(
        test.script,
        [&] {
            forms::the<frmTesmerMessage>().message(&test.Main(), text, 48, SettingsFailureReport::MessageTitle(failure));
        },
        check);
}

// The system message box's longest question: whether to save a changed
// document, named by its long path, that Close All is closing.
void SaveDocumentQuestion(CaptionTest& test, const Check& check)
{
    frmDocument* document = test.Document(TestType::Impedance);
    document->setCaption(forms::testing::longPath(QStringLiteral("transducer 7 after potting.gzd")));
    document->gbfModified = true;
    forms::testing::checkSystemMessageBox(test.script, [&] { test.Main().mnuWindowCloseAll_Click(); }, check);
}

void SettingsNotSaved(CaptionTest& test, const Check& check)
{
    SettingsFailureBox(test, check, r41::SettingsStore::Failure::Write);
}

void SettingsNotRead(CaptionTest& test, const Check& check)
{
    SettingsFailureBox(test, check, r41::SettingsStore::Failure::Read);
}

void WebUpdate(CaptionTest&, const Check& check)
{
    frmWebUpgrade& window = forms::the<frmWebUpgrade>();
    window.Timer->setEnabled(false);   // no page is fetched
    check(window);
}

// The first step, then the step that offers both downloads, with the widest
// versions an update page can name.
void WebUpdateStep(forms::Form& form, int page)
{
    if (page == 0)
        return;
    auto& window = static_cast<frmWebUpgrade&>(form);
    const QString version = UpdatePage::VersionText({32767, 32767, 32767});
    window.chkFirmwareVersion->setText(QStringLiteral("Download firmware version ") + version);
    window.chkSoftwareVersion->setText(QStringLiteral("Download software version ") + version);
    window.chkFirmwareVersion->show();
    window.chkSoftwareVersion->show();
}

void FirmwareWizardPage(forms::Form& form, int page)
{
    static_cast<frmUpgrade&>(form).ShowPage(page);
}

const Row kWindows[] = {
    {"MainWindow", MainWithWidestPanels},
    {"AmplitudeDocument", [](CaptionTest& t, const Check& c) { c(*t.Document(TestType::Amplitude)); }},
    {"ImpedanceDocument", [](CaptionTest& t, const Check& c) { c(*t.Document(TestType::Impedance)); }},
    {"ReactanceDocument", [](CaptionTest& t, const Check& c) { c(*t.Document(TestType::Reactance)); }},
    {"Preferences", Modal(&frmMain::mnuPreferences_Click)},
    {"TestType", checkLoaded<frmOptionsTestType>},
    {"About", Modal(&frmMain::mnuHelpAbout_Click)},
    {"Splash", checkLoaded<frmSplash>},
    {"AddText", Modal(&frmMain::mnuViewAddText_Click, TestType::Impedance)},
    {"FileProperties", Modal(&frmMain::mnuFileProperties_Click, TestType::Impedance)},
    {"ExportData", Modal(&frmMain::mnuFileExport_Click, TestType::Impedance)},
    {"MaskOffset", checkLoaded<frmMaskOffset>},
    {"Print", Modal(&frmMain::mnuFilePrint_Click, TestType::Impedance)},
    {"AmplitudeOptions", Modal(&frmMain::mnuViewOptions_Click, TestType::Amplitude)},
    {"ImpedanceOptions", Modal(&frmMain::mnuViewOptions_Click, TestType::Impedance)},
    {"ReactanceOptions", Modal(&frmMain::mnuViewOptions_Click, TestType::Reactance)},
    {"AdmittanceLoop", AdmittanceLoop},
    {"LoopImageExport", checkLoaded<frmExportImage>},
    {"PiezoAnalysis", PiezoAnalysis},
    {"SelectInstrument", Modal(&frmMain::mnuTestDevice_Click)},
    {"AboutInstrument", InstrumentInformation},
    {"InstrumentSettings", InstrumentSettings},
    {"TestSchedule", checkLoaded<frmTestSchedule>},
    {"ScriptDownload", checkLoaded<frmSendScript>},
    {"ScriptMessages", checkLoaded<frmMessages>},
    {"SoftwareUpdate", checkLoaded<frmUpdate>},
    {"WebUpdate", WebUpdate, 2, WebUpdateStep},
    {"UpdateAddress", checkLoaded<frmSetURL>},
    {"FirmwareUpgrade", checkLoaded<frmUpgrade>, 4, FirmwareWizardPage},
    {"MessageBox", MessageBox},
    {"SettingsNotSaved", SettingsNotSaved},
    {"SettingsNotRead", SettingsNotRead},
    {"SaveDocumentQuestion", SaveDocumentQuestion},
    {"FileNamePrompt", checkLoaded<frmGetFileName>},
    {"FolderPicker", checkLoaded<frmDirSelect>},
    {"FolderNamePrompt", checkLoaded<frmEnterDirName>},
};

TEST_P(CaptionTest, EveryCaptionFitsItsControl)
{
    forms::testing::expectWindowCaptionsWhole(*this, GetParam());
}

INSTANTIATE_TEST_SUITE_P(EveryWindow, CaptionTest, ::testing::ValuesIn(kWindows),
                         forms::testing::windowRowName<Row>);

}  // namespace tarnveil_captions
