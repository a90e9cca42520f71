/*
 * Plays script lines as an Activity, one line per step. step sends the script-start record,
 * honours the current wait, then runs the next line through handlerFor's table of member
 * functions. Each handler returns a Wait. Acknowledge holds until acknowledge(), Test until
 * testEnded(), Time until sleepUntil_, and None goes straight on. Tests run in the background; a
 * test line that meets a running test sets retryLine_, so the same line runs again later. finish
 * waits for the last test, sends the stop record and returns false.
 */
#include "ScriptPlayer.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "DeviceRecord.h"
#include "StateRecords.h"
#include "ScriptText.h"

namespace sim {

namespace R = DeviceRecord;

namespace {

// Commands that firmware before 1.16 does not know.
constexpr double kNewCommandsVersion = 1.16;

// The value is rounded to the nearest int. The fallback is used when fewer numbers were read: with
// {2.6}, index 0 gives 3 and index 1 gives the fallback.
int numberOr(const std::vector<double>& numbers, size_t i, int fallback)
{
    return i < numbers.size() ? static_cast<int>(std::lround(numbers[i])) : fallback;
}

// Pens are held to 0..9, so -3 becomes 0 and 12 becomes 9.
int penNumber(int pen)
{
    return std::clamp(pen, 0, 9);
}

}  // namespace

ScriptPlayer::ScriptPlayer(std::vector<std::string> lines, ScriptHost& host)
    : lines_(std::move(lines)), host_(host)
{
}

ScriptPlayer::Handler ScriptPlayer::handlerFor(const std::string& word, double firmwareVersion)
{
    // The table is built once, on the first call. Several setting words share onSetting, which
    // needs currentWord_ to rebuild the command.
    static const std::map<std::string, Handler> handlers = {
        {"newampf", &ScriptPlayer::onNewAmp},       {"newimpf", &ScriptPlayer::onNewImp},
        {"newreaf", &ScriptPlayer::onNewRea},       {"title", &ScriptPlayer::onTitle},
        {"legend", &ScriptPlayer::onLegend},        {"setpen", &ScriptPlayer::onSetPen},
        {"savegraph", &ScriptPlayer::onSaveGraph},  {"loadgraph", &ScriptPlayer::onLoadGraph},
        {"close", &ScriptPlayer::onClose},          {"quit", &ScriptPlayer::onQuit},
        {"exportjpg", &ScriptPlayer::onExportJpg},  {"exportwmf", &ScriptPlayer::onExportWmf},
        {"exportbmp", &ScriptPlayer::onExportBmp},  {"exporttxt", &ScriptPlayer::onExportTxt},
        {"exportalltxt", &ScriptPlayer::onExportAllTxt},
        {"exportformat", &ScriptPlayer::onExportFormat},
        {"printgraph", &ScriptPlayer::onPrintGraph}, {"prompt", &ScriptPlayer::onPrompt},
        {"promptabort", &ScriptPlayer::onPromptAbort},
        {"promptnotabort", &ScriptPlayer::onPromptNotAbort},
        {"message", &ScriptPlayer::onMessage},      {"checkmask", &ScriptPlayer::onCheckMask},
        {"showloop", &ScriptPlayer::onShowLoop},    {"addfzqc", &ScriptPlayer::onAnalysis},
        {"amptest", &ScriptPlayer::onAmpTest},      {"imptest", &ScriptPlayer::onImpTest},
        {"wait", &ScriptPlayer::onWait},            {"sleep", &ScriptPlayer::onSleep},
        {"abort", &ScriptPlayer::onAbort},          {"atten", &ScriptPlayer::onSetting},
        {"startfreq", &ScriptPlayer::onSetting},    {"endfreq", &ScriptPlayer::onSetting},
        {"idlefreq", &ScriptPlayer::onSetting},     {"linear", &ScriptPlayer::onSetting},
        {"period", &ScriptPlayer::onSetting},       {"points", &ScriptPlayer::onSetting},
        {"phase", &ScriptPlayer::onSetting},        {"setpin", &ScriptPlayer::onSetting},
        {"sweepmode", &ScriptPlayer::onSetting},
    };
    static const char* const newer[] = {"exportalltxt", "newreaf", "showloop", "addfzqc"};
    // Below 1.16 these four words return null and are skipped like unknown words, although they
    // are in the table.
    if (firmwareVersion < kNewCommandsVersion &&
        std::find(std::begin(newer), std::end(newer), word) != std::end(newer)) {
        return nullptr;
    }
    // The lookup is exact and case-sensitive, so "Title" finds no handler.
    auto it = handlers.find(word);
    return it == handlers.end() ? nullptr : it->second;
}

ScriptPlayer::Clock::time_point ScriptPlayer::due() const
{
    switch (wait_) {
    // min makes the player due at once. Acknowledge and Test waits get max, so they end only
    // through acknowledge() or testEnded().
    case Wait::None: return Clock::time_point::min();
    case Wait::Time: return sleepUntil_;
    default: return Clock::time_point::max();
    }
}

bool ScriptPlayer::step(Clock::time_point now)
{
    // The start record goes out once, before the first line, even for an empty script.
    if (!started_) {
        started_ = true;
        host_.sendRecord(StateRecords::scriptState(true));
    }
    // An expired sleep is cleared here, and the same step goes on to run the next line.
    if (wait_ == Wait::Time && now >= sleepUntil_) {
        wait_ = Wait::None;
    }
    if (wait_ != Wait::None) {
        return true;
    }
    // ending_, set by quit or abort, skips all remaining lines.
    if (ending_ || next_ >= lines_.size()) {
        return finish();
    }
    Wait wait = execute(lines_[next_]);
    // next_ is left unchanged on a retry. The Wait::Test returned by test() makes the line run
    // again after testEnded().
    if (retryLine_) {
        retryLine_ = false;  // a test is still running: run this line again after it
    } else {
        ++next_;
    }
    wait_ = wait;
    return true;
}

// A script ends when its last line has run and its last test has ended.
bool ScriptPlayer::finish()
{
    // A running test keeps the player alive in a Test wait. After testEnded the next step reaches
    // finish again and sends the stop record.
    if (host_.testRunning()) {
        wait_ = Wait::Test;
        return true;
    }
    host_.sendRecord(StateRecords::scriptState(false));
    return false;
}

void ScriptPlayer::acknowledge()
{
    // An acknowledgement that arrives while the player waits for none is ignored. testEnded
    // behaves the same way.
    if (wait_ == Wait::Acknowledge) {
        wait_ = Wait::None;
    }
}

void ScriptPlayer::testEnded()
{
    if (wait_ == Wait::Test) {
        wait_ = Wait::None;
    }
}

ScriptPlayer::Wait ScriptPlayer::execute(const std::string& line)
{
    CommandLine command = splitCommand(line);
    Handler handler = handlerFor(command.word, host_.state().firmwareVersion());
    if (handler == nullptr) {
        return Wait::None;  // not a command of this firmware: skipped
    }
    // currentWord_ is saved for onSetting, which receives only the argument.
    currentWord_ = command.word;
    return (this->*handler)(command.argument);
}

ScriptPlayer::Wait ScriptPlayer::request(const std::string& record, bool answered)
{
    host_.sendRecord(record);
    // With answered true, the player holds until the PC acknowledges. With false, it runs the next
    // line on the next step.
    return answered ? Wait::Acknowledge : Wait::None;
}

ScriptPlayer::Wait ScriptPlayer::newGraph(int kind, const std::string& title)
{
    // flagChar of 0, 1 or 2 separates the newampf, newimpf and newreaf graphs.
    return request(R::text('U', R::flagChar(kind), title), true);
}

ScriptPlayer::Wait ScriptPlayer::test(bool impedance, const std::string& argument)
{
    // Only one test runs at a time.
    if (host_.testRunning()) {
        retryLine_ = true;
        return Wait::Test;
    }
    static const char* const settings[] = {"startfreq ", "endfreq ", "points ", "period "};
    // Up to four leading numbers set, in order, startfreq, endfreq, points and period. For
    // example, "1000 5000" runs "startfreq 1000" and "endfreq 5000" and leaves points and period
    // as they are.
    std::vector<double> numbers = leadingNumbers(argument, 4);
    for (size_t i = 0; i < numbers.size(); ++i) {
        host_.runCommand(settings[i] + R::plainNumber(numbers[i]));
    }
    // This returns None: the test runs in the background and the script goes on until it reaches
    // "wait".
    host_.startScriptTest(impedance);
    return Wait::None;
}

ScriptPlayer::Wait ScriptPlayer::onTitle(const std::string& a)
{
    return request(R::text('Z', 'A', a), false);
}

ScriptPlayer::Wait ScriptPlayer::onLegend(const std::string& a)
{
    return request(R::text('Z', 'B', a), false);
}

ScriptPlayer::Wait ScriptPlayer::onSetPen(const std::string& a)
{
    int pen = penNumber(numberOr(leadingNumbers(a, 1), 0, 0));
    return request(R::numbers('a', pen, 0), false);
}

ScriptPlayer::Wait ScriptPlayer::onSaveGraph(const std::string& a)
{
    return request(R::text('b', '0', a), true);
}

ScriptPlayer::Wait ScriptPlayer::onLoadGraph(const std::string& a)
{
    return request(R::text('g', '0', a), true);
}

ScriptPlayer::Wait ScriptPlayer::onClose(const std::string&)
{
    return request(R::numbers('j', 0, 0), true);
}

ScriptPlayer::Wait ScriptPlayer::onQuit(const std::string&)
{
    // quit sends its record without waiting for an acknowledgement. ending_ sends the next step to
    // finish.
    ending_ = true;
    return request(R::numbers('h', 0, 0), false);
}

ScriptPlayer::Wait ScriptPlayer::onExportJpg(const std::string& a)
{
    return request(R::text('i', '0', a), true);
}

ScriptPlayer::Wait ScriptPlayer::onExportWmf(const std::string& a)
{
    return request(R::text('i', '1', a), true);
}

ScriptPlayer::Wait ScriptPlayer::onExportBmp(const std::string& a)
{
    return request(R::text('i', '2', a), true);
}

ScriptPlayer::Wait ScriptPlayer::onExportTxt(const std::string& a)
{
    return request(R::text('o', '0', a), true);
}

ScriptPlayer::Wait ScriptPlayer::onExportAllTxt(const std::string& a)
{
    return request(R::text('x', '0', a), true);
}

// exportformat pen phase flags nostamp decimals; flags: 1 header, 2 comma, 4 LF only.
ScriptPlayer::Wait ScriptPlayer::onExportFormat(const std::string& a)
{
    std::vector<double> n = leadingNumbers(a, 5);
    // A missing number keeps the current field. flags are held to 0..7 and precision to 0..12. The
    // changes stay in the host's state and are then reported as the m record.
    ExportFormat& format = host_.state().exportFormat;
    format.pen = penNumber(numberOr(n, 0, format.pen));
    format.phase = numberOr(n, 1, format.phase ? 1 : 0) != 0;
    format.flags = std::clamp(numberOr(n, 2, format.flags), 0, 7);
    format.noStamp = numberOr(n, 3, format.noStamp ? 1 : 0) != 0;
    format.precision = std::clamp(numberOr(n, 4, format.precision), 0, 12);
    return request(StateRecords::exportFormat(host_.state()), false);
}

ScriptPlayer::Wait ScriptPlayer::onPrintGraph(const std::string& a)
{
    // Any nonzero number becomes 1, for landscape.
    int landscape = numberOr(leadingNumbers(a, 1), 0, 0) != 0 ? 1 : 0;
    return request(R::numbers('n', landscape, 0), true);
}

ScriptPlayer::Wait ScriptPlayer::onPrompt(const std::string& a)
{
    return request(R::text('f', '0', a), true);
}

// The PC aborts on Yes when the flag is 0 and on No otherwise.
ScriptPlayer::Wait ScriptPlayer::onPromptAbort(const std::string& a)
{
    return request(R::text('p', '0', a), true);
}

ScriptPlayer::Wait ScriptPlayer::onPromptNotAbort(const std::string& a)
{
    return request(R::text('p', '1', a), true);
}

ScriptPlayer::Wait ScriptPlayer::onMessage(const std::string& a)
{
    return request(R::text('r', '0', a), false);
}

// checkmask pen showPass showFail abortOn
ScriptPlayer::Wait ScriptPlayer::onCheckMask(const std::string& a)
{
    std::vector<double> n = leadingNumbers(a, 4);
    return request(R::numbers('q', penNumber(numberOr(n, 0, 0)), numberOr(n, 1, 0),
                              numberOr(n, 2, 0), numberOr(n, 3, 0)),
                   false);
}

ScriptPlayer::Wait ScriptPlayer::onShowLoop(const std::string& a)
{
    // With no number the default is 1, so the loop is shown.
    int show = numberOr(leadingNumbers(a, 1), 0, 1) != 0 ? 1 : 0;
    return request(R::numbers('u', show, 0), false);
}

// addfzqc pen [capacitancePen [options]]: options as the analysis flags, all by default.
ScriptPlayer::Wait ScriptPlayer::onAnalysis(const std::string& a)
{
    std::vector<double> n = leadingNumbers(a, 3);
    // The capacitance pen defaults to -1. The options default to 31, the five flag bits, and are
    // held to 0..31.
    return request(R::numbers('v', penNumber(numberOr(n, 0, 0)), numberOr(n, 1, -1), 0, 0, 0,
                              std::clamp(numberOr(n, 2, 31), 0, 31)),
                   false);
}

ScriptPlayer::Wait ScriptPlayer::onWait(const std::string&)
{
    // A "wait" with no running test goes straight on.
    return host_.testRunning() ? Wait::Test : Wait::None;
}

ScriptPlayer::Wait ScriptPlayer::onSleep(const std::string& a)
{
    // A negative time becomes 0. The deadline counts from Clock::now(), not from the step's now,
    // and a sleep of 0 ends on the next step.
    int ms = std::max(0, numberOr(leadingNumbers(a, 1), 0, 0));
    sleepUntil_ = Clock::now() + std::chrono::milliseconds(ms);
    return Wait::Time;
}

ScriptPlayer::Wait ScriptPlayer::onAbort(const std::string&)
{
    // ending_ sends the next step to finish, which still holds in a Test wait while
    // host_.testRunning() is true.
    host_.stopTest();
    ending_ = true;
    return Wait::None;
}

ScriptPlayer::Wait ScriptPlayer::onSetting(const std::string& a)
{
    // The setting word is rejoined with its argument, so "points 200" is run unchanged.
    host_.runCommand(currentWord_ + " " + a);
    return Wait::None;
}

}  // namespace sim
