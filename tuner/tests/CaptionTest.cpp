// Every caption of every window of the wizard is whole: each window opened as
// the program opens it, at the size it gives itself, the wizard on each of its
// pages with the texts the instrument gives the strip. A new window joins the
// table in one line.
#include "TunerFixture.h"

#include "frmDirSelect.h"
#include "frmEnterDirName.h"
#include "frmSettings.h"
#include "frmTesmerMessage.h"

#include "forms/testing/CaptionTable.h"

// A namespace of its own: the test sources are compiled in batches.
namespace ostrand_captions {

class CaptionTest;
using Check = forms::testing::CheckWindow;
using Row = forms::testing::WindowRow<CaptionTest>;

class CaptionTest : public TunerFixture, public ::testing::WithParamInterface<Row> {
public:
    fmrMain& Wizard() { return *main; }
    forms::testing::ModalScript& Script() { return script; }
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

const Row kWindows[] = {
    {"Wizard", WizardWithInstrumentTexts, 3, WizardPage},
    {"Settings", Settings},
    {"MessageBox", MessageBox},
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
