// The Ferrow control through its dispatch interface, created from the class
// registry as a host creates it.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include <automation/ClassRegistry.h>
#include <automation/ControlHandle.h>
#include <testing/TestEnvironment.h>

#include "ferrow/FerrowClient.h"
#include "ferrow/FerrowIds.h"

namespace ferrow {
namespace {

namespace fs = std::filesystem;
using r41::automation::InvokeKind;
using r41::automation::succeeded;
using testing_support::TestEnvironment;

// What the host passes: a string of 31200 zero characters and the length 31200.
constexpr std::int32_t kHostReportLength = 31200;

// Each test gets its own temporary folder and a newly created control, so no report, option or
// file carries over between tests. A failed create stops the test and prints the last result code
// in hex.
class FerrowControlTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder = TestEnvironment::makeTempDir("ferrow");
        ASSERT_TRUE(succeeded(checker.create())) << std::hex << checker.lastResult();
    }

    // Writes in binary mode so CR, LF, escape and zero bytes reach the file unchanged. It returns
    // the full path, which the control quotes verbatim in report headers and open errors.
    std::string WriteScript(const std::string& name, const std::string& bytes)
    {
        const fs::path path = folder / name;
        std::ofstream(path, std::ios::binary) << bytes;
        return path.string();
    }

    // The report as the host reads it: up to the first zero character.
    std::string Report()
    {
        // The string is one character longer than the length passed, like the host's zero-filled
        // string. The size check afterwards shows that the control writes into it without resizing
        // it.
        std::string storage(kHostReportLength + 1, '\0');
        EXPECT_TRUE(checker.GetInformation(storage, kHostReportLength));
        EXPECT_EQ(storage.size(), static_cast<std::size_t>(kHostReportLength + 1));
        // If the control fills all 31200 characters, the zero left at the extra position still
        // ends the text, so a full report comes back whole.
        return storage.substr(0, storage.find('\0'));
    }

    fs::path folder;
    FerrowClient checker;
};

// Pins each member name to a fixed dispatch id, 1 to 8 in the listed order. Renaming a member
// (spelling SetAnaylsisOption included) or renumbering one fails here.
TEST_F(FerrowControlTest, MembersAreFoundByNameUnderTheirDispatchIds)
{
    struct Expected {
        const char* name;
        r41::automation::DispId id;
    };
    const Expected members[] = {{"sbfF1", 1}, {"sbfF2", 2}, {"sbfFr", 3}, {"sbfZr", 4}, {"sbfQ", 5},
                                {"GetInformation", 6}, {"ProcessScript", 7}, {"SetAnaylsisOption", 8}};
    auto* control = checker.handle().control();
    ASSERT_NE(control, nullptr);
    EXPECT_EQ(control->classId(), kFerrowClassId);
    for (const Expected& member : members) {
        r41::automation::DispId id = 0;
        EXPECT_TRUE(succeeded(control->idOfName(member.name, &id))) << member.name;
        EXPECT_EQ(id, member.id) << member.name;
    }
}

// The standard registry must map the prog id to the class id, display name, status bits, type
// library and library file, and must know the property page class. Creating by prog id alone must
// also succeed.
TEST_F(FerrowControlTest, RegistryKnowsTheClassByProgIdAndTheTypeLibrary)
{
    const auto registry = r41::automation::ClassRegistry::standard();
    const auto entry = registry.findProgId(kFerrowProgId);
    ASSERT_TRUE(entry.has_value());
    EXPECT_EQ(entry->classId, kFerrowClassId);
    EXPECT_EQ(entry->name, "Ferrow Control");
    EXPECT_EQ(entry->miscStatus, 0x20491u);
    EXPECT_EQ(entry->typeLibrary, kFerrowTypeLibraryId);
    EXPECT_EQ(entry->library.filename(), "libferrow.so");
    const auto typeLibrary = registry.findTypeLibrary(kFerrowTypeLibraryId);
    ASSERT_TRUE(typeLibrary.has_value());
    EXPECT_EQ(typeLibrary->name, "FERROWLib");
    EXPECT_EQ(typeLibrary->helpString, "Ferrow ActiveX Control module");
    EXPECT_EQ(typeLibrary->helpFile, "Ferrow.hlp");
    EXPECT_TRUE(registry.findClass(kFerrowPropPageId).has_value());

    r41::automation::ControlHandle byProgId;
    EXPECT_TRUE(succeeded(byProgId.create(kFerrowProgId)));
}

// Before any check there is no report. GetInformation returns false and writes nothing even for a
// positive length, and the option getters read zero.
TEST_F(FerrowControlTest, GetInformationBeforeAnyCheckLeavesTheStorageAlone)
{
    std::string storage = "untouched";
    EXPECT_FALSE(checker.GetInformation(storage, 5));
    EXPECT_EQ(storage, "untouched");
    EXPECT_EQ(checker.sbfF1(), 0);
    EXPECT_EQ(checker.sbfQ(), 0);
}

// A file that cannot be opened gives result 2, and its report holds only the open error, without
// the "Parsing file" header.
TEST_F(FerrowControlTest, MissingFileGivesErrorsAndTheOpenError)
{
    const std::string path = (folder / "missing.tvs").string();
    EXPECT_EQ(checker.ProcessScript(path, 1.16), 2);
    EXPECT_EQ(Report(), "Error opening file " + path + " with code 0x2\r\n");
}

// An empty file gives result 0 and a report of just the header and one blank line.
TEST_F(FerrowControlTest, EmptyFileIsClean)
{
    const std::string path = WriteScript("empty.tvs", "");
    EXPECT_EQ(checker.ProcessScript(path, 1.16), 0);
    EXPECT_EQ(Report(), "Parsing file " + path + "\r\n\r\n");
}

// result is the integer returned to the host: 0 clean, 1 warnings only, 2 errors only, 3 both.
// findings is the report text expected after the header.
struct ResultCase {
    const char* name;
    const char* script;
    double firmware;
    int result;
    const char* findings;
};

// Lets gtest name a failing row instead of dumping the struct's bytes.
void PrintTo(const ResultCase& c, std::ostream* os)
{
    *os << c.name;
}

class FerrowResultTable : public FerrowControlTest, public ::testing::WithParamInterface<ResultCase> {};

TEST_P(FerrowResultTable, ResultAndReportOfOneCheck)
{
    const ResultCase& c = GetParam();
    const std::string path = WriteScript("script.tvs", c.script);
    EXPECT_EQ(checker.ProcessScript(path, c.firmware), c.result);
    EXPECT_EQ(Report(), "Parsing file " + path + "\r\n\r\n" + c.findings);
}

// Command words are case-sensitive: "Wait" is unknown, while "wait" only warns. The firmware rows
// probe the 1.16 gate: 1.16 passes, 1.1599 is refused and shown to two decimals as "1.16", 1e300
// passes, and -1e300 is refused with the text shown. The last row ends on a bare CR, and its 0xE9
// is reported at column 2 and quoted raw in the invalid command finding.
INSTANTIATE_TEST_SUITE_P(Results, FerrowResultTable, ::testing::Values(
    ResultCase{"Clean", "newimpf\r\nimptest 1 2 3\r\nwait\r\nclose\r\n", 1.16, 0, ""},
    ResultCase{"Warnings", "wait\r\n", 1.16, 1,
               "WARNING line 1: wait command with out a test in progress will have no effect\r\n"},
    ResultCase{"Errors", "Wait\r\n", 1.16, 2, "ERROR line 1: invalid command \"Wait\"\r\n"},
    ResultCase{"ErrorsAndWarnings", "wait # x\r\n", 1.16, 3,
               "WARNING line 1: wait command with out a test in progress will have no effect\r\n"
               "ERROR line 1: invalid comment\r\n"},
    ResultCase{"FirmwareAt116", "newimpf\r\nshowloop 1\r\n", 1.16, 0, ""},
    ResultCase{"FirmwareJustBelow116", "newimpf\r\nshowloop 1\r\n", 1.1599, 2,
               "ERROR line 2: Command not supported by this version of firmware (1.16)\r\n"},
    ResultCase{"FirmwareBeyondSingleRange", "newimpf\r\nshowloop 1\r\n", 1e300, 0, ""},
    ResultCase{"FirmwareNegativeBeyondSingleRange", "newimpf\r\nshowloop 1\r\n", -1e300, 2,
               "ERROR line 2: Command not supported by this version of firmware (-[+infinity])\r\n"},
    ResultCase{"NonAsciiByteGoesOverAsItIs", "x\xE9\r", 1.16, 2,
               "ERROR line 1 (2): Invalid ASCII character 0xE9\r\n"
               "ERROR line 1: invalid command \"x\xE9\"\r\n"}),
    [](const ::testing::TestParamInfo<ResultCase>& info) { return std::string(info.param.name); });

// One script written with each kind of line end. A bare LF ends a line as a CR
// does, so an LF file is checked as its CR twin (the same lines and columns); a CR
// LF file keeps its columns, counted from the LF.
TEST_F(FerrowControlTest, LineEndsOfEveryKindEndTheLines)
{
    const char* const lines[] = {"# a resonator", "newimpf Resonator", "imptest 1000 2000 1",
                                 "message caf\xE9", "close", "wait"};
    // Cycles through the given ends line by line. With three ends, the six lines end LF, CR LF,
    // CR, LF, CR LF, CR.
    const auto written = [&](std::initializer_list<const char*> ends) {
        std::string text;
        auto end = ends.begin();
        for (const char* line : lines) {
            text += std::string(line) + *end;
            if (++end == ends.end())
                end = ends.begin();
        }
        return text;
    };
    const auto findings = [](int column) {
        return "WARNING line 3: points set to less than two\r\n"
               "ERROR line 4 (" + std::to_string(column) + "): Invalid ASCII character 0xE9\r\n"
               "ERROR line 5: graph cannot be closed during a test\r\n";
    };
    struct Case {
        const char* name;
        std::string script;
        std::string findings;
    };
    const Case cases[] = {
        {"CR", written({"\r"}), findings(12)},
        {"CR LF", written({"\r\n"}), findings(13)},
        {"LF", written({"\n"}), findings(12)},
        {"mixed", written({"\n", "\r\n", "\r"}), findings(12)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = WriteScript("resonator.tvs", c.script);
        EXPECT_EQ(checker.ProcessScript(path, 1.16), 3);
        EXPECT_EQ(Report(), "Parsing file " + path + "\r\n\r\n" + c.findings);
    }
}

// The size limit is inclusive: 25600 bytes are checked, while 25601 are refused with only the size
// message and no header.
TEST_F(FerrowControlTest, ScriptOfTheLargestSizeIsChecked)
{
    std::string script;
    // 25600 is a multiple of five, so the loop stops exactly there, after 5120 lines of quit.
    while (script.size() < 25600)
        script += "quit\r";
    ASSERT_EQ(script.size(), 25600u);
    const std::string path = WriteScript("largest.tvs", script + "\r");
    const std::string exact = WriteScript("exact.tvs", script);

    EXPECT_EQ(checker.ProcessScript(exact, 1.16), 0);
    EXPECT_EQ(Report(), "Parsing file " + exact + "\r\n\r\n");

    EXPECT_EQ(checker.ProcessScript(path, 1.16), 2);
    EXPECT_EQ(Report(), "ERROR: File is too big (25601) 25600 is the maximum\r\n");
}

// The single warning rules out each carry-over. With escape on, the close after the semicolon
// would be its own line during a test and give an error. With firmware 1.0, newreaf would be
// refused. With the graph still open, the no-graph warning would not appear.
TEST_F(FerrowControlTest, SecondCheckKeepsNothingOfTheFirst)
{
    const std::string first = WriteScript("first.tvs", "newimpf\r\x1bimptest 1 2 3\r");
    const std::string second = WriteScript("second.tvs", "imptest 1 2 3;close\rnewreaf\r");
    EXPECT_EQ(checker.ProcessScript(first, 1.0), 0);
    // No test running, no document open, escape mode off, the new firmware version.
    EXPECT_EQ(checker.ProcessScript(second, 1.16), 1);
    EXPECT_EQ(Report(), "Parsing file " + second + "\r\n\r\n" +
                            "WARNING line 1: impedance test started started without a graph being opened\r\n");
}

// The length counts characters before the terminating zero. Length 0 writes only a zero at index
// 0, and length 7 writes "Parsing" with a zero at index 7; the characters after it are untouched.
TEST_F(FerrowControlTest, GetInformationHonoursTheLengthGiven)
{
    const std::string path = WriteScript("warn.tvs", "wait\r");
    ASSERT_EQ(checker.ProcessScript(path, 1.16), 1);

    std::string none(4, 'x');
    EXPECT_TRUE(checker.GetInformation(none, 0));
    EXPECT_EQ(none, std::string("\0xxx", 4));

    std::string cut(10, 'x');
    EXPECT_TRUE(checker.GetInformation(cut, 7));
    EXPECT_EQ(cut, std::string("Parsing\0xx", 10));

    // Storage shorter than the length given: the storage's end is never passed.
    std::string small(5, 'x');
    // The five characters fill the storage, so no terminating zero is written.
    EXPECT_TRUE(checker.GetInformation(small, kHostReportLength));
    EXPECT_EQ(small, "Parsi");

    std::string negative(3, 'x');
    // A negative length returns false and leaves the string as it was.
    EXPECT_FALSE(checker.GetInformation(negative, -1));
    EXPECT_EQ(negative, "xxx");
}

TEST_F(FerrowControlTest, OverlongPathIsRefusedNotCut)
{
    // A file whose path is exactly 255 characters is checked; one more character is refused.
    const std::size_t room = 255 - folder.string().size() - 1;
    // The folder path must leave room within 255 characters for a name longer than ten.
    ASSERT_GT(room, 10u);
    const std::string name255(room, 'a');
    const std::string path255 = WriteScript(name255, "quit\r");
    ASSERT_EQ(path255.size(), 255u);
    EXPECT_EQ(checker.ProcessScript(path255, 1.16), 0);

    // The first 255 characters of this path name the file above: it must not be checked.
    const std::string path256 = path255 + "b";
    // Both files exist, so the refusal comes from the path length alone. The report quotes all 256
    // characters.
    WriteScript(name255 + "b", "quit\r");
    EXPECT_EQ(checker.ProcessScript(path256, 1.16), 2);
    EXPECT_EQ(Report(), "Error opening file " + path256 + " with code 0x24\r\n");
}

// Only a regular file is checked: a folder gives the error of its read, a pipe
// (without a writer: nothing waits for one) or a device is refused as what it is.
TEST_F(FerrowControlTest, WhatIsNotARegularFileIsRefusedWithoutHanging)
{
    const std::string pipe = (folder / "pipe.tvs").string();
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    const struct {
        std::string path;
        std::string report;
    } cases[] = {
        {folder.string(), "Error reading file " + folder.string() + " with code 0x15\r\n"},
        {pipe, "Error opening file " + pipe + ": Not a regular file: a pipe\r\n"},
        {"/dev/zero", "Error opening file /dev/zero: Not a regular file: a device\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        // Each kind gives result 2 and a report of only its one error line, without the header.
        EXPECT_EQ(checker.ProcessScript(c.path, 1.16), 2);
        EXPECT_EQ(Report(), c.report);
    }
}

TEST_F(FerrowControlTest, AnalysisOptionsAreKeptForTheHost)
{
    // 0x15 is binary 10101, so bits 0, 2 and 4 set sbfF1, sbfFr and sbfQ and clear sbfF2 and
    // sbfZr. The five options follow the low bits in that order.
    checker.SetAnaylsisOption(0x15);
    EXPECT_EQ(checker.sbfF1(), 1);
    EXPECT_EQ(checker.sbfF2(), 0);
    EXPECT_EQ(checker.sbfFr(), 1);
    EXPECT_EQ(checker.sbfZr(), 0);
    EXPECT_EQ(checker.sbfQ(), 1);

    // A check leaves them alone.
    EXPECT_EQ(checker.ProcessScript((folder / "missing.tvs").string(), 1.16), 2);
    EXPECT_EQ(checker.sbfQ(), 1);

    // 0xE0 sets only bits 5 to 7, so all five options read zero: the higher bits are ignored.
    checker.SetAnaylsisOption(static_cast<std::int16_t>(0xE0));
    EXPECT_EQ(checker.sbfF1() + checker.sbfF2() + checker.sbfFr() + checker.sbfZr() + checker.sbfQ(), 0);

    // A direct property set stores the value as given, 7 rather than 1, and reports success.
    checker.set_sbfZr(7);
    EXPECT_TRUE(succeeded(checker.lastResult()));
    EXPECT_EQ(checker.sbfZr(), 7);
}

TEST_F(FerrowControlTest, EachControlKeepsItsOwnReport)
{
    FerrowClient other;
    ASSERT_TRUE(succeeded(other.create()));
    const std::string warn = WriteScript("warn.tvs", "wait\r");
    const std::string clean = WriteScript("clean.tvs", "quit\r");
    // The second control's clean check leaves the first control's warning in its report.
    EXPECT_EQ(checker.ProcessScript(warn, 1.16), 1);
    EXPECT_EQ(other.ProcessScript(clean, 1.16), 0);
    EXPECT_NE(Report().find("WARNING line 1"), std::string::npos);
}

// Random bytes through the whole control: no fault, and the result agrees with the
// findings in the report.
TEST_F(FerrowControlTest, RandomFilesGiveResultsThatMatchTheirReports)
{
    // The fixed seed makes each failing round reproducible. About one byte in five is drawn from
    // CR, semicolon, escape, tilde and backspace. The rest come from all 256 values, zero
    // included, which ends the text where it falls.
    std::mt19937 random(1214);
    std::uniform_int_distribution<int> byte(0, 255);
    std::uniform_int_distribution<std::size_t> length(1, 4000);
    for (int round = 0; round < 40; ++round) {
        std::string script(length(random), '\0');
        for (char& c : script)
            c = static_cast<char>(byte(random) % 5 == 0 ? "\r;\x1b~\b"[byte(random) % 5] : byte(random));
        const std::string path = WriteScript("random.tvs", script);
        const int result = checker.ProcessScript(path, 1.16);
        const std::string report = Report();
        // The search includes the CR LF in front because each finding starts a report line after
        // the header.
        const bool errors = report.find("\r\nERROR line ") != std::string::npos;
        const bool warnings = report.find("\r\nWARNING line ") != std::string::npos;
        // A report of 31200 characters filled the host's string and may hide findings, so the
        // result only has to account for the errors still visible.
        if (report.size() < kHostReportLength)
            EXPECT_EQ(result, (errors ? 2 : 0) + (warnings ? 1 : 0)) << "round " << round;
        else
            EXPECT_GE(result, (errors ? 2 : 0)) << "round " << round;
    }
}

}  // namespace
}  // namespace ferrow
