// Every caption of every window of the wizard is whole: each window opened as
// the program opens it, at the size it gives itself, the wizard on each of its
// pages with the texts the instrument gives the strip. A new window joins the
// table in one line.
#include "TunerFixture.h"

#include "frmDirSelect.h"
#include "frmEnterDirName.h"
#include "frmSettings.h"
#include "frmTesmerMessage.h"
#include "SettingsFailureReport.h"

#include "forms/testing/CaptionTable.h"
#include "usermode/DeviceTransport.h"

#include <memory>
#include <string>
#include <vector>

// A namespace of its own: the test sources are compiled in batches.
namespace ostrand_captions {

class CaptionTest;
using Check = forms::testing::CheckWindow;
using Row = forms::testing::WindowRow<CaptionTest>;

class CaptionTest : public TunerFixture, public ::testing::WithParamInterface<Row> {
public:
    fmrMain& Wizard() { return *main; }
    forms::testing::ModalScript& Script() { return script; }
    FakeInstrumentLink& Instrument() { return *instrument; }
    using TunerFixture::ShowPage;
};

// A device host that serves no instrument and says why: two instruments it
// found and may not open.
class RefusingHost : public usermode::DeviceTransport {
public:
    usermode::OpenOutcome open(std::string_view, uint32_t, uint32_t) override { return {0xC000000EU, nullptr}; }
    std::vector<std::string> unservedReasons() override
    {
        std::vector<std::string> reasons;
        for (const char* place : {"bus 3 address 12", "bus 1 address 104"})
            reasons.push_back(std::string("USB device 2e41:0041 at ") + place +
                              " is not served: cannot open /dev/bus/usb/003/012: permission denied; give your user "
                              "access with scripts/install-udev-rule.sh 2e41:0041, then plug it in again");
        return reasons;
    }
};

// The strip holds the longest texts the instrument's records give it.
void WizardWithInstrumentTexts(CaptionTest& test, const Check& check)
{
    fmrMain& wizard = test.Wizard();
    wizard.lblR41Serial->setText(QStringLiteral("R41-000731"));
    wizard.lblR41Version->setText(QStringLiteral("Firmware V12.34 Build 5678 Hardware V12"));
    wizard.lblProgress->setText(QStringLiteral("Impedance test in progress: point 1024 of 1024"));
    check(wizard);
}

// Every result at its longest: an impedance of 1 MOhm, a phase of -180
// degrees, at frequencies of 50 MHz, the instrument's top.
void LongestResults(fmrMain& wizard)
{
    const QString impedance = QStringLiteral("1000000.00");
    const QString phase = QStringLiteral("-180.00");
    for (std::int16_t aerial = 0; aerial < 8; ++aerial) {
        const std::string name = fmrMain::AerialName(aerial).toStdString();
        fmrMain::AppSettings().set("FreqA", name, "50000000");
        fmrMain::AppSettings().set("FreqB", name, "50000000");
        for (auto* labels : {&wizard.lblImpedanceA, &wizard.lblImpedanceB})
            (*labels)[aerial]->setText(impedance);
        for (auto* labels : {&wizard.lblPhaseA, &wizard.lblPhaseB})
            (*labels)[aerial]->setText(phase);
    }
    wizard.LoadFrequencyLabels();
}

// Information, an aerial and the results, as the navigation shows them, with
// the longest results.
void WizardPage(forms::Form& form, int page)
{
    static constexpr std::int16_t pages[] = {0, 1, 9};
    auto& wizard = static_cast<fmrMain&>(form);
    LongestResults(wizard);
    wizard.intPage = pages[page];
    wizard.ShowPage();
}

void Settings(CaptionTest& test, const Check& check)
{
    forms::testing::checkModal(test.Script(), [&] { test.Wizard().cmdPrintSetup_Click(); }, check);
}

void MessageBox(CaptionTest& test, const Check& check)
{
    frmTesmerMessage& box = forms::the<frmTesmerMessage>();
    box.message(&test.Wizard(), QStringLiteral("Not all if the information fields are complete.\r"
                                               "Click OK to continue with incomplete information..."),
                65, QStringLiteral("Incomplete information..."), false);
    check(box);
}

// The box with the program's longest messages: the settings file that could
// not be read at a long path, as the program reports it; the instrument not
// found, with the device host's reasons for two instruments.
void SettingsNotRead(CaptionTest& test, const Check& check)
{
    const auto failure = r41::SettingsStore::Failure::Read;
    const QString text =
        SettingsFailureReport::MessageText(failure, forms::testing::longPath(QStringLiteral("Veldris/Veldris.ini")));
    forms::testing::checkModal(
        test.Script(),
        [&] {
            forms::the<frmTesmerMessage>().message(&test.Wizard(), text, 48,
                                                   SettingsFailureReport::MessageTitle(failure), true);
        },
        check);
}

void NoInstrument(CaptionTest& test, const Check& check)
{
    test.Wizard().Device().Close();
    test.Wizard().bfConnected = false;
    test.Instrument().openableInstances = {};
    usermode::setDeviceTransport(std::make_shared<RefusingHost>());
    test.ShowPage(1);
    forms::testing::checkModal(test.Script(), [&] { test.Wizard().cmdStart->click(); }, check);
    usermode::setDeviceTransport(nullptr);
}

// The report saved in a folder of a long path.
void ReportSaved(CaptionTest& test, const Check& check)
{
    const QString text = QStringLiteral("Saved file ") +
                         forms::testing::longPath(QStringLiteral("Reports/UNIT-0042_20240305142233.txt")) +
                         QStringLiteral(" OK");
    forms::testing::checkModal(
        test.Script(),
        [&] { forms::the<frmTesmerMessage>().message(&test.Wizard(), text, 64, QStringLiteral("File saved..."), true); },
        check);
}

const Row kWindows[] = {
    {"Wizard", WizardWithInstrumentTexts, 3, WizardPage},
    {"Settings", Settings},
    {"MessageBox", MessageBox},
    {"SettingsNotRead", SettingsNotRead},
    {"NoInstrument", NoInstrument},
    {"ReportSaved", ReportSaved},
    {"FolderPicker", forms::testing::checkLoaded<frmDirSelect>},
    {"FolderNamePrompt", forms::testing::checkLoaded<frmEnterDirName>},
};

TEST_P(CaptionTest, EveryCaptionFitsItsControl)
{
    forms::testing::expectWindowCaptionsWhole(*this, GetParam());
}

INSTANTIATE_TEST_SUITE_P(EveryWindow, CaptionTest, ::testing::ValuesIn(kWindows),
                         forms::testing::windowRowName<Row>);

}  // namespace ostrand_captions
