#include "frmOptionsTestType.h"

#include "DialogRegistry.h"
#include "MainModuleGlobals.h"

#include "common/SettingsStore.h"
#include "forms/App.h"
#include "forms/Events.h"
#include "forms/Keys.h"
#include "forms/Twips.h"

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
    const auto place = [](QWidget* w, int left, int top, int width, int height) {
        w->setGeometry(forms::twipsToPixels(left), forms::twipsToPixels(top), forms::twipsToPixels(width),
                       forms::twipsToPixels(height));
    };
    optAmplitude = new QRadioButton(QStringLiteral("&Amplitude Vs Frequency"), window);
    place(optAmplitude.peek(), 1800, 240, 4000, 480);
    optImpedance = new QRadioButton(QStringLiteral("&Impedance or admittance Vs Frequency and admittance loop"), window);
    place(optImpedance.peek(), 1800, 1200, 4000, 720);
    optReactVsFreq = new QRadioButton(
        QStringLiteral("&Reactance, resistance or  conductance, susceptance  Vs Frequency and admittance loop"), window);
    place(optReactVsFreq.peek(), 1800, 2400, 4000, 960);
    cmdOK = new QPushButton(QStringLiteral("&OK"), window);
    place(cmdOK.peek(), 3600, 4200, 1215, 375);
    forms::onClick(static_cast<QAbstractButton*>(cmdOK.peek()), [this] { cmdOK_Click(); });
}

void frmOptionsTestType::Form_Load()
{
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
