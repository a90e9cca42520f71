#include "frmOptionsTestType.h"

#include "DialogRegistry.h"
#include "MainModuleGlobals.h"
#include "WizardPicture.h"

#include "common/SettingsStore.h"
#include "forms/App.h"
#include "forms/Events.h"
#include "forms/Keys.h"
#include "forms/Placement.h"

frmOptionsTestType::frmOptionsTestType() : forms::Form(QStringLiteral("frmOptionsTestType"))
{
    setBorderStyle(forms::BorderStyle::FixedSingle);
    setMinButton(false);
    setMaxButton(false);
    setDesignSize(6030, 4695);
    KeyPreview = true;
    DialogRegistry::Register(name(), this);
}

void frmOptionsTestType::createControls(QWidget* window)
{
    window->setWindowTitle(QStringLiteral("Test Type"));
    imgTestType = new QLabel(window);
    const auto option = [window](const char* caption, double top, double height) {
        auto* button = new QRadioButton(QString::fromUtf8(caption), window);
        forms::placeControl(button, 2400, top, 3480, height);
        return button;
    };
    optAmplitude = option("&Amplitude Vs Frequency", 240, 480);
    optImpedance = option("&Impedance or admittance Vs Frequency and admittance loop", 1200, 720);
    optReactVsFreq = option("&Reactance, resistance or  conductance, susceptance  Vs Frequency and admittance loop", 2400, 960);
    cmdOK = new QPushButton(QStringLiteral("&OK"), window);
    forms::placeControl(cmdOK.peek(), 3600, 4200, 1215, 375);
    forms::onClick(static_cast<QAbstractButton*>(cmdOK.peek()), [this] { cmdOK_Click(); });
}

void frmOptionsTestType::Form_Load()
{
    WizardPicture::Place(*imgTestType, *this);
    MainModule::giNewTestType = 0;
    const std::string type = MainModule::RunningTitleSettings().get("Test", "Type", "1");
    if (type == "2")
        optImpedance->setChecked(true);
    else if (type == "3")
        optReactVsFreq->setChecked(true);
    else
        optAmplitude->setChecked(true);
}

void frmOptionsTestType::cmdOK_Click()
{
    std::int16_t type = 1;
    if (optImpedance->isChecked())
        type = 2;
    else if (optReactVsFreq->isChecked())
        type = 3;
    MainModule::giNewTestType = type;
    MainModule::RunningTitleSettings().set("Test", "Type", std::to_string(type));
    unload();
}

void frmOptionsTestType::Form_KeyDown(int& keyCode, int)
{
    if (keyCode == forms::KeyCode::Return) {
        keyCode = 0;
        cmdOK_Click();
    } else if (keyCode == forms::KeyCode::Escape) {
        keyCode = 0;
        unload();
    }
}

bool frmOptionsTestType::applyScriptedAnswer(const forms::ModalAnswer& answer)
{
    if (answer.cancelled) {
        unload();
        return true;
    }
    if (answer.text == QLatin1String("2"))
        optImpedance->setChecked(true);
    else if (answer.text == QLatin1String("3"))
        optReactVsFreq->setChecked(true);
    else if (answer.text == QLatin1String("1"))
        optAmplitude->setChecked(true);
    cmdOK_Click();
    return true;
}
