/*
 * Asks which kind of document File > New should make: amplitude, impedance or admittance, or
 * reactance and resistance. The constructor fixes the frame and registers the window by name, and
 * createControls lays out three option buttons in a column with connection drawings between them.
 * Form_Load clears giNewTestType to 0 and preselects the choice last stored under "Test"/"Type".
 * OK turns the choice into 1, 2 or 3, stores it both in giNewTestType and in the setting, and
 * unloads. Escape unloads without storing anything, so giNewTestType stays 0, and scripted answers
 * go through the same OK path.
 */
#include "frmOptionsTestType.h"

#include "DialogRegistry.h"
#include "MainModuleGlobals.h"
#include "WizardPicture.h"
#include "ConnectionDrawing.h"

#include "common/SettingsStore.h"
#include "forms/App.h"
#include "forms/Events.h"
#include "forms/Keys.h"
#include "forms/WrappingCaption.h"
#include "forms/Placement.h"

frmOptionsTestType::frmOptionsTestType() : forms::Form(QStringLiteral("frmOptionsTestType"))
{
    setBorderStyle(forms::BorderStyle::FixedSingle);
    setMinButton(false);
    setMaxButton(false);
    setDesignSize(6030, 4695);
    // KeyPreview is set so Form_KeyDown can treat Return as OK and Escape as close.
    KeyPreview = true;
    DialogRegistry::Register(name(), this);
}

namespace {

// A drawing of how the device under test is connected, between the captions
// of the instrument's output and input, in a row of the option column.
void PlaceConnection(QWidget* window, QPixmap (*drawing)(QSize), double top)
{
    constexpr double height = 600;
    auto* output = new QLabel(QStringLiteral("Output"), window);
    output->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    forms::placeControl(output, 2400, top, 720, height);
    auto* picture = new QLabel(window);
    forms::placeControl(picture, 3180, top, 1560, height);
    // placeControl runs first, so picture->size() is the placed size the drawing is made to fit.
    picture->setPixmap(drawing(picture->size()));
    auto* input = new QLabel(QStringLiteral("Input"), window);
    input->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    forms::placeControl(input, 4800, top, 720, height);
}

}  // namespace

void frmOptionsTestType::createControls(QWidget* window)
{
    window->setWindowTitle(QStringLiteral("Test Type"));
    imgTestType = new QLabel(window);
    // The captions wrap over as many lines as the option's height allows.
    const auto option = [window](const char* caption, double top, double height) {
        auto* button = new forms::OptionButton(QString::fromUtf8(caption), window);
        forms::placeControl(button, 2400, top, 3480, height);
        return button;
    };
    optAmplitude = option("&Amplitude Vs Frequency", 120, 375);
    // The two-port drawing sits under the amplitude option. The two-terminal one at 2880 sits
    // under both the impedance and reactance options, whose rows end at 2760.
    PlaceConnection(window, ConnectionDrawing::TwoPort, 540);
    optImpedance = option("&Impedance or admittance Vs Frequency and admittance loop", 1260, 600);
    optReactVsFreq =
        option("&Reactance, resistance or  conductance, susceptance  Vs Frequency and admittance loop", 1920, 840);
    PlaceConnection(window, ConnectionDrawing::TwoTerminal, 2880);
    cmdOK = new QPushButton(QStringLiteral("&OK"), window);
    forms::placeControl(cmdOK.peek(), 3600, 4200, 1215, 375);
    forms::onClick(static_cast<QAbstractButton*>(cmdOK.peek()), [this] { cmdOK_Click(); });
}

void frmOptionsTestType::Form_Load()
{
    WizardPicture::Place(*imgTestType, *this);
    // giNewTestType is reset so that a close without OK leaves it at 0.
    MainModule::giNewTestType = 0;
    // A missing setting reads as "1", and any value other than "2" or "3" selects amplitude.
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
    // The choice is stored so the next File > New preselects it.
    MainModule::RunningTitleSettings().set("Test", "Type", std::to_string(type));
    unload();
}

void frmOptionsTestType::Form_KeyDown(int& keyCode, int)
{
    if (keyCode == forms::KeyCode::Return) {
        // Setting keyCode to 0 consumes the key.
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
    // Text other than "1", "2" or "3" keeps the current selection but still presses OK.
    if (answer.text == QLatin1String("2"))
        optImpedance->setChecked(true);
    else if (answer.text == QLatin1String("3"))
        optReactVsFreq->setChecked(true);
    else if (answer.text == QLatin1String("1"))
        optAmplitude->setChecked(true);
    cmdOK_Click();
    return true;
}
