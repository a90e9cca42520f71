// The record reader: cutting the stream into lines, the acceptance rule, the
// field readers and what happens at read boundaries.
#include "InstrumentTestSupport.h"

#include "instrument/UpgradeWizardView.h"

#include <cmath>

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
        {"  1 2 3      ", 123},  {"   .5        ", 0.5},   {"         &H10", 0},  {"          1D2", 1},
        {"       1e-999", 0},
    };
    for (const NumberCase& c : cases) {
        std::string record = Record('Z', 0);
        record.replace(4, 13, c.field);
        DeviceModule::HandleRecord(record);
        EXPECT_EQ(DeviceModule::GetRecordNumber(5), c.value) << c.field;
    }
}

// The instrument's state and everything the program shows or sends, to see
// that a record changed none of it.
struct Observed {
    InstrumentState state;
    std::vector<QString> panels;
    std::vector<std::string> writes;
    bool testing, reverseSweep;
    std::vector<float> penData;
    double cursor;
    bool operator==(const Observed&) const = default;
};

class FailingRecords : public DeviceRecordReader {
protected:
    Observed Observe()
    {
        Observed o{state(), {}, instrument->writes, MainModule::gbfTesting, MainModule::gbfReverseSweep, {},
                   document->sgGraph->VertLineAnnotation(0)};
        for (int panel = 1; panel <= 10; ++panel)
            o.panels.push_back(Panel(panel));
        for (int subset : {0, 10, 20, 30})
            for (int point = 0; point < 4; ++point)
                o.penData.push_back(document->sgGraph->YData(subset, point));
        return o;
    }

    frmDocument* document = nullptr;
};

// Every kind of record that carries numbers. Each takes one record whose
// number fields hold a value beyond the range of a double: the record fails
// as a whole and changes nothing, and reading goes on with the next record.
TEST_F(FailingRecords, NumbersBeyondTheRangeOfADoubleFailTheWholeRecordOfEveryKind)
{
    document = NewDocument(TestType::Impedance);
    Receive(Record('D', 0, 0, 90000, 110000, 0) + Record('F', 1, 90000, 500, 45, -1, 0));
    ASSERT_TRUE(MainModule::gbfTesting);
    // J and M carry no number beside F and I5: they take part only where I5
    // holds the value too.
    struct Case {
        const char* numbers;
        const char* i5;
        const char* letters;
    };
    const Case cases[] = {{"1E309", "1E309", "ABCDEFGHIJKLMNOPQRSXmqstv"},
                          {"1e999", "1e999", "ABCDEFGHIJKLMNOPQRSXmqstv"},
                          {"-1E309", "0", "ABCDEFGHIKLNOPQRSXmqstv"},
                          {"1e99999999999", "0", "ABCDEFGHIKLNOPQRSXmqstv"}};
    for (const Case& c : cases) {
        for (char letter : std::string(c.letters)) {
            for (char flag : {'0', '1'}) {
                const Observed before = Observe();
                Receive(RawRecord(letter, flag, c.numbers, c.i5) + TextRecord('l', 0, "after"));
                EXPECT_EQ(state().strModelNumber, "after") << letter << " " << c.numbers;
                state().strModelNumber.clear();
                EXPECT_TRUE(Observe() == before) << "the " << letter << " record with " << c.numbers;
            }
        }
    }
}

// A whole-number field that is not a number fails the record as a whole, also
// where the handler does not use the field (J, L) or converts it last.
TEST_F(FailingRecords, ABadWholeNumberFieldFailsTheWholeRecord)
{
    document = NewDocument(TestType::Impedance);
    Receive(Record('D', 0, 0, 90000, 110000, 0) + Record('F', 1, 90000, 500, 45, -1, 0));
    struct Case {
        const char* letters;
        char flag;
        const char* i5;
    };
    const Case cases[] = {{"ACDEFHJLMPXm", '1', "abc"}, {"ABCDEFHJKLMNOPRXm", 'x', "3"}};
    for (const Case& c : cases) {
        for (char letter : std::string(c.letters)) {
            const Observed before = Observe();
            Receive(RawRecord(letter, c.flag, "7", c.i5));
            EXPECT_TRUE(Observe() == before) << "the " << letter << " record with flag " << c.flag << ", I5 " << c.i5;
        }
    }
}

// The firmware version record whose minor number reads as infinity once sent the
// version computation into an endless loop.
TEST_F(FailingRecords, FirmwareVersionWithAnInfiniteMinorNumberChangesNothing)
{
    document = NewDocument(TestType::Impedance);
    Receive(Record('O', 0, 1, 16, 3, 2));
    const Observed before = Observe();
    std::string record = Record('O', 1, 2, 0, 4, 5);
    record.replace(18, 13, "        1E309");
    Receive(record);
    EXPECT_TRUE(Observe() == before);
    EXPECT_EQ(state().gdblFirmwareVersion, 1.16);
    for (double minor : {1e15, 1e300, 1.7e308, -1e300})
        EXPECT_TRUE(std::isfinite(DeviceModule::FirmwareVersionNumber(1, minor))) << minor;
    EXPECT_TRUE(std::isfinite(DeviceModule::FirmwareVersionNumber(1e308, 99)));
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
