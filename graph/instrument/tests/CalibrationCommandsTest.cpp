// The calibration, diagnosis and engineering commands of the settings window:
// the exact bytes of each, the question before a calibration, and the
// document each sweep goes into.
#include "InstrumentTestSupport.h"

#include "forms/testing/ModalScript.h"

#include <QRegularExpression>
#include <QWheelEvent>

namespace {

// Settings-window fixture; tests here call the window's buttons directly and read back the lines
// written to the instrument and the documents opened.
class CalibrationCommands : public SettingsFixture {
protected:
    // Compared before and after a command to tell whether it opened a new document.
    int DocumentCount() const { return static_cast<int>(MainModule::gcolDocuments->Count()); }
};

// One row of the byte table: a name for failure messages, the privilege TestSchedule value set
// before the window opens, the action on the window, and the exact lines it must write.
struct CommandCase {
    const char* name;
    const char* testSchedule;
    std::function<void(frmSettings&)> act;
    std::vector<std::string> sent;
};

TEST_F(CalibrationCommands, EachEngineeringControlSendsItsExactBytes)
{
    // Options such as 2 kHz or 1 MHz write "y\r" and then their ampspot line, while Default writes
    // only "y\r". With TestSchedule "0" the loop-back box writes "loopback 0" even when clicked
    // on. The trim sliders send, and store, one below the slider's value: 129 gives 128, and 256
    // gives 255.
    const CommandCase cases[] = {
        {"set slope", "1", [](frmSettings& f) { f.cmdZeroCal->click(); }, {"zerocal\r"}},
        {"serial", "1",
         [](frmSettings& f) {
             // The CR and tab typed into the serial number do not reach the instrument:
             // "R41-\r7\tB" is written as "R41-7B".
             f.txtSerialNumber->setText(QStringLiteral("R41-\r7\tB"));
             f.cmdSetSerial->click();
         },
         {"setserial R41-7B\r"}},
        {"defaults", "1", [](frmSettings& f) { f.cmdDefault->click(); }, {"default\rsave\r"}},
        {"calibration on", "1", [](frmSettings& f) { f.chkApplyCal->click(); }, {"calon 1\r"}},
        {"loop back", "1", [](frmSettings& f) { f.chkLoopBack->click(); }, {"loopback 1\r"}},
        {"loop back without the option", "0", [](frmSettings& f) { f.chkLoopBack->click(); }, {"loopback 0\r"}},
        {"frequency compensation", "1",
         [](frmSettings& f) {
             // "999k9" is read as 999.9 with k as the decimal point, giving 999900.
             f.txtFreqComp->setText(QStringLiteral("999k9"));
             f.cmdSetFreqComp->click();
         },
         {"setfreqcomp  999900\r"}},
        {"2 kHz", "1", [](frmSettings& f) { f.optVREFTrim->click(); }, {"y\rampspot 2000\r"}},
        {"1 MHz", "1", [](frmSettings& f) { f.opt1Mhz->click(); }, {"y\rampspot 1000000\r"}},
        {"3.2 MHz", "1", [](frmSettings& f) { f.opt3M2Hz->click(); }, {"y\rampspot 3200000\r"}},
        {"4 MHz and back", "1",
         [](frmSettings& f) {
             f.opt4MHz->click();
             f.optDefault->click();
         },
         {"y\rampspot 4000000\r", "y\r"}},
        {"VREF", "1", [](frmSettings& f) { f.slideVREF->setValue(129); }, {"setvref  128 0\r"}},
        {"VDUT", "1", [](frmSettings& f) { f.slideVDUT->setValue(256); }, {"setvdut  255 0\r"}},
    };
    // The privilege is set before each window opens, and the window is unloaded afterwards, so
    // each case starts on a fresh window.
    for (const CommandCase& c : cases) {
        AppSettings().set("privilege", "TestSchedule", c.testSchedule);
        frmSettings& settings = ShowSettings();
        c.act(settings);
        EXPECT_EQ(Sent(), c.sent) << c.name;
        settings.unload();
    }
    // After the loop the state keeps the trims from the last two cases.
    EXPECT_EQ(state().iVrefTrim, 128);
    EXPECT_EQ(state().iVdutTrim, 255);
}

TEST_F(CalibrationCommands, TrimSlidersIgnoreTheMouseWheel)
{
    frmSettings& settings = ShowSettings();
    settings.slideVREF->setValue(100);
    // Drops the write caused by setValue(100), so any write that remains could only come from the
    // wheel.
    instrument->writes.clear();
    QWheelEvent wheel(QPointF(5, 5), QPointF(5, 5), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(settings.slideVREF.get(), &wheel);
    EXPECT_EQ(settings.slideVREF->value(), 100);
    EXPECT_TRUE(Sent().empty());
}

// answer is the button pressed on the "already calibrated" question; runs says whether the
// calibration must then be written and given its document.
struct AmpCalCase {
    bool calibrated;
    int answer;   // 0: no question expected
    bool runs;
};

TEST_F(CalibrationCommands, AmplitudeCalibrationAsksFirstOnACalibratedInstrument)
{
    // A known range, so the calibration document's start and end frequencies can be checked
    // against it below.
    state().dblMinFrequency = 20;
    state().dblMaxFrequency = 40000000;
    // An uncalibrated instrument runs without a question, button 2 declines on a calibrated one,
    // and button 1 goes ahead.
    const AmpCalCase cases[] = {{false, 0, true}, {true, 2, false}, {true, 1, true}};
    for (const AmpCalCase& c : cases) {
        state().bfCalibrated = c.calibrated;
        frmSettings& settings = ShowSettings();
        const int documents = DocumentCount();
        forms::testing::ModalScript script;
        if (c.answer)
            script.button(c.answer);
        settings.cmdAmpCal->click();
        if (c.answer) {
            ASSERT_EQ(script.seen().size(), 1u);
            EXPECT_EQ(script.seen()[0].title, "Information");
            EXPECT_TRUE(script.seen()[0].text.startsWith("The device is already calibrated."));
        }
        // A declined calibration writes nothing and opens no document.
        if (!c.runs) {
            EXPECT_TRUE(Sent().empty());
            EXPECT_EQ(DocumentCount(), documents);
            continue;
        }
        const std::vector<std::string> sent = Sent();
        ASSERT_EQ(sent.size(), 2u);
        EXPECT_EQ(sent[0], "y\r");
        // The calibrate line carries "CAL-" followed by exactly fourteen digits.
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^calibrate CAL-\\d{14}\\r$"))
                        .match(QString::fromStdString(sent[1]))
                        .hasMatch())
            << sent[1];
        frmDocument* document = main->ActiveDocument();
        ASSERT_EQ(DocumentCount(), documents + 1);
        EXPECT_EQ(document->pgiTestType, TestType::Amplitude);
        EXPECT_EQ(document->graphGetPhaseView(), 0);
        EXPECT_FALSE(document->sgGraph->ShowLegend());
        EXPECT_EQ(state().dblStartFrequency, 20);
        EXPECT_EQ(state().dblEndFrequency, 40000000);
        EXPECT_EQ(settings.lblCalibration->text(), "Uncalibrated");
        settings.unload();
    }
}

// With the monitor on, calibration first unticks it, which costs one extra "y\r" ahead of the
// calibration's own two writes.
TEST_F(CalibrationCommands, CalibrationStopsTheMonitorFirst)
{
    frmSettings& settings = ShowSettings();
    settings.chkMonitor->click();
    instrument->writes.clear();
    settings.cmdAmpCal->click();
    EXPECT_FALSE(settings.chkMonitor->isChecked());
    ASSERT_EQ(Sent().size(), 3u);
    EXPECT_EQ(Sent()[0], "y\r") << "the monitor stops";
    EXPECT_EQ(Sent()[1], "y\r");
}

// The phase calibration opens a document whose x axis runs over the trim range 0 to 255, not over
// frequency.
TEST_F(CalibrationCommands, PhaseCalibrationSweepsTheTrimIntoANewDocument)
{
    frmSettings& settings = ShowSettings();
    settings.cmdPhaseCal->click();
    EXPECT_EQ(Sent(), std::vector<std::string>{"y\rphasecal \r"});
    frmDocument* document = main->ActiveDocument();
    ASSERT_NE(document, nullptr);
    EXPECT_EQ(document->sgGraph->XAxisLabel(), "Phase trim");
    EXPECT_EQ(document->sgGraph->ManualMinX(), 0);
    EXPECT_EQ(document->sgGraph->ManualMaxX(), 255);
    EXPECT_TRUE(document->graphGetFrequncyView());
    EXPECT_EQ(document->graphGetPhaseView(), 1);

    // With the 1 MHz oscillator chosen, the oscillator first goes back to Default (its own "y\r"),
    // and then the phase calibration writes its command.
    settings.opt1Mhz->click();
    instrument->writes.clear();
    settings.cmdPhaseCal->click();
    EXPECT_EQ(Sent(), (std::vector<std::string>{"y\r", "y\rphasecal \r"})) << "the oscillator goes back to Default";
    EXPECT_TRUE(settings.optDefault->isChecked());
}

TEST_F(CalibrationCommands, DiagnoseHidesAllButTwoPensAndMarksItsDocument)
{
    frmSettings& settings = ShowSettings();
    // The diagnose line writes "period 0", but the stored test period of 30 must be left
    // unchanged.
    state().iTestPeriod = 30;
    settings.cmdDiagnose->click();
    EXPECT_EQ(Sent(), std::vector<std::string>{"y\rperiod 0\rdiagnose\r"});
    frmDocument* document = main->ActiveDocument();
    ASSERT_NE(document, nullptr);
    chart::SciGraph& chart = *document->sgGraph;
    EXPECT_EQ(chart.XAxisLabel(), "Frequency - Hz (Diagnose)");
    const QString stamp = chart.TXAxisLabel();
    ASSERT_TRUE(stamp.contains(QLatin1String(" | ")));
    // The subtitle is the TX axis stamp with " | " replaced by two spaces.
    EXPECT_EQ(chart.SubTitle(), QString(stamp).replace(QLatin1String(" | "), QLatin1String("  ")));
    // Pens 0 and 1 report display 0, and pens 2 to 9 report display 1.
    for (std::int16_t pen = 0; pen < 10; ++pen)
        EXPECT_EQ(document->GetPenDisplay(pen), pen < 2 ? 0 : 1) << pen;
    EXPECT_EQ(state().lTestPointIndex, 1006);
    EXPECT_EQ(state().iTestPeriod, 30);

    // Test > Start refuses a diagnose document.
    instrument->writes.clear();
    // Button 1 dismisses the refusal "Graph not suitable for data!".
    forms::testing::ModalScript script;
    script.button(1);
    main->mnuTestStart_Click();
    EXPECT_EQ(script.seen().at(0).text, "Graph not suitable for data!");
}

TEST_F(CalibrationCommands, DuringASweepDiagnoseOnlyUnticksTheMonitor)
{
    frmSettings& settings = ShowSettings();
    settings.chkMonitor->click();
    // With a sweep marked as running, diagnose and the phase calibration only untick the monitor:
    // they write nothing and open no document.
    MainModule::gbfTesting = true;
    instrument->writes.clear();
    const int documents = DocumentCount();
    settings.cmdDiagnose->click();
    settings.cmdPhaseCal->click();
    EXPECT_FALSE(settings.chkMonitor->isChecked());
    EXPECT_TRUE(Sent().empty());
    EXPECT_EQ(DocumentCount(), documents);
}

TEST_F(CalibrationCommands, WithTheLinkClosedNothingIsWritten)
{
    frmSettings& settings = ShowSettings();
    // With the link closed, neither calibration opens a document, diagnose still opens one, and
    // none of the four commands writes.
    instrument->open = false;
    const int documents = DocumentCount();
    settings.cmdAmpCal->click();
    settings.cmdPhaseCal->click();
    EXPECT_EQ(DocumentCount(), documents) << "the calibrations need the link";
    settings.cmdDiagnose->click();
    settings.cmdZeroCal->click();
    EXPECT_EQ(DocumentCount(), documents + 1) << "diagnose still makes its document";
    EXPECT_TRUE(instrument->writes.empty());
}

}  // namespace
