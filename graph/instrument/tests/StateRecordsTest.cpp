// The instrument state records, the test-settings store and the exchange of
// settings on connection.
#include "InstrumentTestSupport.h"

#include "forms/testing/ModalScript.h"

namespace {

using DeviceModule::state;

class StateRecords : public InstrumentFixture {};

struct VersionCase {
    double major, minor;
    double version;
};

// The minor number is placed as two decimal digits, so 1.9 becomes 1.09 and sorts below 1.10; a
// three-digit minor such as 123 gives 1.123.
TEST_F(StateRecords, FirmwareVersionKeepsTheMinorNumbersOrder)
{
    const VersionCase cases[] = {{1, 16, 1.16}, {1, 10, 1.10}, {1, 9, 1.09}, {1, 5, 1.05},
                                 {1, 1, 1.01},  {1, 0, 1},     {2, 3, 2.03}, {1, 123, 1.123}};
    for (const VersionCase& c : cases) {
        // Besides major and minor, the O record carries the build, 3, and the hardware version, 2,
        // checked after the loop.
        Receive(Record('O', 0, c.major, c.minor, 3, 2));
        EXPECT_DOUBLE_EQ(state().gdblFirmwareVersion, c.version) << c.major << "." << c.minor;
        EXPECT_EQ(state().dblFirmwareMinor, c.minor);
    }
    EXPECT_LT(DeviceModule::FirmwareVersionNumber(1, 9), DeviceModule::FirmwareVersionNumber(1, 10));
    EXPECT_LT(DeviceModule::FirmwareVersionNumber(1, 10), DeviceModule::FirmwareVersionNumber(1, 16));
    // The version number must equal 1.16 exactly, so a threshold written as 1.16 compares equal.
    EXPECT_EQ(DeviceModule::FirmwareVersionNumber(1, 16), 1.16) << "the checker's threshold compares equal";
    EXPECT_EQ(state().dblFirmwareBuild, 3);
    EXPECT_EQ(state().dblHardwareVersion, 2);
}

TEST_F(StateRecords, LimitsAndAttenuator)
{
    // One receive carries the amplitude limits, the impedance limits, the attenuator and the
    // trims; the impedance maximum sent as 1000000 is expected back as 999999.
    Receive(Record('L', 1, 20, 40000000, -80, 5) + Record('N', 1, 0, 0, 0.05, 1000000) +
            Record('A', 1, 0, 0, 0.5, 20, 28) + Record('C', 2, 0, 0, 0, 131, 7));
    const InstrumentState& s = state();
    EXPECT_TRUE(s.bfAmplitudeTestsAvailable);
    EXPECT_EQ(s.dblMinFrequency, 20);
    EXPECT_EQ(s.dblMaxFrequency, 40000000);
    EXPECT_EQ(s.dblMinAmplitude, -80);
    EXPECT_EQ(s.dblMaxAmplitude, 5);
    EXPECT_TRUE(s.bfImpedanceTestsAvailable);
    EXPECT_EQ(s.dblMinImpedance, 0.05);
    EXPECT_EQ(s.dblMaxImpedance, 999999);
    EXPECT_TRUE(s.bfAttenuatorFitted);
    EXPECT_EQ(s.iAttenuationCode, 20);
    EXPECT_EQ(s.iAttenuationSteps, 28);
    EXPECT_EQ(Panel(10), "- 10 dB");
    // The first field of the C record drives panel 6: 2 shows Off and 1 shows On.
    EXPECT_EQ(Panel(6), "Off");
    EXPECT_EQ(s.iVrefTrim, 131);
    EXPECT_EQ(s.iVdutTrim, 7);
    Receive(Record('C', 1));
    EXPECT_EQ(Panel(6), "On");
}

TEST_F(StateRecords, InformationSlots)
{
    // The slot number in an 'l' record selects these strings in this order.
    const QString* slotsInOrder[] = {&state().strModelNumber,    &state().strFrequencyRange,
                                     &state().strAmplitudeRange, &state().strPhaseRange,
                                     &state().strImpedanceRange, &state().strIOCapability,
                                     &state().strUpdateProductCode};
    for (int slot = 0; slot < 7; ++slot) {
        // Leading and trailing spaces are trimmed from the text.
        Receive(TextRecord('l', slot, "  text " + std::to_string(slot) + "  "));
        EXPECT_EQ(*slotsInOrder[slot], QStringLiteral("text %1").arg(slot));
    }
    const InstrumentState before = state();
    // Slot 7, past the last, and a record with its third character changed must both leave every
    // slot as it was.
    Receive(TextRecord('l', 7, "seven"));
    std::string tenth = TextRecord('l', 0, "ten");
    tenth[2] = 'A';
    Receive(tenth);
    for (int slot = 0; slot < 7; ++slot)
        EXPECT_EQ(*slotsInOrder[slot], QStringLiteral("text %1").arg(slot)) << slot;
}

struct ExportCase {
    int flags;
    bool header, comma, lfOnly;
};

TEST_F(StateRecords, ExportFormatBits)
{
    // Flags 5 and 9 give header and LF, 6 gives comma and LF, and -1 gives comma and LF without
    // the header.
    const ExportCase cases[] = {{0, false, false, false}, {5, true, false, true}, {9, true, false, true},
                                {6, false, true, true},   {-1, false, true, true}};
    for (const ExportCase& c : cases) {
        // Apart from the flags, the m record's fields stay fixed: pen 4, phase on, no subset,
        // precision 6, no stamp.
        Receive(Record('m', 4, 1, 0, 6, 1, c.flags));
        const InstrumentState& s = state();
        EXPECT_EQ(s.bfExportHeader, c.header) << c.flags;
        EXPECT_EQ(s.bfExportComma, c.comma) << c.flags;
        EXPECT_EQ(s.bfExportUnix, c.lfOnly) << c.flags;
        EXPECT_EQ(s.iExportPen, 4);
        EXPECT_TRUE(s.bfExportPhase);
        EXPECT_FALSE(s.bfExportSubset);
        EXPECT_EQ(s.iExportPrecision, 6);
        EXPECT_TRUE(s.bfExportNoStamp);
    }
}

TEST_F(StateRecords, SweepSettingsPanels)
{
    Receive(Record('K', 1, 1000, 2000, 3000));
    EXPECT_EQ(Panel(9), "B to A");
    EXPECT_EQ(Panel(8), " 1000 Hz");
    EXPECT_EQ(state().dblStartFrequency, 2000);
    EXPECT_EQ(state().dblEndFrequency, 3000);
    // Mode 3 is unknown and leaves panel 9 as it was, while -2 is shown as a frequency.
    Receive(Record('K', 3, -2));
    EXPECT_EQ(Panel(9), "B to A") << "an unknown mode leaves the panel";
    EXPECT_EQ(Panel(8), "-2 Hz");
    // -1 shows "Start" in panel 8; the Q record's 25 shows as the period in panel 7.
    Receive(Record('K', 2, -1) + Record('Q', 0, 0, 25));
    EXPECT_EQ(Panel(8), "Start");
    EXPECT_EQ(Panel(9), "Alternate");
    EXPECT_EQ(Panel(7), " 25 mS");
}

TEST_F(StateRecords, SettingsDialogIsUpdatedOnlyOnceSettingsAreKnown)
{
    RecordingSettingsView view;
    DeviceModule::SetSettingsView(&view);
    // Before the device settings are known, records change the state but call nothing on the view.
    Receive(Record('B', 0, 0, 0, 0, 0.9968) + Record('J', 1));
    EXPECT_TRUE(view.calls.empty());
    EXPECT_TRUE(state().bfLoopBack);

    // The X record makes the settings known and refreshes the view once.
    Receive(Record('X', 2, 1000, 1000000, 100, -1));
    EXPECT_EQ(view.calls, std::vector<QString>{"refresh"});
    view.calls.clear();
    Receive(Record('J', 0) + Record('R', 1, 0, 0, 1) + TextRecord('V', 0, "R41-9"));
    EXPECT_FALSE(state().bfLoopBack);
    EXPECT_EQ(view.calls, (std::vector<QString>{"applycal 1", "calibrated 1", "serial R41-9"}))
        << "the loop-back box follows only with the test schedule option";

    // With the option set, a J record reaches the view as a loop-back call.
    AppSettings().set("privilege", "TestSchedule", "1");
    view.calls.clear();
    Receive(Record('J', 1));
    EXPECT_EQ(view.calls, std::vector<QString>{"loopback 1"});
}

TEST_F(StateRecords, DeviceMessagesGoToTheMessageBox)
{
    forms::testing::ModalScript script;
    // Two button answers are queued because each T record opens its own message box.
    script.button(1).button(1);
    Receive(TextRecord('T', 1, "Overload") + TextRecord('T', 0, "Calibration done"));
    ASSERT_EQ(script.seen().size(), 2u);
    EXPECT_EQ(script.seen()[0].title, "**Error");
    EXPECT_EQ(script.seen()[0].text, "Overload");
    EXPECT_EQ(script.seen()[0].style, 16);
    EXPECT_EQ(script.seen()[1].title, "**Information");
    EXPECT_EQ(script.seen()[1].style, 64);
}

// ---- the test-settings store and the connection ----

class TestSettingsStore : public InstrumentFixture {};

TEST_F(TestSettingsStore, FreshStoreGivesTheDefaults)
{
    // With no stored settings, the state holds the defaults, and the serial number is "Device",
    // which names the section used.
    const InstrumentState& s = state();
    EXPECT_EQ(s.dblStartFrequency, 1000);
    EXPECT_EQ(s.dblEndFrequency, 1000000);
    EXPECT_EQ(s.dblSpotFrequency, 1000);
    EXPECT_EQ(s.dblIdleFrequency, -1);
    EXPECT_EQ(s.iNumPoints, 100);
    EXPECT_EQ(s.iTestPeriod, 0);
    EXPECT_EQ(s.iAttenuationCode, 0);
    EXPECT_FALSE(s.bfRepeat);
    EXPECT_EQ(s.iSweepMode, 2);
    EXPECT_FALSE(s.bfGraphExtents);
    EXPECT_TRUE(s.bfPhaseOn);
    EXPECT_EQ(s.strSerialNumber, "Device");
}

// The connection sends the test settings in this order.
const std::vector<std::string> kDefaultSettingsLines = {
    "phase  1\r",  "idlefreq -1\r", "points  100\r",     "atten  0\r",       "repeat  0\r",
    "sweepmode  2\r", "period  0\r", "startfreq  1000\r", "endfreq  1000000\r"};

TEST_F(TestSettingsStore, ConnectionSendsTheSettingsThenTheEnquiry)
{
    main->Device().Close();
    instrument->writes.clear();
    // Reopening sends the settings, then the enquiry, and the status panel shows Connected.
    main->OpenFirstDeviceFound();
    std::vector<std::string> expected = kDefaultSettingsLines;
    expected.push_back("enquire 1.0\r");
    EXPECT_EQ(Sent(), expected);
    EXPECT_EQ(Panel(1), "Connected");
}

TEST_F(TestSettingsStore, TheSerialNumberNamesTheSection)
{
    // The V record sets the serial number that names the section SaveTestSettings writes.
    Receive(TextRecord('V', 0, "A1234"));
    state().iNumPoints = 321;
    state().dblStartFrequency = 1234.5;
    DeviceModule::SaveTestSettings();
    const r41::SettingsStore settings = AppSettings();
    const std::vector<std::string> keys = {"dblIdleFrequency", "bfGraphExtents",    "iNumPoints",
                                           "iAttenuationCode", "bfRepeat",          "iSweepMode",
                                           "bfPhaseOn",        "iTestPeriod",       "dblStartFrequency",
                                           "dblEndFrequency",  "dblSpotFrequency"};
    // The section holds exactly these keys, in this order.
    EXPECT_EQ(settings.keys("A1234"), keys);
    EXPECT_EQ(settings.get("A1234", "iNumPoints", ""), "321");
    EXPECT_EQ(settings.get("A1234", "dblStartFrequency", ""), "1234.5");
    EXPECT_EQ(settings.get("A1234", "bfPhaseOn", ""), "True");

    main->Device().Close();
    // Disconnecting returns the serial to "Device" and the fields to their defaults, so the next
    // save writes under "Device".
    DeviceModule::DeviceDisconnected();
    EXPECT_EQ(state().strSerialNumber, "Device");
    EXPECT_EQ(state().iNumPoints, 100);
    DeviceModule::SaveTestSettings();
    EXPECT_EQ(AppSettings().get("Device", "iNumPoints", ""), "100");
}

TEST_F(TestSettingsStore, ASerialNumberCannotBreakOutOfItsSection)
{
    // The brackets, backslash, equals sign and semicolon in "R41]\x[=;" each become '_', giving
    // "R41__x___", a plain section name.
    Receive(TextRecord('V', 0, "R41]\\x[=;"));
    EXPECT_EQ(DeviceModule::InstrumentSectionName(state().strSerialNumber), "R41__x___");
    DeviceModule::SaveTestSettings();
    EXPECT_EQ(AppSettings().get("R41__x___", "iNumPoints", ""), "100");
}

TEST_F(TestSettingsStore, AMissingKeyLeavesTheField)
{
    // Only the points value is valid: text that is not a number, numbers beyond a double and a key
    // that is absent each leave their field at its current value.
    AppSettings().set("R41-5", "iNumPoints", "250");
    AppSettings().set("R41-5", "iTestPeriod", "not a number");
    AppSettings().set("R41-5", "dblStartFrequency", "1e999");
    AppSettings().set("R41-5", "dblEndFrequency", "-1" + std::string(400, '0'));
    AppSettings().set("R41-5", "iAttenuationCode", "1e999");
    // The serial is received first so that loading reads the R41-5 section.
    Receive(TextRecord('V', 0, "R41-5"));
    state().dblSpotFrequency = 777;
    DeviceModule::LoadTestSettings();
    EXPECT_EQ(state().iNumPoints, 250);
    EXPECT_EQ(state().iTestPeriod, 0);
    EXPECT_EQ(state().dblSpotFrequency, 777);
    EXPECT_EQ(state().dblStartFrequency, 1000) << "a number beyond the range of a double leaves the field";
    EXPECT_EQ(state().dblEndFrequency, 1000000);
    EXPECT_EQ(state().iAttenuationCode, 0);
}

TEST_F(TestSettingsStore, DeviceSettingsRecordCompletesTheExchange)
{
    // The serial is set first so that the section R41-6 holding 200 points is the one loaded.
    Receive(TextRecord('V', 0, "R41-6"));
    AppSettings().set("R41-6", "iNumPoints", "200");
    instrument->writes.clear();
    // The X record completes the exchange: the status panels are updated and the settings are sent
    // back to the instrument in the connection order, with start 5000 and end 20000.
    Receive(Record('X', 0, 5000, 20000, 200, 0));
    EXPECT_TRUE(state().bfDeviceSettingsKnown);
    EXPECT_EQ(Panel(5), " 200 pts");
    EXPECT_EQ(Panel(3), " 5000 Hz");
    EXPECT_EQ(Panel(9), "A to B");
    EXPECT_EQ(Panel(8), "Off");
    const std::vector<std::string> expected = {"phase  1\r",         "idlefreq  0\r",    "points  200\r",
                                               "atten  0\r",         "repeat  0\r",      "sweepmode  2\r",
                                               "period  0\r",        "startfreq  5000\r", "endfreq  20000\r"};
    EXPECT_EQ(Sent(), expected);
}

}  // namespace
