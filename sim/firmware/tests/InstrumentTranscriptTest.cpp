// Transcripts of the simulated instrument: commands in as the PC programs write
// them, records and console text out, checked the way the PC reads them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <thread>

#include "PortRecorder.h"
#include "sim/Instrument.h"

namespace sim {
namespace {

using namespace std::chrono_literals;
using test::field;
using test::i5;
using test::recordsOf;
using test::textOf;

// No delay between points, and a 10 ms absence on reset, which SoftReset sees as the
// re-enumeration time.
InstrumentOptions fastOptions()
{
    InstrumentOptions o;
    o.pointTimeMs = 0;
    o.resetAwayMs = 10;
    return o;
}

class SimInstrument : public ::testing::Test {
protected:
    void TearDown() override
    {
        // The gate is opened first so that firmware held in a send can finish before the
        // instrument is detached.
        port.sendGate.open();
        if (instrument) {
            instrument->detached();
        }
    }

    // Each call builds a new instrument and attaches it to the same recorder.
    void plug(InstrumentOptions options = fastOptions())
    {
        instrument = std::make_unique<Instrument>(std::move(options));
        instrument->attached(port);
    }

    // Pipe 0 is the record link; the console is written on pipe 2 and answers on pipe 3.
    void write(std::string_view bytes, int outPipe = 0) { instrument->received(outPipe, bytes); }

    // Everything sent on pipe 1 since the last clear, split into records; with the garbage fault
    // some entries are not 67 characters long.
    std::vector<std::string> records() const { return recordsOf(port.sent(1)); }

    static size_t countOf(const std::vector<std::string>& records, char letter)
    {
        return std::count_if(records.begin(), records.end(),
                             [letter](const std::string& r) { return r[0] == letter; });
    }

    // Counts over the whole history since port.clear(), so the counts are cumulative within a
    // test.
    bool waitForRecords(char letter, size_t count = 1, std::chrono::milliseconds timeout = 10s)
    {
        return port.waitFor([&] { return countOf(records(), letter) >= count; }, timeout);
    }

    bool waitForText(int inPipe, const std::string& text)
    {
        return port.waitFor([&] { return port.sent(inPipe).find(text) != std::string::npos; });
    }

    // The records from the first with the letter onwards.
    std::vector<std::string> from(char letter) const
    {
        auto all = records();
        auto it = std::find_if(all.begin(), all.end(), [letter](auto& r) { return r[0] == letter; });
        // Empty when no record has the letter.
        return {it, all.end()};
    }

    void downloadScript(const std::string& script)
    {
        // The header announces the byte count, which must match what follows.
        write("loadscript  " + std::to_string(script.size()) + "\r");
        // Pieces as the PC writes them, one cut in the middle of a line.
        size_t half = script.size() / 2;
        write(script.substr(0, half));
        write(script.substr(half));
    }

    test::PortRecorder port;
    std::unique_ptr<Instrument> instrument;
};

void expectWellFormed(const std::vector<std::string>& records)
{
    for (const std::string& r : records) {
        EXPECT_EQ(r.size(), 67u) << r;
        EXPECT_EQ(r.find(':'), 1u) << r;
        EXPECT_EQ(r.substr(65), "\r\n") << r;
    }
}

// An enquiry answer must contain each listed letter, with the serial (V) before the closing X.
TEST_F(SimInstrument, EnquireReportsTheWholeStateSerialBeforeSettings)
{
    InstrumentOptions options = fastOptions();
    options.serialNumber = "A1234";
    plug(options);
    write("enquire 1.13\r");
    ASSERT_TRUE(waitForRecords('X'));
    auto all = records();
    expectWellFormed(all);

    std::string letters;
    for (auto& r : all) {
        letters += r[0];
    }
    for (char expected : std::string("OVLMNABCJKQRtlmX")) {
        EXPECT_NE(letters.find(expected), std::string::npos) << expected;
    }
    EXPECT_LT(letters.find('V'), letters.find('X'));
    EXPECT_EQ(countOf(all, 'l'), 7u);

    auto find = [&](char letter) { return *std::find_if(all.begin(), all.end(), [&](auto& r) { return r[0] == letter; }); };
    std::string o = find('O');
    EXPECT_EQ(o[2], '0');
    // Fields 5, 19 and 33 of O carry the firmware major, minor and build numbers, as the boot test
    // confirms after programming 1.17 build 5.
    EXPECT_EQ(field(o, 5), 1);
    EXPECT_EQ(field(o, 19), 16);
    EXPECT_EQ(field(o, 33), 3);
    EXPECT_EQ(field(o, 47), 2);
    EXPECT_EQ(textOf(find('V')), "A1234");
    std::string x = find('X');
    EXPECT_EQ(x[2], '2');
    // X carries the default start and end frequencies and the point count in field 33.
    EXPECT_EQ(field(x, 5), 1000);
    EXPECT_EQ(field(x, 19), 1000000);
    EXPECT_EQ(field(x, 33), 100);
    EXPECT_EQ(field(x, 47), -1);
    std::string n = find('N');
    EXPECT_EQ(n[2], '1');
    EXPECT_EQ(field(n, 47), 1000000);
}

// The main program's connection: its nine settings lines, "enquire", and its
// answer to the settings record (the nine lines again), which must not bring
// another settings record.
TEST_F(SimInstrument, ConnectionSettingsExchangeEndsAfterOneSettingsRecord)
{
    const std::string settingsLines[] = {"phase  1\r",     "idlefreq -1\r",   "points  100\r",
                                         "atten  0\r",     "repeat  0\r",     "sweepmode  2\r",
                                         "period  0\r",    "startfreq  1000\r", "endfreq  1000000\r"};
    plug();
    for (const auto& line : settingsLines) {
        write(line);
    }
    write("enquire 1.13\r");
    ASSERT_TRUE(waitForRecords('X'));
    for (const auto& line : settingsLines) {
        write(line);
    }
    write("enquire\r");  // a marker: its answer comes after everything before it
    ASSERT_TRUE(waitForRecords('X', 2));
    auto all = records();
    expectWellFormed(all);
    size_t firstEnquire = 0;
    // The first O opens the answer to the first enquiry.
    while (all[firstEnquire][0] != 'O') {
        ++firstEnquire;
    }
    // An answer is 22 records, so dropping the first answer and the marker's answer leaves only
    // the replies to the second round of nine lines.
    auto between = std::vector<std::string>(all.begin() + firstEnquire + 22, all.end() - 22);
    EXPECT_EQ(between.size(), 8u);  // one answer per setting but "repeat"
    EXPECT_EQ(countOf(between, 'X'), 0u);
}

// The antenna tuner's sequence: both frequencies come back exactly, pass after
// pass, until "x".
TEST_F(SimInstrument, TunerSequenceRepeatsBothFrequenciesExactly)
{
    plug();
    // The tuner sends start above end, with two linear points, so each pass holds just the two
    // endpoints.
    for (const char* line : {"setpin 2\r", "enquire\r", "repeat 1\r", "startfreq 2000000\r",
                             "endfreq 400000\r", "points 2\r", "linear 1\r", "phase 1\r",
                             "sweepmode 2\r", "atten 0\r", "period 0\r", "idlefreq -1\r",
                             "imptest \r"}) {
        write(line);
    }
    // Four E records mean at least four passes, hence at least 8 points.
    ASSERT_TRUE(waitForRecords('E', 4));
    write("x\r");
    ASSERT_TRUE(waitForRecords('c'));
    for (const std::string& r : records()) {
        if (r[0] == 'F') {
            double hz = field(r, 5);
            EXPECT_TRUE(hz == 2000000 || hz == 400000) << r;
        }
    }
    EXPECT_GE(countOf(records(), 'F'), 8u);
}

TEST_F(SimInstrument, EachSettingIsAnsweredWithTheRecordThatReportsIt)
{
    struct Case {
        const char* command;
        char letter;
        size_t position;  // 3 for the flag, else a number field
        double expected;
    };
    // The last four columns hold the reply letter, the field position, and the expected value.
    // Some rows show clamping: a start of 1 becomes 10, an end of 9e9 becomes 50e6, 5000 points
    // become 1024, and 1 point becomes 2.
    const Case cases[] = {
        {"startfreq  5000\r", 's', 19, 5000},  {"endfreq  20000\r", 's', 33, 20000},
        {"startfreq  1\r", 's', 19, 10},       {"endfreq  9e9\r", 's', 33, 50e6},
        {"points  200\r", 'P', 5, 200},        {"points  5000\r", 'P', 5, 1024},
        {"points  1\r", 'P', 5, 2},            {"atten  4\r", 'A', 47, 4},
        {"sweepmode  1\r", 'K', 3, 1},         {"idlefreq -1\r", 'K', 5, -1},
        {"idlefreq  0\r", 'K', 5, 0},          {"period  50\r", 'Q', 19, 50},
        {"phase  0\r", 'C', 3, 0},             {"calon  0\r", 'R', 3, 0},
        {"loopback  1\r", 'J', 3, 1},          {"setvref  128  0\r", 'C', 47, 128},
        {"setfreqcomp  999990\r", 't', 5, 999990},
    };
    plug();
    for (const Case& c : cases) {
        // Clearing makes the newest matching record this command's own answer.
        port.clear();
        write(c.command);
        ASSERT_TRUE(waitForRecords(c.letter)) << c.command;
        std::string r = records().back();
        double value = c.position == 3 ? r[2] - '0' : field(r, c.position);
        EXPECT_EQ(value, c.expected) << c.command << " -> " << r;
    }
    // A number that is not one changes nothing and is not answered.
    port.clear();
    write("points  many\renquire\r");
    ASSERT_TRUE(waitForRecords('X'));
    EXPECT_EQ(countOf(records(), 'P'), 0u);
    // The point count is still 2 from the last "points" case.
    EXPECT_EQ(field(from('X')[0], 33), 2);
}

TEST_F(SimInstrument, ImpedanceSweepOfTheFullPiezoFindsItsResonance)
{
    plug();
    write("startfreq  90000\rendfreq  110000\rpoints  100\rlinear  1\rsweepmode  0\r");
    write("y\rimptest\r");
    ASSERT_TRUE(waitForRecords('E'));
    auto test = from('D');
    expectWellFormed(test);
    // 103 = D + P + 100 F + E; the opening text record comes before D and is left out.
    ASSERT_EQ(test.size(), 103u);
    EXPECT_EQ(field(test[0], 19), 90000);
    EXPECT_EQ(field(test[0], 33), 110000);
    EXPECT_EQ(field(test[0], 47), 0);
    EXPECT_EQ(test[1][0], 'P');
    EXPECT_EQ(field(test[1], 5), 100);
    EXPECT_EQ(test[102][0], 'E');

    DeviceUnderTest piezo;
    double fs = 1 / (2 * std::numbers::pi * std::sqrt(piezo.l1 * piezo.c1));
    // Linear spacing: 20000 Hz over 99 gaps, about 202.02 Hz per point.
    double step = 20000.0 / 99;
    double minimumAt = 0, minimum = 1e300;
    for (int i = 0; i < 100; ++i) {
        const std::string& f = test[2 + i];
        ASSERT_EQ(f[0], 'F');
        EXPECT_EQ(i5(f), i);
        double hz = field(f, 5);
        EXPECT_NEAR(hz, 90000 + step * i, 1e-4) << i;
        double ohms = 0, degrees = 0;
        Instrument::impedanceOf(piezo, hz, ohms, degrees);
        EXPECT_NEAR(field(f, 19), ohms, ohms * 1e-9);
        // Magnitude times sign gives the signed phase in degrees.
        EXPECT_NEAR(field(f, 33) * field(f, 47), degrees, 1e-6);
        if (field(f, 19) < minimum) {
            minimum = field(f, 19);
            minimumAt = hz;
        }
    }
    EXPECT_EQ(field(test[2], 5), 90000);
    EXPECT_EQ(field(test[101], 5), 110000);
    // The lowest reading must fall within one step of fs.
    EXPECT_NEAR(minimumAt, fs, step);
}

TEST_F(SimInstrument, StopInTheMiddleEndsTheSweepWithTheStoppedRecord)
{
    InstrumentOptions options = fastOptions();
    // 2 ms per point keeps 1000 points running for about 2 s, so the stop lands in the middle.
    options.pointTimeMs = 2;
    plug(options);
    write("points  1000\ry\rimptest\r");
    ASSERT_TRUE(waitForRecords('F', 10));
    write("y\r");
    ASSERT_TRUE(waitForRecords('c'));
    size_t points = countOf(records(), 'F');
    // If the count is unchanged after the wait, no point followed the stop record.
    std::this_thread::sleep_for(50ms);
    auto all = records();
    EXPECT_EQ(countOf(all, 'F'), points);
    EXPECT_LT(points, 1000u);
    EXPECT_EQ(countOf(all, 'E'), 0u);
    EXPECT_EQ(all.back()[0], 'c');

    // "x" stops as well, and a new test can start at once after a stop.
    write("y\rimptest\r");
    ASSERT_TRUE(waitForRecords('D', 2));
    write("x\r");
    ASSERT_TRUE(waitForRecords('c', 2));
}

TEST_F(SimInstrument, RepeatTurnsRoundInAlternateModeUntilStopped)
{
    plug();
    // Three linear points from 1000 to 3000 give 1000, 2000, 3000, and alternate mode reverses
    // each following pass.
    write("startfreq  1000\rendfreq  3000\rpoints  3\rlinear  1\rsweepmode  2\rrepeat  1\r");
    write("imptest \r");  // the tuner's form, with a trailing blank
    ASSERT_TRUE(waitForRecords('E', 3));
    write("x\r");
    ASSERT_TRUE(waitForRecords('c'));
    auto test = from('D');
    std::vector<std::vector<double>> passes;
    std::vector<double> reverse;
    for (const auto& r : test) {
        if (r[0] == 'D') {
            passes.emplace_back();
            // D's field 47 is the pass direction, 0 forward and 1 reversed.
            reverse.push_back(field(r, 47));
        } else if (r[0] == 'F') {
            passes.back().push_back(field(r, 5));
        }
    }
    ASSERT_GE(passes.size(), 3u);
    EXPECT_EQ(passes[0], (std::vector<double>{1000, 2000, 3000}));
    EXPECT_EQ(passes[1], (std::vector<double>{3000, 2000, 1000}));
    EXPECT_EQ(passes[2], (std::vector<double>{1000, 2000, 3000}));
    EXPECT_EQ(reverse[0], 0);
    EXPECT_EQ(reverse[1], 1);
}

TEST_F(SimInstrument, AmplitudeTestAndMonitorMeasureTheDevice)
{
    InstrumentOptions options = fastOptions();
    options.dut.kind = DeviceUnderTest::Kind::Resistor;
    options.dut.resistance = 100;
    plug(options);
    write("points  2\ry\ramptest\r");
    ASSERT_TRUE(waitForRecords('E'));
    auto test = from('D');
    ASSERT_EQ(countOf(test, 'H'), 2u);
    // A 100 Ω series resistor reads -6.0206 dB, as in the device model test.
    EXPECT_NEAR(field(test[2], 19), -6.0206, 1e-3);

    write("atten  4\ry\rampspot  2000\r");
    ASSERT_TRUE(waitForRecords('G', 3));
    std::string g = from('G')[0];
    EXPECT_EQ(field(g, 5), 2000);
    // With "atten 4" the monitor reads 10 dB below the sweep's -6.0206.
    EXPECT_NEAR(field(g, 19), -16.0206, 1e-3);
    write("phase  0\ry\rimpspot  1000\r");
    ASSERT_TRUE(waitForRecords('I', 2));
    EXPECT_NEAR(field(from('I')[0], 19), 100, 1e-9);
    // Commands run in order: once the enquiry is answered the monitor has stopped.
    write("y\renquire\r");
    ASSERT_TRUE(waitForRecords('X'));
    // If the count is unchanged after 60 ms, the monitor has stopped.
    size_t readings = countOf(records(), 'I');
    std::this_thread::sleep_for(60ms);
    EXPECT_EQ(countOf(records(), 'I'), readings);
}

TEST_F(SimInstrument, CalibrationSweepsEndWithTheStateTheyCalibrated)
{
    plug();
    write("points  50\ry\rcalibrate CAL-14070905032024\r");
    ASSERT_TRUE(waitForRecords('R'));
    auto cal = from('D');
    // The calibration spans 10 Hz to 50 MHz, not the set 1000 to 1e6 Hz, and uses the set point
    // count.
    EXPECT_EQ(field(cal[0], 19), 10);
    EXPECT_EQ(field(cal[0], 33), 50e6);
    EXPECT_EQ(countOf(cal, 'H'), 50u);
    // cal[3] is the second H point; the ripple there stays well within 0.1 dB of 0.
    EXPECT_NEAR(field(cal[3], 19), 0, 0.1);
    EXPECT_EQ(cal.back()[2], '1');
    EXPECT_EQ(field(cal.back(), 33), 1);

    // The phase calibration steps the trim 0 to 255 at the set frequencies and
    // reports the trim that nulls the reference.
    port.clear();
    write("startfreq  1000\rendfreq  2000\ry\rphasecal \r");
    ASSERT_TRUE(waitForRecords('C'));
    auto trim = from('D');
    EXPECT_EQ(field(trim[0], 19), 1000);
    // 256 points are sent even though points is set to 50.
    EXPECT_EQ(countOf(trim, 'H'), 256u);
    double lowest = 1e9, lowestAt = -1;
    for (const auto& r : trim) {
        if (r[0] == 'H') {
            // The point's frequency field carries the trim, equal to its index.
            EXPECT_EQ(field(r, 5), i5(r));
            if (field(r, 19) < lowest) {
                lowest = field(r, 19);
                lowestAt = field(r, 5);
            }
        }
    }
    // The C record reports the trim with the lowest level.
    EXPECT_EQ(field(trim.back(), 47), lowestAt);

    port.clear();
    write("y\rperiod  0\rdiagnose\r");
    ASSERT_TRUE(waitForRecords('E'));
    EXPECT_GT(countOf(records(), 'H'), 0u);
    write("zerocal\r");
    ASSERT_TRUE(waitForRecords('B'));
}

TEST_F(SimInstrument, SetpinSelectsThePinsDevice)
{
    InstrumentOptions options = fastOptions();
    options.dut.kind = DeviceUnderTest::Kind::Resistor;
    DeviceUnderTest capacitor;
    capacitor.kind = DeviceUnderTest::Kind::Capacitor;
    capacitor.capacitance = 100e-9;
    options.pinDuts[3] = capacitor;
    plug(options);
    // Start equals end, so both points are at 1000 Hz.
    write("setpin 3\rstartfreq  1000\rendfreq  1000\rpoints  2\rimptest\r");
    ASSERT_TRUE(waitForRecords('E'));
    std::string f = from('F')[0];
    EXPECT_NEAR(field(f, 19), 1 / (2 * std::numbers::pi * 1000 * 100e-9), 1e-6);
    EXPECT_EQ(field(f, 47), -1);
    write("setpin 0\rimptest\r");
    ASSERT_TRUE(waitForRecords('E', 2));
    // The second-to-last record is the last F before E; pin 0 goes back to the --dut resistor,
    // which reads 1000 Ω here.
    EXPECT_EQ(field(records()[records().size() - 2], 19), 1000);
}

TEST_F(SimInstrument, ScriptCreatesGraphRunsTestSavesAndClosesWithAcknowledgements)
{
    plug();
    downloadScript(
        "# piezo check\r\n"
        "newimpf Piezo sweep\r\n"
        "legend first\r\n"
        "imptest 90000 110000 50\r\n"
        "wait\r\n"
        "savegraph piezo1\r\n"
        "close\r\n");
    write("run\r");
    ASSERT_TRUE(waitForRecords('U'));
    std::this_thread::sleep_for(50ms);
    // Until the PC answers, only k (flag 1, script running) and U (flag 1, the new graph's title)
    // may be sent.
    auto beforeAck = from('k');
    ASSERT_EQ(beforeAck.size(), 2u) << "the script must wait for the acknowledgement";
    EXPECT_EQ(beforeAck[0][2], '1');
    EXPECT_EQ(beforeAck[1][2], '1');
    EXPECT_EQ(textOf(beforeAck[1]), "Piezo sweep");

    // A blank acknowledges; the test then runs and the save request b follows, which needs an
    // acknowledgement of its own.
    write(" ");
    ASSERT_TRUE(waitForRecords('b'));
    std::this_thread::sleep_for(30ms);
    EXPECT_EQ(countOf(records(), 'j'), 0u);
    write(" ");
    ASSERT_TRUE(waitForRecords('j'));
    write(" ");
    ASSERT_TRUE(waitForRecords('k', 2));

    std::string letters;
    for (auto& r : from('k')) {
        if (r[0] != 'F') {
            letters += r[0];
        }
    }
    // With the points dropped: start, new graph, legend, start and end frequencies and points from
    // the imptest arguments, the test with its D, P, E and the script's Y, then save, close, and
    // end of script.
    EXPECT_EQ(letters, "kUZssPDPEYbjk");
    auto all = from('k');
    EXPECT_EQ(countOf(all, 'F'), 50u);
    // The final k with flag 0 marks the end of the script.
    EXPECT_EQ(all.back()[2], '0');
    auto legend = from('Z')[0];
    EXPECT_EQ(legend[2], 'B');
    EXPECT_EQ(textOf(legend), "first");
    EXPECT_EQ(textOf(from('b')[0]), "piezo1");
}

TEST_F(SimInstrument, ScriptAbortAtAPromptEndsTheScript)
{
    plug();
    downloadScript("prompt Continue?\rnewampf never\r");
    write("run\r");
    ASSERT_TRUE(waitForRecords('f'));
    EXPECT_EQ(textOf(from('f')[0]), "Continue?");
    // Answering the prompt with y aborts the script, so newampf never runs.
    write(" y\r");
    ASSERT_TRUE(waitForRecords('k', 2));
    std::this_thread::sleep_for(30ms);
    EXPECT_EQ(countOf(records(), 'U'), 0u);
    EXPECT_EQ(from('k').back()[2], '0');

    // The script stays loaded: "y" CR "run" CR starts it again.
    write("y\rrun\r");
    ASSERT_TRUE(waitForRecords('f', 2));
}

TEST_F(SimInstrument, ScriptRequestsCarryTheirFields)
{
    struct Case {
        const char* line;
        const char* expected;  // letter and position 3
        bool answered;
    };
    // Each case pairs a reply letter and flag character with whether the script waits for an
    // acknowledgement before going on.
    const Case cases[] = {
        {"newreaf R", "U2", true},        {"exportbmp plot", "i2", true},
        {"exportjpg plot", "i0", true},   {"exportwmf plot", "i1", true},
        {"exporttxt run", "o0", true},    {"exportalltxt all", "x0", true},
        {"printgraph 1", "n1", true},     {"promptabort Stop?", "p0", true},
        {"promptnotabort Go on?", "p1", true}, {"loadgraph old.gzd", "g0", true},
        {"title T", "ZA", false},         {"setpen 4", "a4", false},
        {"showloop 1", "u1", false},      {"message hello", "r0", false},
        {"checkmask 2 1 0 2", "q2", false}, {"addfzqc 2 -1 4", "v2", false},
        {"exportformat 3 1 5 1 4", "m3", false},
    };
    for (const Case& c : cases) {
        port.clear();
        plug();
        downloadScript(std::string(c.line) + "\rsetpen 9\r");
        write("run\r");
        ASSERT_TRUE(waitForRecords(c.expected[0])) << c.line;
        std::string r = from(c.expected[0])[0];
        EXPECT_EQ(r[2], c.expected[1]) << c.line;
        if (c.answered) {
            std::this_thread::sleep_for(20ms);
            // While unanswered, the setpen line after the request must not yet have run, unless
            // setpen is the case itself.
            EXPECT_EQ(countOf(records(), 'a'), c.expected[0] == 'a' ? 1u : 0u) << c.line;
            write(" ");
        }
        ASSERT_TRUE(waitForRecords('k', 2)) << c.line;
        // Each case needs a fresh instrument, so this one is detached and dropped.
        instrument->detached();
        instrument.reset();
    }
}

TEST_F(SimInstrument, ScriptNumbersReachTheRecords)
{
    plug();
    downloadScript("checkmask 2 1 0 2\raddfzqc 3 1 12\rexportformat 3 1 5 1 4\r");
    write("run\r");
    ASSERT_TRUE(waitForRecords('k', 2));
    std::string q = from('q')[0];
    EXPECT_EQ(field(q, 5), 1);
    EXPECT_EQ(field(q, 19), 0);
    EXPECT_EQ(field(q, 33), 2);
    std::string v = from('v')[0];
    EXPECT_EQ(v[2], '3');
    EXPECT_EQ(field(v, 5), 1);
    EXPECT_EQ(i5(v), 12);
    std::string m = from('m')[0];
    EXPECT_EQ(field(m, 5), 1);   // phase
    EXPECT_EQ(field(m, 33), 4);  // decimals
    EXPECT_EQ(field(m, 47), 1);  // no time stamp
    EXPECT_EQ(i5(m), 5);         // header and LF line ends
}

TEST_F(SimInstrument, OlderFirmwareSkipsTheNewerScriptCommands)
{
    InstrumentOptions options = fastOptions();
    // Firmware 1.10 skips showloop and newreaf but still runs setpen.
    options.firmwareMinor = 10;
    plug(options);
    downloadScript("showloop 1\rnewreaf R\rsetpen 1\r");
    write("run\r");
    ASSERT_TRUE(waitForRecords('k', 2));
    EXPECT_EQ(countOf(records(), 'u'), 0u);
    EXPECT_EQ(countOf(records(), 'U'), 0u);
    EXPECT_EQ(countOf(records(), 'a'), 1u);
}

// A download stalls when no bytes come for the limit, however late the firmware
// gets to the bytes that came: also when it is busy (here, sending a console
// echo) from before the download began until after the next command came.
TEST_F(SimInstrument, IncompleteDownloadIsDroppedAndRunReportsNoScript)
{
    for (const bool busy : {false, true}) {
        SCOPED_TRACE(busy ? "the firmware busy meanwhile" : "the firmware reading at once");
        InstrumentOptions options = fastOptions();
        options.scriptDownloadTimeoutMs = 50;
        plug(options);
        if (busy) {
            // With the gate closed, the console echo of "v" holds the firmware in a send.
            port.sendGate.close();
            write("v", 2);
            ASSERT_TRUE(port.sendGate.waitUntilHeld());
        }
        // 100 bytes are announced but only about ten follow.
        write("loadscript  100\rnewimpf x\r");
        // 120 ms passes the 50 ms limit without further bytes.
        std::this_thread::sleep_for(120ms);
        write("run\r");
        port.sendGate.open();
        ASSERT_TRUE(waitForRecords('k'));
        auto all = records();
        // Two T text records are expected: the download is dropped, then run finds nothing.
        ASSERT_EQ(countOf(all, 'T'), 2u);
        EXPECT_EQ(textOf(from('T')[0]), "Script download incomplete");
        EXPECT_EQ(textOf(from('T')[1]), "No script loaded");
        EXPECT_EQ(from('k')[0][2], '0');
        EXPECT_EQ(countOf(all, 'U'), 0u);
        instrument->detached();
        instrument.reset();
        port.clear();
    }
}

// The other way round: bytes that came before the limit keep the download going,
// also when the firmware is busy (held in sending a console echo) from before they
// came until after the limit, and reads them only then.
TEST_F(SimInstrument, DownloadWhoseBytesCameInTimeCompletesAfterTheFirmwareWasHeldPastTheLimit)
{
    using Clock = std::chrono::steady_clock;
    const auto limit = 2000ms;
    InstrumentOptions options = fastOptions();
    options.scriptDownloadTimeoutMs = static_cast<int>(limit.count());
    plug(options);
    const std::string script = "newimpf held\r";
    const size_t cut = 4;

    port.sendGate.close();
    const auto beforeFirst = Clock::now();
    // The header and the first 4 script bytes arrive together, before the firmware is held.
    write("loadscript  " + std::to_string(script.size()) + "\r" + script.substr(0, cut));
    const auto firstCame = Clock::now();  // no earlier than the instrument saw them come
    write("v", 2);                        // its echo holds the firmware, the download begun
    ASSERT_TRUE(port.sendGate.waitUntilHeld());
    write(script.substr(cut));
    // The rest arrived within the limit, measured from before the first write.
    ASSERT_LT(Clock::now() - beforeFirst, limit) << "the rest of the script must come in time";

    // The firmware reads only after the limit has passed since the first bytes; the download must
    // still complete.
    std::this_thread::sleep_until(firstCame + limit);
    port.sendGate.open();
    write("run\r");
    ASSERT_TRUE(waitForRecords('k'));
    for (const std::string& r : records()) {
        EXPECT_NE(r[0], 'T') << textOf(r);
    }
    ASSERT_EQ(from('k')[0][2], '1') << "the script runs";
    ASSERT_TRUE(waitForRecords('U'));
    EXPECT_EQ(textOf(from('U')[0]), "held");
}

TEST_F(SimInstrument, ConsoleEchoesTypedKeysAndErasesOnBackspace)
{
    plug();
    // The typed xx are erased, leaving "ver".
    for (char c : std::string("vexx\b\br\r")) {
        write(std::string_view(&c, 1), 2);
    }
    ASSERT_TRUE(waitForText(3, "> "));
    auto sends = port.sends(3);
    ASSERT_GE(sends.size(), 8u);
    // Each key is echoed as its own send, and a backspace becomes "\b \b".
    const std::vector<std::string> typed = {"v", "e", "x", "x", "\b \b", "\b \b", "r", "\r\n"};
    // Each erase sequence in one piece, so the terminal sees it whole.
    EXPECT_EQ(std::vector<std::string>(sends.begin(), sends.begin() + 8), typed);
    EXPECT_NE(port.sent(3).find("R41 firmware V1.16 Build 3\r\n"), std::string::npos);
    // Console traffic never appears on the record pipe.
    EXPECT_TRUE(port.sent(1).empty());

    // Backspace on an empty line sends nothing.
    port.clear();
    write("\b", 2);
    write("platform\r", 2);
    ASSERT_TRUE(waitForText(3, "serial R41-00001"));
    EXPECT_EQ(port.sent(3).find('\b'), std::string::npos);
}

TEST_F(SimInstrument, EscapeRequestsListRecallAndRepeat)
{
    plug();
    // In this test, ESC [12 lists the built-in commands, [11 the device commands, [14 repeats the
    // last command, and [13 recalls it for editing, after which CR runs it.
    write("\x1b[12\r", 2);
    ASSERT_TRUE(waitForText(3, "Built in commands"));
    write("\x1b[11\r", 2);
    ASSERT_TRUE(waitForText(3, "Device commands"));
    write("ver\r", 2);
    ASSERT_TRUE(waitForText(3, "Build 3"));
    port.clear();
    write("\x1b[14\r", 2);
    ASSERT_TRUE(waitForText(3, "Build 3"));
    port.clear();
    write("\x1b[13\r", 2);
    ASSERT_TRUE(waitForText(3, "ver"));
    write("\r", 2);
    ASSERT_TRUE(waitForText(3, "Build 3"));
}

TEST_F(SimInstrument, TerminalOnTheFirstPipePairGetsTheConsole)
{
    plug();
    write("ver\r");
    ASSERT_TRUE(waitForText(1, "R41 firmware V1.16"));
    write("q");
    // The console echoes on pipe 1 after its "> " prompt.
    ASSERT_TRUE(waitForText(1, "> q"));
    write("\b");
    ASSERT_TRUE(waitForText(1, "\b \b"));
    // The main program's "enquire" puts the link back to records only.
    write("enquire 1.13\r");
    ASSERT_TRUE(waitForRecords('X'));
    port.clear();
    write("points  100\r");
    ASSERT_TRUE(waitForRecords('P'));
    // After enquire, commands are no longer echoed on the record link.
    EXPECT_EQ(port.sent(1).find("points"), std::string::npos);
}

TEST_F(SimInstrument, SoftResetLeavesTheBusAndKeepsTheParameters)
{
    plug();
    write("setserial A9\r");
    ASSERT_TRUE(waitForRecords('V'));
    // The reset is asked for on the console and confirmed with y.
    write("exe 0\ry\r", 2);
    ASSERT_TRUE(port.waitFor([&] { return !port.reenumerations().empty(); }));
    // The instrument stays away for the 10 ms set in fastOptions.
    EXPECT_EQ(port.reenumerations()[0], 10);
    EXPECT_NE(port.sent(3).find("Restarting"), std::string::npos);
    instrument->detached();
    port.clear();
    // Reattaching plays the return after the reset; the serial set before it must survive.
    instrument->attached(port);
    write("enquire\r");
    ASSERT_TRUE(waitForRecords('X'));
    EXPECT_EQ(textOf(from('V')[0]), "A9");
    EXPECT_EQ(instrument->options().serialNumber, "A9");
}

TEST_F(SimInstrument, LsrLoadsSRecordsUntilTheEndRecord)
{
    plug();
    write("lsr\r", 2);
    // The two S1 lines differ only in checksum. 05+00+10+AA+BB = 0x17A, low byte 7A, complemented
    // 85, so the first is valid and the second, with 86, is reported.
    write("S1050010AABB85\r\nS1050010AABB86\r\nS9030000FC\r\n", 2);
    ASSERT_TRUE(waitForText(3, "Loaded 2 records, 2 bytes"));
    EXPECT_NE(port.sent(3).find("S-record error: checksum error"), std::string::npos);
    EXPECT_EQ(port.sent(3).find("S1050010"), std::string::npos);  // no echo of the file
    write("ver\r", 2);
    ASSERT_TRUE(waitForText(3, "Build 3"));
}

// Builds one S-record. The count covers address, data and checksum bytes, and the checksum is the
// complement of the low byte of the sum of the count, address and data bytes. Type 9 with address
// 0000 and no data gives count 3, sum 3, checksum FC: "S9030000FC".
std::string sRecord(int type, const std::string& addressHex, const std::string& data)
{
    std::string bytes = addressHex;
    for (unsigned char c : data) {
        char hex[3];
        std::snprintf(hex, sizeof hex, "%02X", c);
        bytes += hex;
    }
    unsigned count = static_cast<unsigned>(bytes.size() / 2 + 1);
    unsigned sum = count;
    for (size_t i = 0; i < bytes.size(); i += 2) {
        sum += std::stoul(bytes.substr(i, 2), nullptr, 16);
    }
    char head[8], tail[4];
    std::snprintf(head, sizeof head, "S%d%02X", type, count);
    std::snprintf(tail, sizeof tail, "%02X", ~sum & 0xff);
    return head + bytes + tail + "\r\n";
}

TEST_F(SimInstrument, BootModeProgramsANewFirmwareVersion)
{
    plug();
    // In boot mode the instrument takes S-records on the record link; reattaching plays its return
    // on the bus.
    write("boot\r", 2);
    ASSERT_TRUE(port.waitFor([&] { return instrument->inBootMode(); }));
    instrument->detached();
    port.clear();
    instrument->attached(port);
    write(sRecord(0, "0000", "R41 V1.17 Build 5"));
    write(sRecord(1, "0100", "firmware image"));
    write(sRecord(9, "0000", ""));
    // Each record is answered OK, and the end record brings DONE with the 14 data bytes of
    // "firmware image".
    ASSERT_TRUE(waitForText(1, "DONE 14"));
    EXPECT_EQ(port.sent(1), "OK\r\nOK\r\nDONE 14\r\n");
    write("exe 0\r");
    ASSERT_TRUE(port.waitFor([&] { return !instrument->inBootMode(); }));
    instrument->detached();
    port.clear();
    instrument->attached(port);
    write("enquire\r");
    ASSERT_TRUE(waitForRecords('O'));
    std::string o = from('O')[0];
    EXPECT_EQ(field(o, 5), 1);
    // After exe 0 the instrument reports the version from the S0 header: 1.17 build 5.
    EXPECT_EQ(field(o, 19), 17);
    EXPECT_EQ(field(o, 33), 5);
}

TEST_F(SimInstrument, GarbageBetweenRecordsIsDroppedByTheReader)
{
    InstrumentOptions options = fastOptions();
    // A junk line after every third record: 22 records plus 22/3 = 7 junk lines.
    options.faults.garbageEveryRecords = 3;
    plug(options);
    write("enquire\r");
    ASSERT_TRUE(waitForRecords('X'));
    auto lines = records();
    size_t whole = std::count_if(lines.begin(), lines.end(), [](auto& r) { return r.size() == 67; });
    EXPECT_EQ(whole, 22u);
    EXPECT_EQ(lines.size(), 22u + 22u / 3);
}

TEST_F(SimInstrument, UnplugFaultLeavesTheBusInTheMiddleOfASweep)
{
    InstrumentOptions options = fastOptions();
    // The bus is left after 5 points, for 300 ms.
    options.faults.unplugAfterPoints = 5;
    options.faults.unplugForMs = 300;
    plug(options);
    write("points  50\rimptest\r");
    ASSERT_TRUE(port.waitFor([&] { return !port.reenumerations().empty(); }));
    EXPECT_EQ(port.reenumerations()[0], 300);
    std::this_thread::sleep_for(30ms);
    // Exactly 5 points and no E: the sweep ends at the unplug without completing.
    EXPECT_EQ(countOf(records(), 'F'), 5u);
    EXPECT_EQ(countOf(records(), 'E'), 0u);
}

}  // namespace
}  // namespace sim
