// The settings window's controls: the three tabs, their frames, captions and
// tool tips, and the handlers each control is wired to.
#include "frmSettings.h"

#include "forms/Events.h"
#include "forms/Keys.h"
#include "forms/Placement.h"

#include <QButtonGroup>
#include <QEvent>

namespace {

// Trim sliders move only by the user's hand on them, never by a turn of the
// mouse wheel over them.
class WheelRefusal : public QObject {
public:
    using QObject::QObject;

protected:
    // Returning true for a wheel event consumes it before the slider sees it. Every other event
    // passes through.
    bool eventFilter(QObject*, QEvent* event) override { return event->type() == QEvent::Wheel; }
};

// Where a control sits on its tab or frame, in twips.
struct Place {
    double left, top, width, height;
};

void Put(QWidget* control, const Place& place)
{
    forms::placeControl(control, place.left, place.top, place.width, place.height);
}

QGroupBox* Frame(QWidget* parent, const char* caption, Place place)
{
    // Each helper creates its widget as a child of the given parent, so Qt deletes it with that
    // parent.
    auto* frame = new QGroupBox(QString::fromLatin1(caption), parent);
    Put(frame, place);
    return frame;
}

QLabel* Caption(QWidget* parent, const char* caption, Place place)
{
    auto* label = new QLabel(QString::fromLatin1(caption), parent);
    Put(label, place);
    return label;
}

// Works for any control built from a caption and a parent: push buttons, option buttons and check
// boxes. A null tip leaves the control without a tool tip.
template <class Control>
Control* Make(QWidget* parent, const char* caption, Place place, const char* tip = nullptr)
{
    auto* control = new Control(QString::fromLatin1(caption), parent);
    Put(control, place);
    if (tip)
        control->setToolTip(QString::fromLatin1(tip));
    return control;
}

QLineEdit* Box(QWidget* parent, Place place, const char* tip = nullptr)
{
    auto* box = new QLineEdit(parent);
    Put(box, place);
    if (tip)
        box->setToolTip(QString::fromLatin1(tip));
    return box;
}

QSlider* Slider(QWidget* parent, Qt::Orientation orientation, Place place, const char* tip = nullptr)
{
    auto* slider = new QSlider(orientation, parent);
    Put(slider, place);
    // Vertical sliders have their lowest value at the top.
    slider->setInvertedAppearance(orientation == Qt::Vertical);
    if (tip)
        slider->setToolTip(QString::fromLatin1(tip));
    return slider;
}

QProgressBar* Bar(QWidget* parent, int maximum, Place place)
{
    auto* bar = new QProgressBar(parent);
    Put(bar, place);
    // The bar runs from 0 to the given maximum with its percentage text hidden. The monitor uses
    // 100 for level and 360 for phase.
    bar->setRange(0, maximum);
    bar->setTextVisible(false);
    return bar;
}

// Option buttons that exclude each other, whatever frame they sit in.
void Group(QWidget* owner, std::initializer_list<QRadioButton*> options)
{
    // QButtonGroup is exclusive by default. The group is owned by the given window, so it lives as
    // long as the window, and its buttons can sit in different frames.
    auto* group = new QButtonGroup(owner);
    for (QRadioButton* option : options)
        group->addButton(option);
}

}  // namespace

// Tabs are added in the order Oscillator, Engineering, Test Schedule. That order is what gives
// TabOscillator, TabEngineering and TabTestSchedule their indexes of 0, 1 and 2, which
// RefreshDialog relies on when it hides the Test Schedule tab.
void frmSettings::createControls(QWidget* window)
{
    window->setWindowTitle(QStringLiteral("Settings"));
    tabSettings = new QTabWidget(window);
    forms::placeControl(tabSettings.peek(), 120, 120, 6660, 4680);
    cmdSetFreq = Make<QPushButton>(window, "A&pply", {4200, 4920, 1215, 375},
                                   "Apply the frequency range for the next test");
    cmdOK = Make<QPushButton>(window, "OK", {5565, 4920, 1215, 375});

    // ---- "&Oscillator" ----
    auto* oscillator = new QWidget;
    // The page is created without a parent; addTab makes the tab widget its owner. The same holds
    // for the other two pages.
    tabSettings.peek()->addTab(oscillator, QStringLiteral("&Oscillator"));
    // Places inside a frame are measured from that frame, not from the tab.
    fraFrequencyRange = Frame(oscillator, "Frequency Range", {120, 120, 2280, 1560});
    QGroupBox* range = fraFrequencyRange.peek();
    lblLowFreq = Caption(range, "Frequency A (Hz)", {120, 300, 2040, 240});
    txtLowFreq = Box(range, {120, 540, 2040, 300}, "Frequency A entry field");
    lblHighFreq = Caption(range, "Frequency B (Hz)", {120, 900, 2040, 240});
    txtHighFreq = Box(range, {120, 1140, 2040, 300}, "Frequency B entry field");

    QGroupBox* sweep = Frame(oscillator, "Sweep from", {2520, 120, 1500, 1560});
    optAB = Make<QRadioButton>(sweep, "&A to B", {120, 300, 1320, 300},
                               "Oscillator frequency sweeps from A to B");
    optBA = Make<QRadioButton>(sweep, "&B to A", {120, 660, 1320, 300},
                               "Oscillator frequency sweeps from B to A");
    optAlternate = Make<QRadioButton>(sweep, "A&lternate", {120, 1020, 1320, 300},
                                      "Oscillator frequency sweeps alternately from A to B and from B to A");
    Group(window, {optAB.peek(), optBA.peek(), optAlternate.peek()});

    QGroupBox* options = Frame(oscillator, "Options", {4140, 120, 2340, 1560});
    chkAxisExtents = Make<QCheckBox>(options, "Use &X Axis extents", {120, 300, 2160, 300},
                                     "Take the start and end frequency from the visible portion of the graph");
    chkAcquirePhase = Make<QCheckBox>(options, "Ac&quire Phase", {120, 660, 2160, 300},
                                      "Phase acquisition on / off");

    QGroupBox* points = Frame(oscillator, "Number of test points", {120, 1800, 3000, 960});
    slideTestPoints = Slider(points, Qt::Horizontal, {120, 360, 2160, 360}, "Number of points to plot");
    // The value label stays empty until UpdatePointsLabel fills it.
    lblNumPoints = Caption(points, "", {2400, 420, 540, 240});

    QGroupBox* period = Frame(oscillator, "Test period (mS)", {120, 2880, 3000, 960});
    slidePeriod = Slider(period, Qt::Horizontal, {120, 360, 1920, 360},
                         "Delay in mS from frequency output to measurement");
    // The period range is fixed here, once. RefreshDialog only sets the value, unlike the points
    // slider, whose range it sets on each refresh.
    slidePeriod.peek()->setRange(0, 1000);
    slidePeriod.peek()->setSingleStep(1);
    slidePeriod.peek()->setPageStep(50);
    lblPeriod = Caption(period, "", {2100, 420, 870, 240});

    QGroupBox* idle = Frame(oscillator, "Idle Output Frequency", {3240, 1800, 3240, 2040});
    optOff = Make<QRadioButton>(idle, "O&ff", {120, 300, 2880, 300},
                                "There is no output from the oscillator when not testing");
    optTestStart = Make<QRadioButton>(idle, "Test &Start", {120, 660, 2880, 300},
                                      "The test start frequency is output when not testing");
    optUserDefined = Make<QRadioButton>(idle, "&User Defined in Hz", {120, 1020, 2880, 300},
                                        "The user defines the frequency output when not testing");
    txtParkFrequency = Box(idle, {360, 1440, 2160, 300}, "Enter the required idle output frequency here");
    Group(window, {optOff.peek(), optTestStart.peek(), optUserDefined.peek()});

    // ---- "&Engineering" ----
    auto* engineering = new QWidget;
    tabSettings.peek()->addTab(engineering, QStringLiteral("&Engineering"));
    QGroupBox* monitor = Frame(engineering, "Monitor", {120, 120, 4320, 2760});
    // The readings' room holds the longest, "1,000,000.00 Ohms", in any locale.
    pbTestLevel = Bar(monitor, 100, {120, 300, 2160, 240});
    pbTestLevel.peek()->setToolTip(QStringLiteral("Monitor level indicator"));
    lblRxLevel = Caption(monitor, "", {2340, 300, 1950, 240});
    pbTestPhase = Bar(monitor, 360, {120, 660, 2160, 240});
    lblRxPhase = Caption(monitor, "", {2340, 660, 1950, 240});
    chkMonitor = Make<QCheckBox>(monitor, "Monito&r on", {120, 1080, 1500, 300},
                                 "Generate a test signal and monitor the return level");
    optMonitorAmplitude = Make<QRadioButton>(monitor, "Ampl&itude", {1680, 1080, 1260, 300},
                                             "Monitor signal level at the Input connector");
    optMonitorImpedance = Make<QRadioButton>(monitor, "Impeda&nce", {2940, 1080, 1320, 300},
                                             "Monitor the impedance at the output connector");
    Group(window, {optMonitorAmplitude.peek(), optMonitorImpedance.peek()});
    Caption(monitor, "Frequency (Hz):", {120, 1500, 2400, 240});
    const char* const spotCaptions[] = {"F&1", "F&2"};
    for (int i = 0; i < 2; ++i) {
        // The rows sit 420 apart: F1 at 1800 and F2 at 2220. Index 0 is F1 and index 1 is F2 in
        // both arrays, which optMonFreq_Click and SpotFrequencyBox rely on.
        const double top = 1800 + i * 420;
        optMonFreq.setElement(i, Make<QRadioButton>(monitor, spotCaptions[i], {120, top, 660, 300}));
        txtSpotFrequency.setElement(i, Box(monitor, {840, top, 2040, 300},
                                           "Specifies the oscillator frequency in Hz when monitoring"));
    }
    Group(window, {optMonFreq[0], optMonFreq[1]});

    fraAttenuation = Frame(engineering, "Attenuation", {4560, 120, 1920, 2760});
    slideAttenuation = Slider(fraAttenuation.peek(), Qt::Vertical, {240, 300, 480, 2280},
                              "Control the level of output attenuation");
    // A range of 1 to 1 gives the slider a single position. RefreshDialog widens it to 1 to
    // steps+1 when an attenuator is fitted.
    slideAttenuation.peek()->setRange(1, 1);
    lblAttenuation = Caption(fraAttenuation.peek(), "", {780, 1320, 1080, 240});

    QGroupBox* calibration = Frame(engineering, "Calibration", {120, 3000, 4320, 1080});
    lblCalibration = Caption(calibration, "", {120, 420, 1500, 240});
    lblCalibration.peek()->setToolTip(QStringLiteral("Amplitude calibration status"));
    cmdAmpCal = Make<QPushButton>(calibration, "A&mplitude", {1680, 360, 1215, 375},
                                  "Perform amplitude calibration");
    cmdPhaseCal = Make<QPushButton>(calibration, "P&hase", {3000, 360, 1215, 375},
                                    "Perform phase calibration");

    QGroupBox* troubleShoot = Frame(engineering, "Trouble Shoot", {4560, 3000, 1920, 1080});
    cmdDiagnose = Make<QPushButton>(troubleShoot, "&Diagnose", {240, 360, 1440, 375},
                                    "Produce a graph for problem diagnosis");

    // ---- "&Test Schedule" ----
    auto* schedule = new QWidget;
    tabSettings.peek()->addTab(schedule, QStringLiteral("&Test Schedule"));
    QGroupBox* frequency = Frame(schedule, "Oscillator Frequency", {120, 120, 2040, 2280});
    optDefault = Make<QRadioButton>(frequency, "Default", {120, 300, 1560, 300});
    optVREFTrim = Make<QRadioButton>(frequency, "2KHz", {120, 660, 1560, 300});
    opt1Mhz = Make<QRadioButton>(frequency, "1MHz", {120, 1020, 1560, 300});
    opt3M2Hz = Make<QRadioButton>(frequency, "3.2MHz", {120, 1380, 1560, 300});
    opt4MHz = Make<QRadioButton>(frequency, "4MHz", {120, 1740, 1560, 300});
    Group(window, {optDefault.peek(), optVREFTrim.peek(), opt1Mhz.peek(), opt3M2Hz.peek(), opt4MHz.peek()});
    // Set before ConnectHandlers, so this first choice sends no oscillator command.
    optDefault.peek()->setChecked(true);

    QGroupBox* trim = Frame(schedule, "Phase Trim", {2280, 120, 1380, 2280});
    Caption(trim, "Vref", {120, 300, 600, 240});
    slideVREF = Slider(trim, Qt::Vertical, {120, 540, 480, 1320});
    lblVREF = Caption(trim, "", {45, 1920, 645, 240});
    Caption(trim, "Vdut", {720, 300, 570, 240});
    slideVDUT = Slider(trim, Qt::Vertical, {720, 540, 480, 1320});
    lblVDUT = Caption(trim, "", {690, 1920, 645, 240});
    // One filter, owned by the window, serves both trim sliders.
    auto* wheel = new WheelRefusal(window);
    for (QSlider* slider : {slideVREF.peek(), slideVDUT.peek()}) {
        // A range of 1 to 256 fits trims of 0 to 255 through TrimPosition, which adds one.
        slider->setRange(1, 256);
        slider->setSingleStep(1);
        slider->setPageStep(5);
        slider->installEventFilter(wheel);
    }

    QGroupBox* slope = Frame(schedule, "Slope Calibration", {3720, 120, 2760, 900});
    lblCalSlope = Caption(slope, "", {120, 420, 1530, 240});
    cmdZeroCal = Make<QPushButton>(slope, "Set Slope", {1680, 360, 1020, 375},
                                   "Calibrate the zero dB point and the slope");

    QGroupBox* serial = Frame(schedule, "Serial Number", {3720, 1140, 2760, 900});
    txtSerialNumber = Box(serial, {120, 390, 1620, 300});
    cmdSetSerial = Make<QPushButton>(serial, "Set", {1860, 360, 780, 375});

    QGroupBox* debug = Frame(schedule, "Debug", {120, 2520, 3480, 1560});
    chkLoopBack = Make<QCheckBox>(debug, "Loop Back", {120, 300, 3240, 300});
    chkApplyCal = Make<QCheckBox>(debug, "Apply Amp Calibration", {120, 660, 3240, 300});
    cmdDefault = Make<QPushButton>(debug, "Default Settings", {120, 1080, 1800, 375},
                                   "Set the parameters in EEROM to default values");

    QGroupBox* compensation = Frame(schedule, "Measured frequency at 1MHz", {3720, 2160, 2760, 900});
    txtFreqComp = Box(compensation, {120, 390, 1620, 300});
    cmdSetFreqComp = Make<QPushButton>(compensation, "Set", {1860, 360, 780, 375});

    // The selections and texts the window has before its first refresh.
    optTestStart.peek()->setChecked(true);
    // These texts and choices are what the window shows until its first refresh. The range boxes
    // keep "1000000000000" if that refresh has no serial number.
    optMonitorAmplitude.peek()->setChecked(true);
    optMonFreq[0]->setChecked(true);
    txtSpotFrequency[0]->setText(QStringLiteral("1000"));
    txtSpotFrequency[1]->setText(QStringLiteral("1000"));
    txtParkFrequency.peek()->setText(QStringLiteral("1000"));
    txtLowFreq.peek()->setText(QStringLiteral("1000000000000"));
    txtHighFreq.peek()->setText(QStringLiteral("1000000000000"));
    txtFreqComp.peek()->setText(QStringLiteral("0"));

    // Handlers are connected last, so nothing set above triggers any of them.
    ConnectHandlers();
}

void frmSettings::ConnectHandlers()
{
    using forms::onClick;
    onClick(static_cast<QAbstractButton*>(cmdOK.peek()), [this] { unload(); });
    onClick(static_cast<QAbstractButton*>(cmdSetFreq.peek()), [this] { cmdSetFreq_Click(); });
    // The tab handler receives the index of the tab being left.
    onClick(tabSettings.peek(), [this](int previous) { tabSettings_Click(previous); });

    // The indexes 0, 1 and 2 match the order of the sweeps array in RefreshDialog, so a stored
    // sweep mode and a click name the same button.
    onClick(optAB.peek(), [this] { optSweep_Click(0); });
    onClick(optBA.peek(), [this] { optSweep_Click(1); });
    onClick(optAlternate.peek(), [this] { optSweep_Click(2); });
    onClick(chkAcquirePhase.peek(), [this] { chkAcquirePhase_Click(); });
    onClick(chkAxisExtents.peek(), [this] { chkAxisExtents_Click(); });
    // These handlers also run for values set by a refresh or a record, and bfDialogReady then
    // keeps their commands from being sent.
    forms::onChange(slideTestPoints.peek(), [this] { slideTestPoints_Scroll(); });
    forms::onChange(slidePeriod.peek(), [this] { slidePeriod_Scroll(); });
    forms::onChange(slideAttenuation.peek(), [this] { slideAttenuation_Scroll(); });
    onClick(optOff.peek(), [this] { optOff_Click(); });
    onClick(optTestStart.peek(), [this] { optTestStart_Click(); });
    onClick(optUserDefined.peek(), [this] { optUserDefined_Click(); });

    onClick(chkMonitor.peek(), [this] { chkMonitor_Click(); });
    for (int i = 0; i < 2; ++i) {
        // Both the index and the box are captured by value, so each lambda reports its own row
        // rather than the loop's last one.
        onClick(optMonFreq[i], [this, i] { optMonFreq_Click(i); });
        QLineEdit* box = txtSpotFrequency[i];
        forms::onKeyPress(box, [this, box](int& key) { FrequencyBoxKeyPress(box, key); });
    }
    onClick(optMonitorAmplitude.peek(), [this] { optMonitorMode_Click(); });
    onClick(optMonitorImpedance.peek(), [this] { optMonitorMode_Click(); });
    // All six frequency boxes share FrequencyBoxKeyPress, which tells them apart by pointer, so
    // the boxes must be created before this point.
    for (QLineEdit* box : {txtLowFreq.peek(), txtHighFreq.peek(), txtParkFrequency.peek(), txtFreqComp.peek()})
        forms::onKeyPress(box, [this, box](int& key) { FrequencyBoxKeyPress(box, key); });

    onClick(static_cast<QAbstractButton*>(cmdAmpCal.peek()), [this] { cmdAmpCal_Click(); });
    onClick(static_cast<QAbstractButton*>(cmdPhaseCal.peek()), [this] { cmdPhaseCal_Click(); });
    onClick(static_cast<QAbstractButton*>(cmdDiagnose.peek()), [this] { cmdDiagnose_Click(); });
    onClick(static_cast<QAbstractButton*>(cmdZeroCal.peek()), [this] { cmdZeroCal_Click(); });
    onClick(static_cast<QAbstractButton*>(cmdSetSerial.peek()), [this] { cmdSetSerial_Click(); });
    onClick(static_cast<QAbstractButton*>(cmdDefault.peek()), [this] { cmdDefault_Click(); });
    onClick(static_cast<QAbstractButton*>(cmdSetFreqComp.peek()), [this] { cmdSetFreqComp_Click(); });
    onClick(chkApplyCal.peek(), [this] { chkApplyCal_Click(); });
    onClick(chkLoopBack.peek(), [this] { chkLoopBack_Click(); });
    // Each test-schedule option sends "y" first. Every option except Default then adds an ampspot
    // command in Hz, so 3.2MHz sends "ampspot 3200000".
    onClick(optDefault.peek(), [this] { optOscillator_Click("y\r"); });
    onClick(optVREFTrim.peek(), [this] { optOscillator_Click("y\rampspot 2000\r"); });
    onClick(opt1Mhz.peek(), [this] { optOscillator_Click("y\rampspot 1000000\r"); });
    onClick(opt3M2Hz.peek(), [this] { optOscillator_Click("y\rampspot 3200000\r"); });
    onClick(opt4MHz.peek(), [this] { optOscillator_Click("y\rampspot 4000000\r"); });
    forms::onChange(slideVREF.peek(), [this] { slideVREF_Scroll(); });
    forms::onChange(slideVDUT.peek(), [this] { slideVDUT_Scroll(); });
}
