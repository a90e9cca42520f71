// The checker from script bytes and firmware version to report text and result.

#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "ReportBuffer.h"
#include "ScriptCheckResult.h"
#include "ScriptCheckState.h"
#include "ScriptCommand.h"
#include "ScriptParser.h"

namespace ferrow {
namespace {

// The same report size as the control's own storage, so cut text can be compared with what the
// control shows.
constexpr std::uint32_t kReportSize = 32768;

// One check as the control runs it, without the file.
struct Checker {
    // The storage size is a parameter so a test can make the report small enough to fill (64
    // bytes) or large enough never to be cut (16 MiB).
    explicit Checker(std::uint32_t reportSize = kReportSize) : storage(reportSize) {}

    // Each call resets the report and the shared state before parsing, so one Checker can run
    // several checks in a row. The script's characters stay valid only until the call returns.
    ScriptCheckResult Check(const std::string& script, double firmware)
    {
        InitReportBuffer(report, storage.data(), static_cast<std::uint32_t>(storage.size()));
        const auto commands = ResetScriptCheckState(state);
        // Set after the reset and stored as a float, which is what the 1.16 gate compares against.
        state.fltFirmwareVersion = static_cast<float>(firmware);
        InitScriptParser(parser, commands, script.c_str(), report, state);
        return RunChecker(parser);
    }

    std::string Text() const
    {
        const char* start = nullptr;
        std::uint32_t length = 0;
        GetReportText(report, &start, &length);
        return std::string(start, length);
    }

    std::vector<char> storage;
    ReportBuffer report;
    ScriptCheckState state;
    ScriptParser parser;
};

// Builds a finding line in the report's own format: severity word, line number, then the text and
// CR LF. The three-argument E adds a bracketed column for findings about a single character.
std::string W(int line, const std::string& text)
{
    return "WARNING line " + std::to_string(line) + ": " + text + "\r\n";
}

std::string E(int line, const std::string& text)
{
    return "ERROR line " + std::to_string(line) + ": " + text + "\r\n";
}

std::string E(int line, int column, const std::string& text)
{
    return "ERROR line " + std::to_string(line) + " (" + std::to_string(column) + "): " + text + "\r\n";
}

// 1.16 is the lowest version that accepts the gated commands. Findings print kOldFirmware as
// "1.10" and kJustBelow as "1.16", since the version is shown with two decimals.
constexpr double kNewFirmware = 1.16;
constexpr double kOldFirmware = 1.1;
constexpr double kJustBelow = 1.1599;

// result is the checker's return value: 2 for any error, plus 1 for any warning.
struct CheckCase {
    const char* name;
    std::string script;
    double firmware;
    std::string report;
    int result;
};

void PrintTo(const CheckCase& c, std::ostream* os)
{
    *os << c.name;
}

class ScriptCheckTable : public ::testing::TestWithParam<CheckCase> {};

// Each row gets a fresh Checker and compares the whole report text, so the order of the findings
// matters as well as their presence.
TEST_P(ScriptCheckTable, ReportsTheFindings)
{
    const CheckCase& c = GetParam();
    Checker checker;
    const ScriptCheckResult result = checker.Check(c.script, c.firmware);
    EXPECT_EQ(checker.Text(), c.report);
    EXPECT_EQ(result, c.result);
}

// gtest names each row by this, so each name must be unique and alphanumeric.
std::string CaseName(const ::testing::TestParamInfo<CheckCase>& info)
{
    return info.param.name;
}

const std::string kAmpTestRunning = "newampf\ramptest 1000 2000 10\r";  // lines 1 and 2

// Every command used as it should be: no finding at all.
const std::string kCleanScript =
    "newimpf plot\rtitle T\rlegend L\ridlefreq 1000\rperiod 10\rphase 1\rsleep 5\rlinear 1\r"
    "sweepmode 0\rsetpin 1\rsetpen 2\rstartfreq 1000\rendfreq 2000\rpoints 100\ratten 1\r"
    "exportformat 1 1 1 1 1\rimptest 1000 2000 50 1\rwait\rshowloop 1\raddfzqc 1\rshowloop 0\r"
    "checkmask 1 2 3 4\rexportbmp a.bmp\rexportjpg a.jpg\rexportwmf a.wmf\rexporttxt a.txt\r"
    "exportalltxt b.txt\rprintgraph 1\rsavegraph a.gzd\rmessage done\rprompt ok\rpromptnotabort ok\r"
    "promptabort ok\rabort\rclose\rnewampf x\rclose\rloadgraph a.gad\rclose\rnewreaf y\rclose\r"
    "# the end\rquit\r";

INSTANTIATE_TEST_SUITE_P(Lines, ScriptCheckTable, ::testing::Values(
    CheckCase{"EmptyText", "", kNewFirmware, "", 0},
    CheckCase{"BlankLines", "\r\n   \r\n\t\r\n@@ \t\r\n", kNewFirmware, "", 0},
    CheckCase{"EveryCommandUsedWell", kCleanScript, kNewFirmware, "", 0},
    CheckCase{"CapitalLetterIsUnknown", "Amptest 1 2 3\r", kNewFirmware,
              E(1, "invalid command \"Amptest 1 2 3\""), 2},
    CheckCase{"UnknownCommandQuotesTheWholeLine", "  foo\tbar  baz\r", kNewFirmware,
              E(1, "invalid command \"foo bar  baz\""), 2},
    CheckCase{"PercentInQuotedLineIsText", "%s%d\r", kNewFirmware, E(1, "invalid command \"%s%d\""), 2},
    CheckCase{"BlanksAndAtSignsBeforeTheWord", "  @@amptest 1 2 3\r", kNewFirmware,
              W(1, "amplitude test started started without a graph being opened"), 1},
    CheckCase{"TabsBecomeBlanks", "\tamptest\t1 2 3\r", kNewFirmware,
              W(1, "amplitude test started started without a graph being opened"), 1},
    CheckCase{"CommentLines", "@# note\r#note\r# note\r#\r", kNewFirmware, "", 0},
    CheckCase{"HashAfterACommand", "message hello # note\r", kNewFirmware, E(1, "invalid comment"), 2},
    CheckCase{"HashAfterACommandComesAfterItsFindings", "wait # now\r", kNewFirmware,
              W(1, "wait command with out a test in progress will have no effect") + E(1, "invalid comment"), 3},
    CheckCase{"CrLfCountsLinesOnce", "newampf\r\nnewampf\r\n", kNewFirmware, W(2, "a document is already open"), 1},
    CheckCase{"ZeroByteEndsTheText", std::string("newampf\r\0bogus\r", 15), kNewFirmware, "", 0},
    CheckCase{"BackspaceRemovesTheCharacterBefore", "ampx\btest 1 2 3\r", kNewFirmware,
              W(1, "amplitude test started started without a graph being opened"), 1},
    CheckCase{"BackspaceOnAnEmptyLine", "\b\b\bquit\r", kNewFirmware, "", 0},
    CheckCase{"NonAsciiByteKeepsItsColumnAndTheLineIsChecked", "quit\r\nmessage caf\xE9\r\n", kNewFirmware,
              E(2, 13, "Invalid ASCII character 0xE9"), 2},
    CheckCase{"NonAsciiByteInAnUnknownCommand", "\x80x\r", kNewFirmware,
              E(1, 1, "Invalid ASCII character 0x80") + E(1, "invalid command \"\x80x\""), 2}),
    CaseName);

// A last line without CR is still checked, and the missing-CR warning follows that command's own
// findings. A comment or an unknown command at the end gets no such warning. Blank lines after the
// last CR add nothing.
INSTANTIATE_TEST_SUITE_P(LastLine, ScriptCheckTable, ::testing::Values(
    CheckCase{"CommandWithoutLineEnd", "quit", kNewFirmware, W(1, "possible command with missing <CR>"), 1},
    CheckCase{"CommandFindingsComeFirst", "newampf\ramptest 1 2 3\rquit", kNewFirmware,
              E(3, "application cannot be quit during a test") + W(3, "possible command with missing <CR>"), 3},
    CheckCase{"CommentWithoutLineEnd", "quit\r# note", kNewFirmware, "", 0},
    CheckCase{"UnknownWithoutLineEnd", "bogus", kNewFirmware, E(1, "invalid command \"bogus\""), 2},
    CheckCase{"TrailingBlankLineIsNothing", "quit\r\n\r\n", kNewFirmware, "", 0}),
    CaseName);

// "title " plus these 250 characters makes 256, the longest line kept whole.
const std::string k250(250, 'x');

INSTANTIATE_TEST_SUITE_P(LineLength, ScriptCheckTable, ::testing::Values(
    CheckCase{"Line256CharactersCr", "title " + k250 + "\r", kNewFirmware, "", 0},
    CheckCase{"Line257CharactersCr", "title " + k250 + "y\rquit\r", kNewFirmware,
              E(1, 257, "command line too long"), 2},
    CheckCase{"Line258CharactersCr", "title " + k250 + "yz\r", kNewFirmware,
              E(1, 257, "command line too long") + E(1, 258, "command line too long"), 2},
    CheckCase{"Line256CharactersCrLf", "quit\r\ntitle " + k250 + "\r\n", kNewFirmware, "", 0},
    CheckCase{"Line257CharactersCrLf", "quit\r\ntitle " + k250 + "y\r\n", kNewFirmware,
              E(2, 258, "command line too long"), 2},
    CheckCase{"KeepsTheFirst256Characters", "message " + std::string(248, 'm') + "#\r", kNewFirmware,
              E(1, 257, "command line too long") + W(1, "message text will be truncated to 62 characters"), 3},
    CheckCase{"LongLastLineWithoutLineEnd", "title " + k250 + "y", kNewFirmware,
              E(1, 257, "command line too long") + W(1, "possible command with missing <CR>"), 3}),
    CaseName);

INSTANTIATE_TEST_SUITE_P(EscapeMode, ScriptCheckTable, ::testing::Values(
    CheckCase{"SemicolonAndTildeEndLines", kAmpTestRunning + "\x1b" "atten 1;atten 2~close\r", kNewFirmware,
              W(3, "change of attenuator setting during test") + W(4, "change of attenuator setting during test") +
                  E(5, "graph cannot be closed during a test"),
              3},
    CheckCase{"OrdinaryBeforeEscape", kAmpTestRunning + "atten 1;atten 2~close\r", kNewFirmware,
              W(3, "change of attenuator setting during test"), 1},
    CheckCase{"EscapeEmptiesTheLine", "bogus\x1bquit\r", kNewFirmware, "", 0},
    CheckCase{"ColumnsRestartAfterSemicolon", "\x1bquit;message \xE9\r", kNewFirmware,
              E(2, 9, "Invalid ASCII character 0xE9"), 2},
    CheckCase{"LastSemicolonEndsACommand", "\x1bquit;", kNewFirmware, "", 0}),
    CaseName);

// A second impedance test is an error, but a second amplitude test only warns. A test on the other
// kind of graph is an error. Test arguments are read in order until a word: "5 x -3" gives
// nothing, so -3 and the point count are never checked. loadgraph takes the graph kind from a
// lower-case extension: .gad is amplitude, .gzd and .gxd are impedance. 58 characters plus ".gad"
// make 62 and pass, one more fails. An open loop view makes each close an error and survives the
// close.
INSTANTIATE_TEST_SUITE_P(TestsAndDocuments, ScriptCheckTable, ::testing::Values(
    CheckCase{"AmpTestWithoutGraph", "amptest 1000 2000 1\r", kNewFirmware,
              W(1, "amplitude test started started without a graph being opened") +
                  W(1, "points set to less than two"),
              1},
    CheckCase{"AmpTestOnImpedanceGraph", "newimpf\ramptest 1 2 3\r", kNewFirmware,
              E(2, "amplitude test started started on impedance graph"), 2},
    CheckCase{"ImpTestOnAmplitudeGraph", "newampf\rimptest 1 2 3\r", kNewFirmware,
              E(2, "impedance test started on amplitude graph"), 2},
    CheckCase{"ImpTestWithoutGraph", "imptest 1 2 3\r", kNewFirmware,
              W(1, "impedance test started started without a graph being opened"), 1},
    CheckCase{"TwoImpTests", "newimpf\rimptest 1 2 3\rimptest 1 2 3\r", kNewFirmware,
              E(3, "impedance test started when test already running"), 2},
    CheckCase{"TwoAmpTests", "newampf\ramptest 1 2 3\ramptest 1 2 3\r", kNewFirmware,
              W(3, "amplitude test started when test already running"), 1},
    CheckCase{"TestNumbers", "newampf\ramptest -1 -2 1\r", kNewFirmware,
              E(2, "start frequency with invalid data -1") + E(2, "end frequency with invalid data -2") +
                  W(2, "points set to less than two"),
              3},
    CheckCase{"TestNumbersStopAtAWord", "newampf\ramptest 5 x -3\r", kNewFirmware, "", 0},
    CheckCase{"TestNumbersNotANumber", "newampf\ramptest abc\rwait\ramptest\r", kNewFirmware, "", 0},
    CheckCase{"WaitWithoutTest", "wait\r", kNewFirmware,
              W(1, "wait command with out a test in progress will have no effect"), 1},
    CheckCase{"WaitEndsTheTest", kAmpTestRunning + "wait\rclose\r", kNewFirmware, "", 0},
    CheckCase{"NewDocumentWhileOneIsOpen", "newampf\rnewimpf\rclose\rnewreaf\r", kNewFirmware,
              W(2, "a document is already open"), 1},
    CheckCase{"NewAmpfLeavesTheImpedanceFlag", "newimpf\rnewampf\rimptest 1 2 3\r", kNewFirmware,
              W(2, "a document is already open") + E(3, "impedance test started on amplitude graph"), 3},
    CheckCase{"LoadGraphAmplitude", "loadgraph a.gad\ramptest 1 2 3\r", kNewFirmware, "", 0},
    CheckCase{"LoadGraphImpedance", "newampf\rloadgraph a.gzd\rimptest 1 2 3\r", kNewFirmware, "", 0},
    CheckCase{"LoadGraphReactance", "loadgraph a.gxd\ramptest 1 2 3\r", kNewFirmware,
              E(2, "amplitude test started started on impedance graph"), 2},
    CheckCase{"LoadGraphUpperCaseExtension", "loadgraph PLOT.GAD\r", kNewFirmware,
              E(1, "loadgraph command without valid extension (.gad|.gzd|.gxd)"), 2},
    CheckCase{"LoadGraphAlone", "loadgraph\rloadgraph \r", kNewFirmware,
              E(1, "loadgraph with missing file name") + E(2, "loadgraph with missing file name"), 2},
    CheckCase{"LoadGraphName62", "loadgraph " + std::string(58, 'n') + ".gad\r", kNewFirmware, "", 0},
    CheckCase{"LoadGraphName63", "loadgraph " + std::string(59, 'n') + ".gad\r", kNewFirmware,
              E(1, "loadgraph command with file name greater than 62 characters"), 2},
    CheckCase{"LoadGraphLongWithoutExtension", "loadgraph " + std::string(63, 'n') + "\r", kNewFirmware,
              E(1, "loadgraph command without valid extension (.gad|.gzd|.gxd)") +
                  E(1, "loadgraph command with file name greater than 62 characters"),
              2},
    CheckCase{"CloseWithLoopView", "newimpf\rshowloop 1\rclose\r", kNewFirmware,
              E(3, "Admittance loop view must be closed before the graph"), 2},
    CheckCase{"LoopViewClosedFirst", "newimpf\rshowloop 1\rshowloop 0\rclose\r", kNewFirmware, "", 0},
    CheckCase{"LoopViewStaysAfterClose", "newimpf\rshowloop 1\rclose\rnewimpf\rclose\r", kNewFirmware,
              E(3, "Admittance loop view must be closed before the graph") +
                  E(5, "Admittance loop view must be closed before the graph"),
              2},
    CheckCase{"ShowLoopWordCountsAsShown", "newimpf\rshowloop on\rclose\r", kNewFirmware,
              E(3, "Admittance loop view must be closed before the graph"), 2},
    CheckCase{"ShowLoopWithoutOption", "newimpf\rshowloop\r", kNewFirmware, E(2, "showloop without option"), 2},
    CheckCase{"ShowLoopWithoutDocument", "showloop 1\r", kNewFirmware,
              E(1, "Document must be open to show admittance loop view"), 2},
    CheckCase{"ShowLoopOnAmplitudeDocument", "newampf\rshowloop 1\r", kNewFirmware,
              E(2, "Wrong type of document open for admittance loop view") +
                  E(2, "Document must be open to show admittance loop view"),
              2},
    CheckCase{"AnalysisWithoutDocument", "addfzqc 1\r", kNewFirmware,
              E(1, "Impedance / Reactance document must be open for analysis"), 2},
    CheckCase{"AnalysisOnAmplitudeDocument", "newampf\raddfzqc 1\r", kNewFirmware,
              E(2, "Wrong type of document open for analysis") +
                  E(2, "Impedance / Reactance document must be open for analysis"),
              2}),
    CaseName);

// A point count below two warns, whether it is negative, a word or 1. Blanks alone count as no
// number. endfreq with no data warns, a negative value is an error, and a word passes silently.
// startfreq -99999999999 is reported as -2147483648, the smallest 32-bit value. ":", "/", "<", "|"
// and ">" in a file name warn. The second blank after message belongs to the text, making it 63
// characters.
INSTANTIATE_TEST_SUITE_P(Arguments, ScriptCheckTable, ::testing::Values(
    CheckCase{"PointsBelowTwo", "points -5\rpoints many\rpoints 1\rpoints 2\r", kNewFirmware,
              W(1, "points command with less than two points") + W(2, "points command with less than two points") +
                  W(3, "points command with less than two points"),
              1},
    CheckCase{"PointsWithoutNumber", "points\rpoints   \r", kNewFirmware,
              W(1, "points command without number of points") + W(2, "points command without number of points"), 1},
    CheckCase{"EndFrequency", "endfreq\rendfreq abc\rendfreq -1\rendfreq  7\r", kNewFirmware,
              W(1, "end frequency with no data") + E(3, "end frequency with invalid data -1"), 3},
    CheckCase{"StartFrequency", "startfreq\rstartfreq abc\rstartfreq -99999999999\r", kNewFirmware,
              W(1, "start frequency with no data") + E(3, "start frequency with invalid data -2147483648"), 3},
    CheckCase{"FileNameCharacters", "savegraph c:plot.gzd\rexportbmp a/b.bmp\rexportjpg ok.jpg\rexportwmf <|>\r",
              kNewFirmware,
              W(1, "Characters removed from file name") + W(2, "Characters removed from file name") +
                  W(4, "Characters removed from file name"),
              1},
    CheckCase{"TextOf62And63Characters",
              "message " + std::string(62, 'm') + "\rmessage " + std::string(63, 'm') + "\rprompt " +
                  std::string(63, 'p') + "\rpromptabort " + std::string(63, 'p') + "\rpromptnotabort " +
                  std::string(62, 'p') + "\r",
              kNewFirmware,
              W(2, "message text will be truncated to 62 characters") +
                  W(3, "prompt text will be truncated to 62 characters") +
                  W(4, "prompt text will be truncated to 62 characters"),
              1},
    CheckCase{"SecondBlankBelongsToTheArgument", "message  " + std::string(62, 'm') + "\r", kNewFirmware,
              W(1, "message text will be truncated to 62 characters"), 1}),
    CaseName);

// "newimpf newreaf" and "exporttxt exportalltxt.txt" are refused on old firmware although newimpf
// and exporttxt alone pass there. showloop on old firmware gives only the firmware error. Just
// below 1.16, newreaf, exportalltxt, addfzqc and showloop are each refused.
INSTANTIATE_TEST_SUITE_P(Firmware, ScriptCheckTable, ::testing::Values(
    CheckCase{"OldFirmwareShowLoop", "newimpf\rshowloop 1\r", kOldFirmware,
              E(2, "Command not supported by this version of firmware (1.10)"), 2},
    CheckCase{"NewFirmwareShowLoopWithoutDocument", "showloop 1\r", kNewFirmware,
              E(1, "Document must be open to show admittance loop view"), 2},
    CheckCase{"GatedCommandsJustBelow", "newreaf\rexportalltxt a.txt\raddfzqc 1\rshowloop 0\r", kJustBelow,
              E(1, "Command not supported by this version of firmware (1.16)") +
                  E(2, "Command not supported by this version of firmware (1.16)") +
                  E(3, "Command not supported by this version of firmware (1.16)") +
                  E(4, "Command not supported by this version of firmware (1.16)"),
              2},
    CheckCase{"GatedCommandsAt116", "newreaf\rexportalltxt a.txt\raddfzqc 1\rshowloop 0\r", kNewFirmware, "", 0},
    CheckCase{"UngatedCommandsOnOldFirmware", "newimpf\rexporttxt a.txt\r", kOldFirmware, "", 0},
    CheckCase{"GateFollowsTheTextOfTheLine", "newimpf newreaf\rexporttxt exportalltxt.txt\r", kOldFirmware,
              E(1, "Command not supported by this version of firmware (1.10)") +
                  E(2, "Command not supported by this version of firmware (1.10)"),
              2}),
    CaseName);

// Each command used while a test runs (lines 1 and 2 start it; the command is line 3).
INSTANTIATE_TEST_SUITE_P(DuringATest, ScriptCheckTable, ::testing::Values(
    CheckCase{"Abort", kAmpTestRunning + "abort\r", kNewFirmware, W(3, "unexpected abort command during a test"), 1},
    CheckCase{"Atten", kAmpTestRunning + "atten 2\r", kNewFirmware, W(3, "change of attenuator setting during test"), 1},
    CheckCase{"Close", kAmpTestRunning + "close\r", kNewFirmware, E(3, "graph cannot be closed during a test"), 2},
    CheckCase{"CheckMask", kAmpTestRunning + "checkmask 1 1 1 1\r", kNewFirmware,
              E(3, "mask cannot be checked during a test"), 2},
    CheckCase{"EndFreq", kAmpTestRunning + "endfreq\r", kNewFirmware,
              W(3, "end frequency not valid until the next test") + W(3, "end frequency with no data"), 1},
    CheckCase{"StartFreq", kAmpTestRunning + "startfreq -4\r", kNewFirmware,
              W(3, "start frequency not valid until the next test") + E(3, "start frequency with invalid data -4"), 3},
    CheckCase{"ExportBmp", kAmpTestRunning + "exportbmp a:b\r", kNewFirmware,
              E(3, "BMP image cannot be exported during a test") + W(3, "Characters removed from file name"), 3},
    CheckCase{"ExportJpg", kAmpTestRunning + "exportjpg a\r", kNewFirmware,
              E(3, "JPEG image cannot be exported during a test"), 2},
    CheckCase{"ExportWmf", kAmpTestRunning + "exportwmf a\r", kNewFirmware,
              E(3, "WMF image cannot be exported during a test"), 2},
    CheckCase{"ExportTxt", kAmpTestRunning + "exporttxt a\r", kNewFirmware,
              E(3, "data cannot be exported during a test"), 2},
    CheckCase{"ExportAllTxtOnOldFirmware", kAmpTestRunning + "exportalltxt a?\r", kOldFirmware,
              E(3, "Command not supported by this version of firmware (1.10)") +
                  E(3, "data cannot be exported during a test") + W(3, "Characters removed from file name"),
              3},
    CheckCase{"Linear", kAmpTestRunning + "linear 1\r", kNewFirmware,
              E(3, "sweep type will not be changed until next test"), 2},
    CheckCase{"Points", kAmpTestRunning + "points 1\r", kNewFirmware,
              W(3, "points command with less than two points") + W(3, "number of points changed during a test"), 1},
    CheckCase{"PrintGraph", kAmpTestRunning + "printgraph 1\r", kNewFirmware,
              E(3, "a graph cannot be printed during a test"), 2},
    CheckCase{"PromptNotAbort", kAmpTestRunning + "promptnotabort " + std::string(63, 'p') + "\r", kNewFirmware,
              W(3, "prompt text will be truncated to 62 characters") + W(3, "possible abort during a test"), 1},
    CheckCase{"PromptAbort", kAmpTestRunning + "promptabort go\r", kNewFirmware,
              W(3, "possible abort during a test"), 1},
    CheckCase{"Prompt", kAmpTestRunning + "prompt go\r", kNewFirmware, "", 0},
    CheckCase{"Quit", kAmpTestRunning + "quit\r", kNewFirmware, E(3, "application cannot be quit during a test"), 2},
    CheckCase{"SaveGraph", kAmpTestRunning + "savegraph a.gad\r", kNewFirmware,
              E(3, "a graph can't be saved during a test"), 2},
    CheckCase{"SetPen", kAmpTestRunning + "setpen 1\r", kNewFirmware, E(3, "pen cannot be changed during a test"), 2},
    CheckCase{"SetPin", kAmpTestRunning + "setpin 1\r", kNewFirmware, W(3, "change in digital IO during a test"), 1},
    CheckCase{"SweepMode", kAmpTestRunning + "sweepmode 1\r", kNewFirmware,
              W(3, "sweep will not be changed until the test has completed"), 1},
    CheckCase{"ImpTest", kAmpTestRunning + "imptest 1 2 3\r", kNewFirmware,
              E(3, "impedance test started when test already running") +
                  E(3, "impedance test started on amplitude graph"),
              2},
    CheckCase{"NoCheckDuringTest", kAmpTestRunning + "title t\rlegend l\ridlefreq 1\rperiod 1\rphase 1\rsleep 1\r"
                                                     "exportformat 1\rmessage m\r",
              kNewFirmware, "", 0}),
    CaseName);

// The table holds 40 entries, with "#" first, newimpf at index 20 and addfzqc last. Every help
// text contains "<CR>" followed by CR LF.
TEST(ScriptCommandTable, HasFortyEntriesWithHelp)
{
    ScriptCheckState state;
    const auto commands = ResetScriptCheckState(state);
    ASSERT_EQ(commands.size(), 40u);
    EXPECT_STREQ(commands.front().word, "#");
    EXPECT_STREQ(commands[20].word, "newimpf");
    EXPECT_STREQ(commands.back().word, "addfzqc");
    for (const ScriptCommand& command : commands)
        EXPECT_NE(std::string(command.help).find("<CR>\r\n"), std::string::npos) << command.word;
}

// The first check ends with an impedance test running and escape mode left on by the final ESC.
// The second check on the same Checker gives the no-graph warning and treats "quit;close" as one
// unknown command, so the reset cleared the document, the test and escape mode: result 3.
TEST(ScriptCheckState, ResetClearsEverythingBetweenChecks)
{
    Checker checker;
    checker.Check("newimpf\rimptest 1 2 3\rshowloop 1\r\x1b", kOldFirmware);
    EXPECT_TRUE(checker.state.bfImpTestRunning);
    EXPECT_TRUE(checker.parser.bfEscapeMode);

    // The same checker again: no test runs, no document is open, no escape mode.
    EXPECT_EQ(checker.Check("imptest 1 2 3\rquit;close\r", kNewFirmware), 3);
    EXPECT_EQ(checker.Text(), W(1, "impedance test started started without a graph being opened") +
                                  E(2, "invalid command \"quit;close\""));
}

// FeedScriptText returns at each refused character and resumes from the next one: first 'y' at
// column 257, then 'z', then the end of text. By then the unterminated line has been counted, so
// iLine is 2.
TEST(FeedScriptText, StopsAtEachRefusedByteAndGoesOnFromTheNext)
{
    Checker checker;
    const std::string script = "title " + k250 + "yz";
    InitReportBuffer(checker.report, checker.storage.data(), kReportSize);
    const auto commands = ResetScriptCheckState(checker.state);
    InitScriptParser(checker.parser, commands, script.c_str(), checker.report, checker.state);
    EXPECT_EQ(FeedScriptText(checker.parser), kFeedLineTooLong);
    EXPECT_EQ(checker.parser.iColumn, 257u);
    EXPECT_EQ(FeedScriptText(checker.parser), kFeedLineTooLong);
    EXPECT_EQ(FeedScriptText(checker.parser), kFeedEndOfText);
    EXPECT_EQ(checker.parser.iLine, 2u);
}

// FeedChar returns 0 for a zero byte either way. Only after an ESC (27) has turned on escape mode
// does the zero end the line, setting found and moving iLine to 2. Without it, found is false and
// iLine stays 1.
TEST(FeedChar, ZeroByteEndsALineOnlyInEscapeMode)
{
    Checker checker;
    InitReportBuffer(checker.report, checker.storage.data(), kReportSize);
    const auto commands = ResetScriptCheckState(checker.state);
    InitScriptParser(checker.parser, commands, "", checker.report, checker.state);
    bool found = true;
    for (const char c : std::string("quit"))
        FeedChar(checker.parser, static_cast<unsigned char>(c), found);
    EXPECT_EQ(FeedChar(checker.parser, 0, found), 0);
    EXPECT_FALSE(found);
    EXPECT_EQ(checker.parser.iLine, 1u);

    FeedChar(checker.parser, 27, found);
    for (const char c : std::string("quit"))
        FeedChar(checker.parser, static_cast<unsigned char>(c), found);
    EXPECT_EQ(FeedChar(checker.parser, 0, found), 0);
    EXPECT_TRUE(found);
    EXPECT_EQ(checker.parser.iLine, 2u);
}

// 64 bytes hold only the start of the first warning. Every other finding is dropped from the text
// yet still counted: 3 warnings and 1 error, result 3.
TEST(FullReport, ResultCountsFindingsThatNoLongerFit)
{
    Checker checker(64);
    EXPECT_EQ(checker.Check("wait\rwait\rwait\rbogus\r", kNewFirmware), 3);
    EXPECT_EQ(checker.Text().size(), 64u);
    std::int32_t errors = 0;
    std::int32_t warnings = 0;
    GetReportCounts(checker.report, &errors, &warnings);
    EXPECT_EQ(errors, 1);
    EXPECT_EQ(warnings, 3);
}

// ---- random scripts -------------------------------------------------------------------

std::string RandomScript(std::mt19937& random, std::size_t length)
{
    // Mostly the bytes the assembler treats specially and pieces of command words,
    // so the checks and the state changes are reached, with any byte in between.
    static const std::vector<std::string> pieces = {
        "\r", "\n", "\r\n", "\x1b", "\b", ";", "~", " ", "\t", "@", "#", "-1", "5", ".gad", ".gzd", ":",
        "amptest ", "imptest ", "wait", "close", "newampf", "newimpf", "newreaf ", "showloop ", "addfzqc",
        "loadgraph ", "points ", "startfreq ", "endfreq ", "message ", "promptabort ", "savegraph ",
        "exportalltxt ", "quit", "%s%n%d"};
    // One draw in four adds a single byte from 1 to 255, never zero, since zero would end the text
    // early. The others add a whole piece.
    std::uniform_int_distribution<int> choice(0, 3);
    std::uniform_int_distribution<std::size_t> piece(0, pieces.size() - 1);
    std::uniform_int_distribution<int> byte(1, 255);
    std::string script;
    while (script.size() < length) {
        if (choice(random) == 0)
            script.push_back(static_cast<char>(byte(random)));
        else
            script += pieces[piece(random)];
    }
    // The last piece may overshoot, so the script is cut to the exact length, perhaps inside a
    // piece or between a CR and its LF.
    script.resize(length);
    return script;
}

// Findings start their own line of the report: no finding text holds a CR or LF.
void CountFindings(const std::string& report, std::int32_t& errors, std::int32_t& warnings)
{
    errors = 0;
    warnings = 0;
    std::size_t start = 0;
    // Looks for a finding prefix at the start of each report line. The last line need not end with
    // CR LF; the loop stops there.
    while (start < report.size()) {
        if (report.compare(start, 11, "ERROR line ") == 0)
            ++errors;
        else if (report.compare(start, 13, "WARNING line ") == 0)
            ++warnings;
        const std::size_t end = report.find("\r\n", start);
        if (end == std::string::npos)
            break;
        start = end + 2;
    }
}

TEST(RandomScripts, CountsMatchTheFindingsWritten)
{
    // The fixed seed lets a failing round be rerun by its number. Lengths reach the size limit of
    // 25600.
    std::mt19937 random(20261214);
    std::uniform_int_distribution<std::size_t> length(0, 25600);
    // With 16 MiB of storage no finding is ever cut from large's text. control uses the control's
    // 32768 bytes.
    Checker large(1u << 24);
    Checker control;
    for (int round = 0; round < 60; ++round) {
        const std::string script = RandomScript(random, length(random));
        // Even rounds use the new firmware and odd rounds the old, so gated commands are both
        // accepted and refused.
        const double firmware = round % 2 == 0 ? kNewFirmware : kOldFirmware;
        const ScriptCheckResult result = large.Check(script, firmware);

        std::int32_t errors = 0;
        std::int32_t warnings = 0;
        GetReportCounts(large.report, &errors, &warnings);
        std::int32_t shownErrors = 0;
        std::int32_t shownWarnings = 0;
        CountFindings(large.Text(), shownErrors, shownWarnings);
        // The counts must equal the findings written, so each counted finding reaches the text
        // when there is room.
        ASSERT_EQ(shownErrors, errors) << "round " << round;
        ASSERT_EQ(shownWarnings, warnings) << "round " << round;
        ASSERT_EQ(result, (errors > 0 ? 2 : 0) + (warnings > 0 ? 1 : 0));

        // In the control's report size the text is cut but the result is the same.
        EXPECT_EQ(control.Check(script, firmware), result) << "round " << round;
        // The cut report must be exactly the first 32768 characters of the large one, or all of it
        // when shorter.
        EXPECT_EQ(control.Text(), large.Text().substr(0, kReportSize)) << "round " << round;
    }
}

}  // namespace
}  // namespace ferrow
