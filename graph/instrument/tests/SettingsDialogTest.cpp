// The instrument settings window: its key filter, Apply and Enter in the
// frequency boxes, the limits of the monitor and idle frequencies, each test
// setting's command, the monitor and its bars, and that values the program
// sets send nothing back.
#include "InstrumentTestSupport.h"

#include "forms/testing/ModalScript.h"
#include "testing/WholeFileWrites.h"

#include <QLocale>

#include <cmath>
#include <limits>

namespace {

class SettingsDialog : public SettingsFixture {};

// One key-filter case: the key code typed and the code FilterFrequencyKey leaves in its place,
// where 0 means the key is swallowed.
struct KeyCase {
    int typed;
    int passed;
};

TEST_F(SettingsDialog, FrequencyBoxesTakeDigitsAndEngineeringLetters)
{
    // Digits, the point, backspace (8) and the letters k K M G g T t C c pass as typed; only 'm'
    // is changed, to 'M'; the minus sign, u n p a x, space and comma become 0.
    const KeyCase cases[] = {{'4', '4'}, {'.', '.'}, {8, 8},     {'k', 'k'}, {'K', 'K'}, {'M', 'M'}, {'m', 'M'},
                             {'G', 'G'}, {'g', 'g'}, {'T', 'T'}, {'t', 't'}, {'C', 'C'}, {'c', 'c'}, {'-', 0},
                             {'u', 0},   {'n', 0},   {'p', 0},   {'a', 0},   {'x', 0},   {' ', 0},   {',', 0}};
    for (const KeyCase& c : cases) {
        int key = c.typed;
        // The filter changes the key in place, so the copy taken above is passed rather than the
        // table entry.
        frmSettings::FilterFrequencyKey(key);
        EXPECT_EQ(key, c.passed) << char(c.typed);
    }
    frmSettings& settings = ShowSettings();
    // Every frequency box in the window uses the same filter; txtSpotFrequency is an array of raw
    // pointers, the others are held by smart pointers and need get().
    for (QLineEdit* box : {settings.txtLowFreq.get(), settings.txtHighFreq.get(), settings.txtParkFrequency.get(),
                           settings.txtSpotFrequency[1], settings.txtFreqComp.get()}) {
        box->setEnabled(true);
        box->clear();
        // Typed through the filter, "1m-u5 x" loses the minus sign, the u, the space and the x and
        // has its m raised, leaving "1M5".
        TypeInto(box, QStringLiteral("1m-u5 x"));
        EXPECT_EQ(box->text(), "1M5");
    }
}

TEST_F(SettingsDialog, FrequencyATypedWithALetterAndEnterIsApplied)
{
    frmSettings& settings = ShowSettings();
    settings.txtLowFreq->clear();
    TypeInto(settings.txtLowFreq.get(), QStringLiteral("4k7"));
    PressEnter(settings.txtLowFreq.get());
    // Enter in Frequency A applies all three frequencies at once, with "4k7" sent as 4700, and the
    // test settings are saved with them.
    EXPECT_EQ(Sent(), (std::vector<std::string>{"startfreq  4700\r", "endfreq  1000000\r", "spotfreq  400000\r"}));
    EXPECT_EQ(settings.window()->focusWidget(), settings.txtHighFreq.get());
    EXPECT_EQ(AppSettings().get("Device", "txtStartFrequency", ""), "4700");
    EXPECT_EQ(AppSettings().get("Device", "txtEndFrequency", ""), "1000000");
    EXPECT_EQ(AppSettings().get("Device", "MonF1", ""), "400000");
    EXPECT_EQ(AppSettings().get("Device", "iNumPoints", ""), "100") << "the test settings were saved";

    // Enter moves focus from A to B and from B back to A.
    PressEnter(settings.txtHighFreq.get());
    EXPECT_EQ(settings.window()->focusWidget(), settings.txtLowFreq.get());
}

// Each save of the test settings is one write of the settings file, with what
// the saving window keeps of its own; a save that changes nothing writes nothing.
// (A write replaces the file and syncs it and its folder: on a laptop disk that
// takes milliseconds, on the user-interface thread at the start of a test.)
TEST_F(SettingsDialog, EachSaveOfTheTestSettingsIsOneWrite)
{
    // A document must exist for Test > Start and Test > Repeat to run.
    NewDocument(TestType::Impedance)->gbfSendZoom = false;
    struct Case {
        const char* what;
        std::function<void()> save;
        int writes;
    };
    // The cases run in order on shared state, so the second Start writes nothing only because the
    // first has already saved 250 points.
    const Case cases[] = {
        {"Test > Start",
         [&] {
             state().iNumPoints = 250;
             main->mnuTestStart_Click();
         },
         1},
        {"Test > Start with nothing changed", [&] { main->mnuTestStart_Click(); }, 0},
        {"Test > Repeat", [&] { main->mnuTestRepeat_Click(); }, 1},
        {"Apply in the settings window",
         [&] {
             frmSettings& settings = ShowSettings();
             settings.txtLowFreq->setText(QStringLiteral("4700"));
             settings.cmdSetFreq_Click();
         },
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // WholeFileWrites counts the whole-file writes made while it lives, so each case is
        // counted on its own.
        testing_support::WholeFileWrites writes;
        c.save();
        EXPECT_EQ(writes.made(), c.writes);
    }
    // After every case the store holds each save's result: 250 from the first Start, bfRepeat True
    // from Repeat and 4700 from Apply.
    const r41::SettingsStore settings = AppSettings();
    EXPECT_EQ(settings.get("Device", "iNumPoints", ""), "250");
    EXPECT_EQ(settings.get("Device", "bfRepeat", ""), "True");
    EXPECT_EQ(settings.get("Device", "txtStartFrequency", ""), "4700");
    EXPECT_TRUE(settings.contains("Device", "MonF1"));
}

// The caption is the box's label, which the warning shown for a bad value must contain so the user
// can tell which box is wrong.
struct BadBoxCase {
    const char* caption;
    std::function<QLineEdit*(frmSettings&)> box;
};

TEST_F(SettingsDialog, ApplySendsNothingWhenABoxHoldsNoFrequency)
{
    const BadBoxCase cases[] = {
        {"Frequency A (Hz)", [](frmSettings& f) { return f.txtLowFreq.get(); }},
        {"Frequency B (Hz)", [](frmSettings& f) { return f.txtHighFreq.get(); }},
        {"User Defined in Hz", [](frmSettings& f) { return f.txtParkFrequency.get(); }},
        {"Frequency (Hz)", [](frmSettings& f) { return f.txtSpotFrequency[0]; }},
    };
    for (const BadBoxCase& c : cases) {
        frmSettings& settings = ShowSettings();
        // User Defined is chosen so that the idle box is among those Apply reads.
        settings.optUserDefined->setChecked(true);
        instrument->writes.clear();
        // A large negative number counts as no frequency, and Apply must stop at the first box
        // that holds one.
        c.box(settings)->setText(QStringLiteral("-99999999999"));
        // The script answers the expected message box with button 1 and records what it showed;
        // the size check proves exactly one box appears.
        forms::testing::ModalScript script;
        script.button(1);
        settings.cmdSetFreq->click();
        ASSERT_EQ(script.seen().size(), 1u) << c.caption;
        EXPECT_TRUE(script.seen()[0].text.contains(c.caption)) << script.seen()[0].text.toStdString();
        EXPECT_TRUE(Sent().empty()) << c.caption;
        // A refused Apply saves nothing as well as sending nothing.
        EXPECT_FALSE(AppSettings().contains("Device", "txtStartFrequency")) << c.caption;
        // Each case unloads the window so that the next ShowSettings starts from a fresh one.
        settings.unload();
    }
}

struct LimitCase {
    bool idle;
    const char* typed;
    const char* shown;
    const char* sent;
};

TEST_F(SettingsDialog, MonitorAndIdleFrequenciesAreHeldToTheInstrumentsRange)
{
    // The instrument's range is 10 Hz to 50 MHz; every monitor or idle frequency typed must be
    // held inside it.
    state().dblMinFrequency = 10;
    state().dblMaxFrequency = 50000000;
    // A value above the range is pulled down to 50000000 and one below it up to 10, while 1k5 and
    // 2M2 pass as 1500 and 2200000; the box is rewritten with a leading space.
    const LimitCase cases[] = {
        {false, "60M", " 50000000", "spotfreq  50000000\r"}, {false, "5", " 10", "spotfreq  10\r"},
        {false, "1k5", " 1500", "spotfreq  1500\r"},         {true, "100M", " 50000000", "idlefreq  50000000\r"},
        {true, "2", " 10", "idlefreq  10\r"},                {true, "2M2", " 2200000", "idlefreq  2200000\r"},
    };
    frmSettings& settings = ShowSettings();
    settings.optUserDefined->setChecked(true);
    for (const LimitCase& c : cases) {
        QLineEdit* box = c.idle ? settings.txtParkFrequency.get() : settings.txtSpotFrequency[0];
        instrument->writes.clear();
        box->clear();
        TypeInto(box, QString::fromLatin1(c.typed));
        PressEnter(box);
        EXPECT_EQ(box->text(), c.shown) << c.typed;
        EXPECT_EQ(Sent(), std::vector<std::string>{c.sent}) << c.typed;
    }
    // The state keeps the last accepted value of each box, 2200000 for idle and 1500 for the
    // monitor.
    EXPECT_EQ(state().dblIdleFrequency, 2200000);
    EXPECT_EQ(state().dblSpotFrequency, 1500);
}

struct ControlCase {
    const char* name;
    std::function<void(frmSettings&)> act;
    std::vector<std::string> sent;
};

TEST_F(SettingsDialog, EachTestSettingGoesToTheInstrumentAtOnce)
{
    // Each control sends its command the moment it changes, with no Apply; attenuation slider 4
    // sends code 3, one below the slider, as code 6 shows slider 7 in the refresh test.
    const ControlCase cases[] = {
        {"A to B", [](frmSettings& f) { f.optAB->click(); }, {"sweepmode 0\r"}},
        {"B to A", [](frmSettings& f) { f.optBA->click(); }, {"sweepmode 1\r"}},
        {"phase off", [](frmSettings& f) { f.chkAcquirePhase->click(); }, {"phase 0\r"}},
        {"points", [](frmSettings& f) { f.slideTestPoints->setValue(250); }, {"points  250\r"}},
        {"period", [](frmSettings& f) { f.slidePeriod->setValue(50); }, {"period  50\r"}},
        {"attenuation", [](frmSettings& f) { f.slideAttenuation->setValue(4); }, {"atten  3\r"}},
        {"idle off", [](frmSettings& f) { f.optOff->click(); }, {"idlefreq 0\r"}},
        {"idle user", [](frmSettings& f) { f.optUserDefined->click(); }, {"idlefreq 1000\r"}},
    };
    // The cases share the instrument state, so the checks after the loop see the last value each
    // case set: B to A wins over A to B, giving sweep mode 1.
    for (const ControlCase& c : cases) {
        frmSettings& settings = ShowSettings();
        c.act(settings);
        EXPECT_EQ(Sent(), c.sent) << c.name;
        settings.unload();
    }
    EXPECT_EQ(state().iSweepMode, 1);
    EXPECT_FALSE(state().bfPhaseOn);
    EXPECT_EQ(state().iNumPoints, 250);
    EXPECT_EQ(state().iTestPeriod, 50);
    EXPECT_EQ(state().dblIdleFrequency, 0) << "the user-defined box is not taken until it is confirmed";
    frmSettings& settings = ShowSettings();
    settings.slideAttenuation->setValue(4);
    // At slider position 4 the attenuation label reads -7.5 dB.
    EXPECT_EQ(settings.lblAttenuation->text(), "-7.5 dB");
}

TEST_F(SettingsDialog, TheMonitorIsRefusedDuringATestAndStoppedOnUnload)
{
    frmSettings& settings = ShowSettings();
    // While a test runs, the monitor box is cleared again at once and nothing is sent to the
    // instrument.
    MainModule::gbfTesting = true;
    settings.chkMonitor->click();
    EXPECT_FALSE(settings.chkMonitor->isChecked());
    EXPECT_TRUE(Sent().empty());
    MainModule::gbfTesting = false;

    settings.chkMonitor->click();
    ASSERT_TRUE(settings.chkMonitor->isChecked());
    // While the monitor runs, the choice between amplitude and impedance is locked.
    EXPECT_FALSE(settings.optMonitorAmplitude->isEnabled());
    // Starting the monitor sends "y\r" followed by the spot command at the monitor frequency,
    // 400000 here.
    EXPECT_EQ(Sent().back(), "y\rampspot  400000\r");
    settings.tabSettings->setCurrentIndex(frmSettings::TabEngineering);
    settings.tabSettings->setCurrentIndex(frmSettings::TabOscillator);
    EXPECT_FALSE(settings.chkMonitor->isChecked()) << "leaving the Engineering tab stops the monitor";
    // Stopping the monitor sends "y\r" alone and unlocks the choice again.
    EXPECT_EQ(Sent().back(), "y\r");
    EXPECT_TRUE(settings.optMonitorAmplitude->isEnabled());

    // On an instrument without amplitude tests, starting the monitor switches it to impedance and
    // sends impspot instead of ampspot.
    state().bfAmplitudeTestsAvailable = false;
    settings.chkMonitor->click();
    EXPECT_TRUE(settings.optMonitorImpedance->isChecked()) << "an impedance-only instrument";
    EXPECT_EQ(Sent().back(), "y\rimpspot  400000\r");
    instrument->writes.clear();
    settings.unload();
    // Unloading sends "x\r" and saves the monitor choice, False here because impedance was chosen.
    EXPECT_EQ(Sent().back(), "x\r");
    EXPECT_EQ(AppSettings().get("Device", "optMonitorAmplitude", ""), "False");
}

TEST_F(SettingsDialog, RefreshAndStateRecordsSendNothingBack)
{
    AppSettings().set("privilege", "TestSchedule", "1");
    InstrumentState& s = state();
    s.iSweepMode = 0;
    s.bfPhaseOn = false;
    s.bfGraphExtents = true;
    s.dblIdleFrequency = 5000;
    s.iNumPoints = 300;
    s.iTestPeriod = 20;
    s.iAttenuationCode = 6;
    s.bfCalibrationApplied = true;
    s.bfLoopBack = true;
    s.iVrefTrim = 40;
    // With bfGraphExtents set and a document sending its zoom, the sweep takes the graph's
    // extents, so the Frequency A box is disabled.
    NewDocument(TestType::Impedance)->gbfSendZoom = true;
    instrument->writes.clear();
    // The form is looked up before the menu click that shows it; RefreshDialog is then called
    // again by hand.
    frmSettings& settings = forms::the<frmSettings>();
    main->mnuTestSettings_Click();
    settings.RefreshDialog();
    EXPECT_TRUE(Sent().empty());
    EXPECT_TRUE(settings.optAB->isChecked());
    EXPECT_EQ(settings.slideTestPoints->value(), 300);
    // Codes and trims show one above their value: attenuation code 6 is slider 7 and trim 40 is
    // slider 41.
    EXPECT_EQ(settings.slideAttenuation->value(), 7);
    EXPECT_TRUE(settings.optUserDefined->isChecked());
    EXPECT_EQ(settings.txtParkFrequency->text(), " 5000");
    EXPECT_FALSE(settings.txtLowFreq->isEnabled()) << "the graph's extents are used";
    EXPECT_EQ(settings.slideVREF->value(), 41);
    // Showing the idle frequency in the box does not change the stored value.
    EXPECT_EQ(s.dblIdleFrequency, 5000);

    // Records that arrive while the window is open update it directly: C carries trims 131 and 9,
    // R has calibration applied off and calibrated on, J turns loop-back off, B carries the slope,
    // V the serial and t the frequency compensation.
    Receive(Record('C', 1, 0, 0, 0, 131, 9) + Record('R', 0, 0, 0, 1) + Record('J', 0) + Record('B', 0, 0, 0, 0, 0.9968) +
            TextRecord('V', 0, "R41-00009") + Record('t', 0, 12) + Record('s', 0, 0, 2000, 3000));
    EXPECT_TRUE(Sent().empty());
    EXPECT_EQ(settings.slideVREF->value(), 132);
    EXPECT_EQ(settings.lblVREF->text(), " 131");
    // The second trim in the C record, 9, shows as 10 on the VDUT slider, one above as with VREF.
    EXPECT_EQ(settings.slideVDUT->value(), 10);
    EXPECT_FALSE(settings.chkApplyCal->isChecked());
    EXPECT_FALSE(settings.chkLoopBack->isChecked());
    EXPECT_EQ(settings.lblCalibration->text(), "Calibrated");
    // The slope 0.9968 is shown without its leading zero.
    EXPECT_EQ(settings.lblCalSlope->text(), " .9968");
    EXPECT_EQ(settings.txtSerialNumber->text(), "R41-00009");
    EXPECT_EQ(settings.txtFreqComp->text(), " 12");

    settings.chkApplyCal->click();
    // Only a click made by the user sends a command; the same box set from a record sent nothing.
    EXPECT_EQ(Sent(), std::vector<std::string>{"calon 1\r"}) << "the user's own click is sent";
}

// One monitor reading with the bar values and label texts it should produce; a null text means the
// label is not checked for that case.
struct LevelCase {
    bool amplitude;
    double level, phase;
    bool showPhase;
    int levelBar, phaseBar;
    const char* levelText;
    const char* phaseText;
};

// One locale taken as the user's while the object lives.
class UsersLocale {
public:
    // previous_ is constructed from the default locale before this body runs, so it holds the
    // locale in force before setDefault replaces it.
    explicit UsersLocale(const QLocale& locale) { QLocale::setDefault(locale); }
    // Restoring the earlier default keeps later tests from running under this locale.
    ~UsersLocale() { QLocale::setDefault(previous_); }
    UsersLocale(const UsersLocale&) = delete;
    UsersLocale& operator=(const UsersLocale&) = delete;

private:
    QLocale previous_;
};

TEST_F(SettingsDialog, MonitorReadingsAreHeldToTheBars)
{
    // The labels below are a US English user's; MonitorLocaleTest follows the
    // locale of the environment.
    const UsersLocale usEnglish(QLocale(QLocale::English, QLocale::UnitedStates));
    // NaN and infinity must pin the bars rather than break them.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // In amplitude mode -20 dB gives bar 70 and 45 degrees gives 225, with readings beyond the bar
    // held at 0 or 100 and 0 or 360; in impedance mode -30 degrees gives 120; a false showPhase
    // leaves the phase bar and label as the case before left them.
    const LevelCase cases[] = {
        {true, -20, 45, true, 70, 225, "-20.00 dB", "45.00 Deg"},
        {true, -200, 400, true, 0, 360, "-200.00 dB", "400.00 Deg"},
        {true, 25, -250, true, 100, 0, "25.00 dB", "-250.00 Deg"},
        {true, nan, nan, false, 0, 0, nullptr, nullptr},
        {false, 1000, -30, true, 62, 120, "1,000.00 Ohms", "-30.00 Deg"},
        {false, 0, 0, true, 0, 180, "0.00 Ohms", "0.00 Deg"},
        {false, -5, 0, true, 0, 180, "-5.00 Ohms", "0.00 Deg"},
        {false, inf, 200, true, 100, 360, nullptr, "200.00 Deg"},
        {false, 1e-9, 0, false, 0, 360, nullptr, "200.00 Deg"},
    };
    frmSettings& settings = ShowSettings();
    // The monitor must be on, because with it off SetInputLevel clears the level instead, as
    // checked after the loop.
    settings.chkMonitor->setChecked(true);
    for (const LevelCase& c : cases) {
        (c.amplitude ? settings.optMonitorAmplitude : settings.optMonitorImpedance)->setChecked(true);
        settings.SetInputLevel(c.level, c.phase, c.showPhase);
        EXPECT_EQ(settings.pbTestLevel->value(), c.levelBar) << c.level;
        EXPECT_EQ(settings.pbTestPhase->value(), c.phaseBar) << c.phase;
        if (c.levelText) {
            EXPECT_EQ(settings.lblRxLevel->text(), c.levelText);
        }
        if (c.phaseText) {
            EXPECT_EQ(settings.lblRxPhase->text(), c.phaseText);
        }
    }
    // With the monitor off, a reading empties the level bar and its label.
    settings.chkMonitor->setChecked(false);
    settings.SetInputLevel(-20, 45, true);
    EXPECT_EQ(settings.pbTestLevel->value(), 0);
    EXPECT_TRUE(settings.lblRxLevel->text().isEmpty());
}

TEST_F(SettingsDialog, TheTestScheduleTabFollowsTheOption)
{
    // Three shows in a row check that the tab appears with "1" and is hidden again with "0", so
    // each showing reads the option afresh.
    for (const char* option : {"0", "1", "0"}) {
        AppSettings().set("privilege", "TestSchedule", option);
        frmSettings& settings = ShowSettings();
        EXPECT_EQ(settings.tabSettings->isTabVisible(frmSettings::TabTestSchedule), option[0] == '1');
    }
}

TEST_F(SettingsDialog, FunctionKeysRunTheMainWindowsCommands)
{
    NewDocument(TestType::Impedance)->gbfSendZoom = false;
    frmSettings& settings = ShowSettings();
    forms::sendKey(settings.txtLowFreq.get(), Qt::Key_F5);
    ASSERT_FALSE(Sent().empty());
    // F5 in the settings window starts an impedance test, sent after "y\r".
    EXPECT_EQ(Sent().back(), "y\rimptest\r");
    instrument->writes.clear();
    forms::sendKey(settings.txtLowFreq.get(), Qt::Key_F6);
    // F6 sends "y\r" alone, and Escape then unloads the window.
    EXPECT_EQ(Sent(), std::vector<std::string>{"y\r"});
    forms::sendKey(settings.txtLowFreq.get(), Qt::Key_Escape);
    EXPECT_FALSE(settings.isLoaded());

    // Ctrl+F5 re-runs the last script: no sweep, and the settings window goes.
    ShowSettings();
    forms::sendKey(settings.txtLowFreq.get(), Qt::Key_F5, Qt::ControlModifier);
    EXPECT_EQ(Sent(), std::vector<std::string>{"y\rrun\r"});
    EXPECT_FALSE(settings.isLoaded());
}

TEST_F(SettingsDialog, HelpPreferencesAndAddTextKeysOpenTheirWindows)
{
    // F1 opens the stored manual through the shell service, so exactly one request naming it is
    // expected.
    const QString manual = StoredManual();
    NewDocument(TestType::Impedance)->gbfSendZoom = false;
    frmSettings& settings = ShowSettings();

    forms::sendKey(settings.txtLowFreq.get(), Qt::Key_F1);
    ASSERT_EQ(services.shell.size(), 1u);
    EXPECT_EQ(services.shell[0].target, manual);

    forms::testing::ModalScript script;
    std::vector<QString> shown;
    // Each modal window is recorded by name and then asked to close, so the key handler can return
    // and the next key is sent.
    const auto close = [&](const forms::ModalRequest& request) {
        shown.push_back(request.form->name());
        request.form->closeRequested();
    };
    // Two handlers are queued, one for each window, answered in the order F2 and F4 open them.
    script.operate(close).operate(close);
    forms::sendKey(settings.txtLowFreq.get(), Qt::Key_F2);
    forms::sendKey(settings.txtLowFreq.get(), Qt::Key_F4);
    EXPECT_EQ(shown, (std::vector<QString>{"frmPreferences", "frmAddText"}));
    EXPECT_TRUE(Sent().empty());
}

TEST_F(SettingsDialog, StartComparesFrequencyABeforeMakingItWhole)
{
    // The instrument already holds 1000.5, which is not a whole number.
    state().dblStartFrequency = 1000.5;
    frmSettings& settings = ShowSettings();
    NewDocument(TestType::Impedance)->gbfSendZoom = false;
    settings.txtLowFreq->setText(QStringLiteral("1000.5"));
    instrument->writes.clear();
    main->mnuTestStart_Click();
    // Frequency A equal to the instrument's 1000.5 sends no startfreq, because the comparison is
    // made before the value is rounded.
    for (const std::string& line : Sent())
        EXPECT_NE(line.rfind("startfreq", 0), 0u) << line;

    settings.txtLowFreq->setText(QStringLiteral("1000.4"));
    instrument->writes.clear();
    main->mnuTestStart_Click();
    // A box holding 1000.4 differs, so it is sent, rounded to 1000.
    EXPECT_EQ(Sent().front(), "startfreq  1000\r");
}

}  // namespace
