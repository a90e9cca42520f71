/*
 * Holds the table of the 40 script commands, each with a check function and help text, and the
 * checks themselves. Each check reads and updates the ScriptCheckState the parser points at, and
 * reports at the parser's current line with no column. amptest and imptest mark a test as running
 * and wait clears it. newampf, newimpf, newreaf and loadgraph set the kind of document open and
 * close clears it, and four commands are gated on the firmware version.
 */
#include "ScriptCommand.h"

#include <array>
#include <cstring>

#include "ReportBuffer.h"
#include "ScriptArgument.h"
#include "ScriptCheckState.h"
#include "ScriptParser.h"

namespace ferrow {
namespace {

// Oldest firmware that knows exportalltxt, newreaf, showloop and addfzqc. The
// comparison is made in single precision, so a version of 1.16 passes.
constexpr float kFirmwareForNewCommands = 1.16f;

// Characters removed from a file name before the instrument uses it.
constexpr char kFileNameCharacters[] = "\\/:*?\"<>|";

// ---- common parts of the checks -------------------------------------------------

ScriptCheckState& State(ScriptParser& parser)
{
    // The parser must already point at a state, and InitScriptParser is given the control's own.
    return *parser.pState;
}

void Warning(ScriptParser& parser, ReportBuffer& report, const char* text)
{
    // The text goes through "%s", so a percent sign in it is printed literally.
    ReportMessage(report, parser.iLine, 0, kSeverityWarning, "%s", text);
}

void Error(ScriptParser& parser, ReportBuffer& report, const char* text)
{
    ReportMessage(report, parser.iLine, 0, kSeverityError, "%s", text);
}

void WarnDuringTest(ScriptParser& parser, ReportBuffer& report, const char* text)
{
    if (State(parser).duringTest())
        Warning(parser, report, text);
}

void ErrorDuringTest(ScriptParser& parser, ReportBuffer& report, const char* text)
{
    if (State(parser).duringTest())
        Error(parser, report, text);
}

bool LineContains(const ScriptParser& parser, const char* text)
{
    // Searches the whole line, not only the command name, which tells apart two commands sharing
    // one check: a line reading "exporttxt" does not contain "exportalltxt".
    return std::strstr(parser.szLine, text) != nullptr;
}

void CheckFirmware(ScriptParser& parser, ReportBuffer& report)
{
    const float version = State(parser).fltFirmwareVersion;
    // The comparison is in single precision, so a host version of 1.16 rounds to the same float as
    // the constant and passes, while 1.15 fails. A version of 0, as left by a reset, fails every
    // gated command.
    if (version < kFirmwareForNewCommands) {
        ReportMessage(report, parser.iLine, 0, kSeverityError,
                      "Command not supported by this version of firmware (%.2f)\r\n", static_cast<double>(version));
    }
}

void CheckFileName(ScriptParser& parser, ReportBuffer& report, char* argument)
{
    // An empty name is not checked. The strip changes the argument in place, and one warning is
    // given however many characters went, so "a/b:c.txt" becomes "abc.txt".
    if (*argument != 0 && StripFileNameChars(argument, kFileNameCharacters) > 0)
        Warning(parser, report, "Characters removed from file name\r\n");
}

void CheckTextLength(ScriptParser& parser, ReportBuffer& report, const char* argument, const char* text)
{
    // Only text longer than 62 characters warns; exactly 62 passes.
    if (std::strlen(argument) > kInstrumentTextLength)
        Warning(parser, report, text);
}

void ReportInvalidData(ScriptParser& parser, ReportBuffer& report, const char* format, int value)
{
    ReportMessage(report, parser.iLine, 0, kSeverityError, format, value);
}

// Start, end and points of amptest and imptest.
void CheckTestNumbers(ScriptParser& parser, ReportBuffer& report, const char* argument)
{
    // These defaults stand for values the argument leaves out: "100" reads as start 100, end 0 and
    // two points, which draws no finding.
    int numbers[3] = {0, 0, 2};
    // An empty argument is not checked at all.
    if (ReadWholeNumbers(argument, numbers, 3) < 0)
        return;
    if (numbers[0] < 0)
        ReportInvalidData(parser, report, "start frequency with invalid data %d\r\n", numbers[0]);
    if (numbers[1] < 0)
        ReportInvalidData(parser, report, "end frequency with invalid data %d\r\n", numbers[1]);
    // "100 200 1" warns here; points below two are only a warning, unlike negative frequencies.
    if (numbers[2] < 2)
        Warning(parser, report, "points set to less than two\r\n");
}

// startfreq and endfreq: a frequency that is only used by the next test.
void CheckFrequency(ScriptParser& parser, ReportBuffer& report, const char* argument, const char* duringTest,
                    const char* noData, const char* invalidData)
{
    // The during-test warning is given whatever the value.
    WarnDuringTest(parser, report, duringTest);
    int frequency = 0;
    // Empty text warns of missing data, while text that does not start with a number, such as
    // "abc", leaves 0 and draws no finding.
    if (ReadWholeNumbers(argument, &frequency, 1) < 0)
        Warning(parser, report, noData);
    else if (frequency < 0)
        ReportInvalidData(parser, report, invalidData, frequency);
}

// ---- the checks, one per command ---------------------------------------------------

// Commands with nothing to check, the comment among them.
int CheckNothing(ScriptParser&, ReportBuffer&, char*)
{
    // Every check returns 0 whatever it finds; findings are recorded only in the report.
    return 0;
}

int CheckAbort(ScriptParser& parser, ReportBuffer& report, char*)
{
    WarnDuringTest(parser, report, "unexpected abort command during a test\r\n");
    return 0;
}

int CheckAmpTest(ScriptParser& parser, ReportBuffer& report, char* argument)
{
    ScriptCheckState& state = State(parser);
    // A second amplitude test is only a warning here, unlike imptest, where it is an error.
    WarnDuringTest(parser, report, "amplitude test started when test already running\r\n");
    // The impedance flag is tested first, so with both flags set this gives the error, not the
    // warning.
    if (state.bfImpDocumentOpen)
        Error(parser, report, "amplitude test started started on impedance graph\r\n");
    else if (!state.bfAmpDocumentOpen)
        Warning(parser, report, "amplitude test started started without a graph being opened\r\n");
    CheckTestNumbers(parser, report, argument);
    // The test counts as running even when the line drew errors, so later lines are checked as
    // during a test until wait.
    state.bfAmpTestRunning = true;
    return 0;
}

int CheckAtten(ScriptParser& parser, ReportBuffer& report, char*)
{
    WarnDuringTest(parser, report, "change of attenuator setting during test\r\n");
    return 0;
}

int CheckClose(ScriptParser& parser, ReportBuffer& report, char*)
{
    ScriptCheckState& state = State(parser);
    ErrorDuringTest(parser, report, "graph cannot be closed during a test\r\n");
    // An open loop view is an error on its own, even outside a test.
    if (state.bfLoopViewShown)
        Error(parser, report, "Admittance loop view must be closed before the graph\r\n");
    // Both kinds are cleared, so a later test, showloop or addfzqc sees no document.
    state.bfAmpDocumentOpen = false;
    state.bfImpDocumentOpen = false;
    return 0;
}

int CheckCheckMask(ScriptParser& parser, ReportBuffer& report, char*)
{
    ErrorDuringTest(parser, report, "mask cannot be checked during a test\r\n");
    return 0;
}

int CheckEndFreq(ScriptParser& parser, ReportBuffer& report, char* argument)
{
    CheckFrequency(parser, report, argument, "end frequency not valid until the next test\r\n",
                   "end frequency with no data\r\n", "end frequency with invalid data %d\r\n");
    return 0;
}

int CheckStartFreq(ScriptParser& parser, ReportBuffer& report, char* argument)
{
    CheckFrequency(parser, report, argument, "start frequency not valid until the next test\r\n",
                   "start frequency with no data\r\n", "start frequency with invalid data %d\r\n");
    return 0;
}

int CheckExportBmp(ScriptParser& parser, ReportBuffer& report, char* argument)
{
    ErrorDuringTest(parser, report, "BMP image cannot be exported during a test\r\n");
    CheckFileName(parser, report, argument);
    return 0;
}

int CheckExportJpg(ScriptParser& parser, ReportBuffer& report, char* argument)
{
    ErrorDuringTest(parser, report, "JPEG image cannot be exported during a test\r\n");
    CheckFileName(parser, report, argument);
    return 0;
}

int CheckExportWmf(ScriptParser& parser, ReportBuffer& report, char* argument)
{
    ErrorDuringTest(parser, report, "WMF image cannot be exported during a test\r\n");
    CheckFileName(parser, report, argument);
    return 0;
}

// exportalltxt and exporttxt share this check; only exportalltxt needs new firmware.
int CheckExportText(ScriptParser& parser, ReportBuffer& report, char* argument)
{
    if (LineContains(parser, "exportalltxt"))
        CheckFirmware(parser, report);
    ErrorDuringTest(parser, report, "data cannot be exported during a test\r\n");
    CheckFileName(parser, report, argument);
    return 0;
}

int CheckImpTest(ScriptParser& parser, ReportBuffer& report, char* argument)
{
    ScriptCheckState& state = State(parser);
    ErrorDuringTest(parser, report, "impedance test started when test already running\r\n");
    // Here the amplitude flag is tested first, so with both flags set this gives the
    // amplitude-graph error.
    if (state.bfAmpDocumentOpen)
        Error(parser, report, "impedance test started on amplitude graph\r\n");
    else if (!state.bfImpDocumentOpen)
        Warning(parser, report, "impedance test started started without a graph being opened\r\n");
    CheckTestNumbers(parser, report, argument);
    state.bfImpTestRunning = true;
    return 0;
}

int CheckLinear(ScriptParser& parser, ReportBuffer& report, char*)
{
    // Changing the sweep type during a test is an error, while sweepmode during a test is only a
    // warning.
    ErrorDuringTest(parser, report, "sweep type will not be changed until next test\r\n");
    return 0;
}

// The first extension found decides which kind of document is open afterwards.
bool ApplyGraphExtension(ScriptCheckState& state, const char* argument)
{
    // ".gad" is looked for first wherever it appears, so "x.gzd.gad" and "x.gad.gzd" both open an
    // amplitude document.
    if (std::strstr(argument, ".gad") != nullptr) {
        state.bfImpDocumentOpen = false;
        state.bfAmpDocumentOpen = true;
    } else if (std::strstr(argument, ".gzd") != nullptr || std::strstr(argument, ".gxd") != nullptr) {
        state.bfAmpDocumentOpen = false;
        state.bfImpDocumentOpen = true;
    } else {
        // With no known extension the document flags are left as they were.
        return false;
    }
    return true;
}

int CheckLoadGraph(ScriptParser& parser, ReportBuffer& report, char* argument)
{
    // A missing name ends the check, so no extension or length error is added for it.
    if (*argument == 0) {
        Error(parser, report, "loadgraph with missing file name\r\n");
        return 0;
    }
    // The extension sets the document kind even when the name then proves too long.
    if (!ApplyGraphExtension(State(parser), argument))
        Error(parser, report, "loadgraph command without valid extension (.gad|.gzd|.gxd)\r\n");
    if (std::strlen(argument) > kInstrumentTextLength)
        Error(parser, report, "loadgraph command with file name greater than 62 characters\r\n");
    return 0;
}

int CheckMessage(ScriptParser& parser, ReportBuffer& report, char* argument)
{
    CheckTextLength(parser, report, argument, "message text will be truncated to 62 characters\r\n");
    return 0;
}

void WarnDocumentAlreadyOpen(ScriptParser& parser, ReportBuffer& report)
{
    const ScriptCheckState& state = State(parser);
    if (state.bfAmpDocumentOpen || state.bfImpDocumentOpen)
        Warning(parser, report, "a document is already open\r\n");
}

int CheckNewAmpf(ScriptParser& parser, ReportBuffer& report, char*)
{
    WarnDocumentAlreadyOpen(parser, report);
    State(parser).bfAmpDocumentOpen = true;
    return 0;
}

// newimpf and newreaf share this check; only newreaf needs new firmware.
int CheckNewImpf(ScriptParser& parser, ReportBuffer& report, char*)
{
    WarnDocumentAlreadyOpen(parser, report);
    if (LineContains(parser, "newreaf"))
        CheckFirmware(parser, report);
    State(parser).bfImpDocumentOpen = true;
    return 0;
}

int CheckPoints(ScriptParser& parser, ReportBuffer& report, char* argument)
{
    int points = 0;
    // "abc" leaves points at 0 and so warns of fewer than two; only empty text warns of a missing
    // number.
    if (ReadWholeNumbers(argument, &points, 1) < 0)
        Warning(parser, report, "points command without number of points\r\n");
    else if (points < 2)
        Warning(parser, report, "points command with less than two points\r\n");
    // The during-test warning comes after the count checks, so one line can give two warnings.
    WarnDuringTest(parser, report, "number of points changed during a test\r\n");
    return 0;
}

int CheckPrintGraph(ScriptParser& parser, ReportBuffer& report, char*)
{
    ErrorDuringTest(parser, report, "a graph cannot be printed during a test\r\n");
    return 0;
}

int CheckPrompt(ScriptParser& parser, ReportBuffer& report, char* argument)
{
    CheckTextLength(parser, report, argument, "prompt text will be truncated to 62 characters\r\n");
    return 0;
}

// promptnotabort and promptabort share this check.
int CheckPromptAbort(ScriptParser& parser, ReportBuffer& report, char* argument)
{
    CheckTextLength(parser, report, argument, "prompt text will be truncated to 62 characters\r\n");
    // promptnotabort also warns here during a test, since both prompt variants share this check.
    WarnDuringTest(parser, report, "possible abort during a test\r\n");
    return 0;
}

int CheckQuit(ScriptParser& parser, ReportBuffer& report, char*)
{
    ErrorDuringTest(parser, report, "application cannot be quit during a test\r\n");
    return 0;
}

int CheckSaveGraph(ScriptParser& parser, ReportBuffer& report, char* argument)
{
    ErrorDuringTest(parser, report, "a graph can't be saved during a test\r\n");
    CheckFileName(parser, report, argument);
    return 0;
}

int CheckSetPen(ScriptParser& parser, ReportBuffer& report, char*)
{
    ErrorDuringTest(parser, report, "pen cannot be changed during a test\r\n");
    return 0;
}

int CheckSetPin(ScriptParser& parser, ReportBuffer& report, char*)
{
    WarnDuringTest(parser, report, "change in digital IO during a test\r\n");
    return 0;
}

int CheckSweepMode(ScriptParser& parser, ReportBuffer& report, char*)
{
    WarnDuringTest(parser, report, "sweep will not be changed until the test has completed\r\n");
    return 0;
}

int CheckWait(ScriptParser& parser, ReportBuffer& report, char*)
{
    ScriptCheckState& state = State(parser);
    if (!state.duringTest())
        Warning(parser, report, "wait command with out a test in progress will have no effect\r\n");
    // Both running flags are cleared whether or not a test was running.
    state.bfAmpTestRunning = false;
    state.bfImpTestRunning = false;
    return 0;
}

int CheckShowLoop(ScriptParser& parser, ReportBuffer& report, char* argument)
{
    ScriptCheckState& state = State(parser);
    // Firmware is checked before the option, so an old version is reported even when the option is
    // missing.
    CheckFirmware(parser, report);
    int option = 1;  // an option that is not a number shows the view
    // Empty text is an error and leaves the loop view flag as it was.
    if (ReadWholeNumbers(argument, &option, 1) < 0) {
        Error(parser, report, "showloop without option\r\n");
        return 0;
    }
    // The two document tests are independent, so one line can draw both errors.
    if (state.bfAmpDocumentOpen)
        Error(parser, report, "Wrong type of document open for admittance loop view\r\n");
    if (!state.bfImpDocumentOpen)
        Error(parser, report, "Document must be open to show admittance loop view\r\n");
    // The flag follows the option even after errors: 0 closes the view and any other number shows
    // it.
    state.bfLoopViewShown = option != 0;
    return 0;
}

int CheckAddFzqc(ScriptParser& parser, ReportBuffer& report, char*)
{
    const ScriptCheckState& state = State(parser);
    // Firmware is tested before the document kind, so an old version with no document open gives
    // two errors.
    CheckFirmware(parser, report);
    if (state.bfAmpDocumentOpen)
        Error(parser, report, "Wrong type of document open for analysis\r\n");
    if (!state.bfImpDocumentOpen)
        Error(parser, report, "Impedance / Reactance document must be open for analysis\r\n");
    return 0;
}

// Each help text gives the argument letters and <CR> before its description, with CR LF pairs
// between lines.
constexpr std::array<ScriptCommand, 40> kCommands = {{
    {"#", CheckNothing, "<CR>\r\ncomment: the rest of the line is ignored"},
    {"abort", CheckAbort, "<CR>\r\n    stop the running test"},
    {"amptest", CheckAmpTest,
     "s e n t<CR>\r\n    start an amplitude test: start and end frequency, number of points, test period"},
    {"atten", CheckAtten, "c<CR>\r\n    set the attenuator"},
    {"close", CheckClose, "<CR>\r\n    close the active graph"},
    {"checkmask", CheckCheckMask,
     "p P F A<CR>\r\n    test a pen against the mask lines\r\n    and say what to do when it fails"},
    {"endfreq", CheckEndFreq, "e<CR>\r\n    set the end frequency of the next test"},
    {"exportbmp", CheckExportBmp, "s<CR>\r\n    export the graph as a bitmap file"},
    {"exportjpg", CheckExportJpg, "s<CR>\r\n    export the graph as a JPEG file"},
    {"exportformat", CheckNothing, "o p h t d<CR>\r\n    choose what the data export file holds"},
    {"exportalltxt", CheckExportText, "s<CR>\r\n    export the data of every pen as text"},
    {"exporttxt", CheckExportText, "s<CR>\r\n    export the data of the current pen as text"},
    {"exportwmf", CheckExportWmf, "s<CR>\r\n    export the graph as a metafile"},
    {"idlefreq", CheckNothing, "i<CR>\r\n    set the frequency between tests"},
    {"imptest", CheckImpTest,
     "s e n t<CR>\r\n    start an impedance test: start and end frequency, number of points, test period"},
    {"legend", CheckNothing, "s<CR>\r\n    set the legend of the current pen"},
    {"linear", CheckLinear, "l<CR>\r\n    choose a linear or logarithmic sweep"},
    {"loadgraph", CheckLoadGraph, "n<CR>\r\n    load a plot file (.gad, .gzd or .gxd)"},
    {"message", CheckMessage, "s<CR>\r\n    show a message in the status bar"},
    {"newampf", CheckNewAmpf, "s<CR>\r\n    open a new amplitude graph"},
    {"newimpf", CheckNewImpf, "s<CR>\r\n    open a new impedance graph"},
    {"newreaf", CheckNewImpf, "s<CR>\r\n    open a new reactance graph"},
    {"period", CheckNothing, "p<CR>\r\n    set the test period"},
    {"points", CheckPoints, "n<CR>\r\n    set the number of points of the next test"},
    {"printgraph", CheckPrintGraph, "n<CR>\r\n    print the graph"},
    {"prompt", CheckPrompt, "s<CR>\r\n    show a prompt and wait for OK"},
    {"promptnotabort", CheckPromptAbort, "s<CR>\r\n    show a prompt; Cancel goes on with the script"},
    {"promptabort", CheckPromptAbort, "s<CR>\r\n    show a prompt; Cancel stops the script"},
    {"phase", CheckNothing, "p<CR>\r\n    switch phase measurement on or off"},
    {"quit", CheckQuit, "<CR>\r\n    end the script"},
    {"savegraph", CheckSaveGraph, "n<CR>\r\n    save the graph as a plot file"},
    {"setpen", CheckSetPen, "i<CR>\r\n    choose the pen of the next test"},
    {"setpin", CheckSetPin, "i<CR>\r\n    set the digital outputs"},
    {"sleep", CheckNothing, "t<CR>\r\n    wait for a time"},
    {"startfreq", CheckStartFreq, "s<CR>\r\n    set the start frequency of the next test"},
    {"sweepmode", CheckSweepMode, "d<CR>\r\n    set the sweep direction"},
    {"title", CheckNothing, "s<CR>\r\n    set the title of the graph"},
    {"wait", CheckWait, "<CR>\r\n    wait until the running test has ended"},
    {"showloop", CheckShowLoop, "v<CR>\r\n    show (1) or close (0) the admittance loop view"},
    {"addfzqc", CheckAddFzqc, "p<CR>\r\n    add the resonance analysis of a pen to the graph"},
}};

}  // namespace

std::span<const ScriptCommand> ScriptCommandTable()
{
    // A span over the static table, valid for the life of the program.
    return kCommands;
}

std::span<const ScriptCommand> ResetScriptCheckState(ScriptCheckState& state)
{
    // Assigning a fresh value clears all six fields, the firmware version included, which is set
    // to 0.
    state = ScriptCheckState{};
    return ScriptCommandTable();
}

}  // namespace ferrow
