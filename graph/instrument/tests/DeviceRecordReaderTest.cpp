// The record reader: cutting the stream into lines, the acceptance rule, the
// field readers and what happens at read boundaries.
#include "InstrumentTestSupport.h"

#include "instrument/UpgradeWizardView.h"

namespace {

using DeviceModule::state;

class DeviceRecordReader : public InstrumentFixture {};

// Three records whose effects are easy to see: serial number, firmware
// version and information slot 0.
std::string ThreeRecords()
{
    return TextRecord('V', 0, "SPLIT-7") + Record('O', 0, 1, 16, 3, 2) + TextRecord('l', 0, "Model R41");
}

void ExpectThreeRecordsHandled(const std::string& context)
{
    EXPECT_EQ(state().strSerialNumber, "SPLIT-7") << context;
    EXPECT_EQ(state().dblFirmwareMinor, 16) << context;
    EXPECT_EQ(state().strModelNumber, "Model R41") << context;
}

TEST_F(DeviceRecordReader, RecordsSplitAcrossReadsAtEveryOffsetAreHandledOnce)
{
    const std::string stream = ThreeRecords();
    for (std::size_t cut = 1; cut < stream.size(); ++cut) {
        state() = InstrumentState{};
        Receive(stream.substr(0, cut));
        Receive(stream.substr(cut));
        ExpectThreeRecordsHandled("cut at " + std::to_string(cut));
        EXPECT_TRUE(DeviceModule::PendingText().empty()) << cut;
    }
}

TEST_F(DeviceRecordReader, ARecordWaitsForTheCharacterAfterItsCr)
{
    const std::string record = TextRecord('V', 0, "WAIT-1");
    Receive(record.substr(0, 66));
    EXPECT_EQ(state().strSerialNumber, "Device");
    Receive(record.substr(66) + Record('O', 0, 1, 16));
    EXPECT_EQ(state().strSerialNumber, "WAIT-1");
    EXPECT_EQ(state().dblFirmwareMajor, 1);
}

TEST_F(DeviceRecordReader, APartOfALineFromAnEarlierLinkIsForgottenOnConnection)
{
    Receive(TextRecord('V', 0, "OLD-LINK").substr(0, 30));
    main->Device().Close();
    main->OpenFirstDeviceFound();
    EXPECT_TRUE(DeviceModule::PendingText().empty());
    Receive(TextRecord('V', 0, "NEW-LINK"));
    EXPECT_EQ(state().strSerialNumber, "NEW-LINK");
}

TEST_F(DeviceRecordReader, EachReadDisarmsAndRearmsTheNotification)
{
    Receive(ThreeRecords());
    EXPECT_EQ(instrument->disables, 1);
    EXPECT_EQ(instrument->enables, 1);
    EXPECT_TRUE(instrument->incoming.empty());
}

TEST_F(DeviceRecordReader, ALineThatIsNotARecordIsDroppedAlone)
{
    const std::string shortLine = "A:" + std::string(60, '9') + "\r\n";      // CR at 63
    const std::string noLf = "W:garbage\r";                                  // no LF after its CR
    const std::string colonFirst = ":" + TextRecord('V', 0, "X").substr(1);  // ":" at position 1
    const std::string badFlag = Record('L', "a", 1, 2, 3, 4, "0");           // F is not a number
    const std::string badIndex = Record('M', "0", 0, 0, 0, 0, "x");         // I5 is not a number
    Receive(shortLine + noLf + colonFirst + badFlag + badIndex + ThreeRecords());
    ExpectThreeRecordsHandled("after the bad lines");
    EXPECT_EQ(state().dblMinFrequency, 10) << "the L record with a bad flag changed nothing";
}

TEST_F(DeviceRecordReader, UnknownLettersChangeNothing)
{
    const InstrumentState before = state();
    Receive(Record('W', 1, 5, 5, 5, 5) + Record('d', 1, 5, 5, 5, 5) + Record('z', 1, 5, 5, 5, 5));
    EXPECT_EQ(state().dblStartFrequency, before.dblStartFrequency);
    EXPECT_TRUE(instrument->writes.empty());
}

TEST_F(DeviceRecordReader, LongStreamsAreReadInChunks)
{
    // 600 records (40200 characters): more than one read of 31199.
    std::string stream;
    for (int i = 0; i < 600; ++i)
        stream += Record('P', 0, i + 1);
    Receive(stream);
    EXPECT_EQ(state().iTestPointTotal, 600);
    EXPECT_TRUE(instrument->incoming.empty());
}

struct NumberCase {
    const char* field;  // 13 characters at N1
    double value;
};

TEST_F(DeviceRecordReader, NumberFieldsReadLeniently)
{
    const NumberCase cases[] = {
        {"     1.25E+03", 1250}, {"             ", 0}, {"  abcdefghijk", 0}, {"       -65536", -65536},
        {"  1 2 3      ", 123},  {"   .5        ", 0.5},
    };
    for (const NumberCase& c : cases) {
        std::string record = Record('Z', 0);
        record.replace(4, 13, c.field);
        DeviceModule::HandleRecord(record);
        EXPECT_EQ(DeviceModule::GetRecordNumber(5), c.value) << c.field;
    }
}

struct IntegerCase {
    const char* flag;
    bool ok;
    std::int32_t value;
};

TEST_F(DeviceRecordReader, WholeNumberFieldsReadStrictly)
{
    const IntegerCase cases[] = {{"A", true, 10}, {"7", true, 7}, {"a", false, 0}, {" ", false, 0}, {"-", false, 0}};
    for (const IntegerCase& c : cases) {
        DeviceModule::HandleRecord(Record('Z', c.flag));
        if (c.ok)
            EXPECT_EQ(DeviceModule::GetRecordInteger(3, 1), c.value) << c.flag;
        else
            EXPECT_THROW(DeviceModule::GetRecordInteger(3, 1), DeviceModule::RecordFailure) << c.flag;
    }
    DeviceModule::HandleRecord(Record('Z', "0", 0, 0, 0, 0, "  2.5"));
    EXPECT_EQ(DeviceModule::GetRecordInteger(61, 5), 2) << "ties to even";
}

class UpgradePage : public UpgradeWizardView {
public:
    std::int16_t page = 2;
    QString version;
    std::int16_t CurrentPage() override { return page; }
    void ShowCurrentVersion(const QString& text) override { version = text; }
};

TEST_F(DeviceRecordReader, WhileTheUpgradeWizardProgramsOnlyTheFirmwareVersionIsHandled)
{
    UpgradePage wizard;
    DeviceModule::SetUpgradeWizard(&wizard);
    Receive(TextRecord('V', 0, "HIDDEN") + Record('O', 1, 1, 16, 3, 2));
    DeviceModule::SetUpgradeWizard(nullptr);
    EXPECT_EQ(state().strSerialNumber, "Device");
    EXPECT_EQ(wizard.version, "DEBUG V1.16 Build 3");
}

}  // namespace
