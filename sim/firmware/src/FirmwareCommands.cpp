// The commands of the record link: settings, tests, the monitor, calibration,
// script download and run. Each setting is answered with the record that reports
// it, so the PC's picture of the instrument follows.
#include <algorithm>
#include <cmath>
#include <map>

#include "DeviceRecord.h"
#include "EngineeringValue.h"
#include "Firmware.h"
#include "ScriptText.h"
#include "StateRecords.h"

namespace sim {

namespace {

// Largest script that is stored; a completed download longer than this is reported and dropped,
// and the previous script stays.
constexpr size_t kMaxScriptBytes = 25600;
// A declared download longer than this is read and thrown away.
constexpr size_t kMaxDiscardBytes = 1 << 20;
// Pace per sweep point and per monitor reading when pointTimeMs is -1; with pointTimeMs set, the
// monitor still never goes faster than kFastestMonitorMs.
constexpr int kDefaultPointMs = 20;
constexpr int kDefaultMonitorMs = 100;
constexpr int kFastestMonitorMs = 10;

bool numberArgument(const std::string& argument, double& value)
{
    // Non-finite readings such as inf count as no number, so handlers treat them like a missing
    // argument.
    return parseLeadingNumber(argument, value) && std::isfinite(value);
}

bool flagArgument(const std::string& argument, bool& value)
{
    // Any nonzero number sets the flag ("0.5" is true, "0" false); with no number the flag is left
    // as it was.
    double number = 0;
    if (!numberArgument(argument, number)) {
        return false;
    }
    value = number != 0;
    return true;
}

double frequencyWithinLimits(double hz)
{
    return std::clamp(hz, Limits::kMinFrequency, Limits::kMaxFrequency);
}

std::string trimmed(const std::string& text)
{
    // Strips blanks and TABs from both ends; an all-blank argument gives an empty string.
    size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos) {
        return {};
    }
    size_t last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

}  // namespace

Firmware::Command Firmware::commandFor(const std::string& word)
{
    // Built once on first use. The console commands (ver to help) share this table, so either pipe
    // reaches them, and "y" and "x" both map to the stop.
    static const std::map<std::string, Command> commands = {
        {"enquire", &Firmware::onEnquire},     {"startfreq", &Firmware::onStartFreq},
        {"endfreq", &Firmware::onEndFreq},     {"idlefreq", &Firmware::onIdleFreq},
        {"spotfreq", &Firmware::onSpotFreq},   {"points", &Firmware::onPoints},
        {"atten", &Firmware::onAtten},         {"repeat", &Firmware::onRepeat},
        {"sweepmode", &Firmware::onSweepMode}, {"period", &Firmware::onPeriod},
        {"phase", &Firmware::onPhase},         {"linear", &Firmware::onLinear},
        {"setpin", &Firmware::onSetPin},       {"imptest", &Firmware::onImpTest},
        {"amptest", &Firmware::onAmpTest},     {"ampspot", &Firmware::onAmpSpot},
        {"impspot", &Firmware::onImpSpot},     {"y", &Firmware::onStop},
        {"x", &Firmware::onStop},              {"calibrate", &Firmware::onCalibrate},
        {"phasecal", &Firmware::onPhaseCal},   {"zerocal", &Firmware::onZeroCal},
        {"diagnose", &Firmware::onDiagnose},   {"setfreqcomp", &Firmware::onSetFreqComp},
        {"calon", &Firmware::onCalOn},         {"loopback", &Firmware::onLoopBack},
        {"setserial", &Firmware::onSetSerial}, {"setvref", &Firmware::onSetVref},
        {"setvdut", &Firmware::onSetVdut},     {"setcaldut", &Firmware::onSetCalDut},
        {"default", &Firmware::onDefault},     {"save", &Firmware::onSave},
        {"run", &Firmware::onRun},             {"loadscript", &Firmware::onLoadScript},
        {"ver", &Firmware::onVer},             {"platform", &Firmware::onPlatform},
        {"exe", &Firmware::onExe},             {"lsr", &Firmware::onLsr},
        {"boot", &Firmware::onBoot},           {"help", &Firmware::onHelp},
    };
    // Lookup is exact, so words must be written in lower case.
    auto it = commands.find(word);
    return it == commands.end() ? nullptr : it->second;
}

// Leading blanks, TABs and "@" (the console's form of a command) are dropped; the
// argument is what follows the word's one blank. False for an unknown word.
bool Firmware::dispatch(int outPipe, const std::string& line, std::string& word)
{
    // A line of only blanks, TABs and '@' leaves command empty, so its word is empty and no
    // handler is found.
    size_t start = line.find_first_not_of(" \t@");
    CommandLine command;
    if (start != std::string::npos) {
        command = splitCommand(std::string_view(line).substr(start));
    }
    word = command.word;
    Command handler = commandFor(command.word);
    if (handler == nullptr) {
        return false;
    }
    (this->*handler)(outPipe, command.argument);
    return true;
}

// A line typed on a console also gets its error text and the prompt.
void Firmware::execute(int outPipe, const std::string& line)
{
    std::string word;
    bool known = dispatch(outPipe, line, word);
    // On the record link nothing more is sent; unknown words there are ignored without an answer.
    if (!consoleInput(outPipe)) {
        return;
    }
    // An empty line on a console gets only the prompt, with no error text.
    if (!known && !word.empty()) {
        consoleText(outPipe, "Unknown command \"" + word + "\"\r\n");
    }
    prompt(outPipe);
}

void Firmware::onEnquire(int outPipe, const std::string&)
{
    // Pipe 0 is the record link: enquire there switches off its echo, while a console keeps
    // echoing.
    if (outPipe == 0) {
        linkInput_.setEcho(false);  // the main program and the tuner, not a terminal
    }
    for (const std::string& record : StateRecords::enquireAnswer(state_)) {
        writer_.record(record);
    }
}

void Firmware::onStartFreq(int, const std::string& argument)
{
    double hz = 0;
    if (numberArgument(argument, hz)) {
        state_.settings.startHz = frequencyWithinLimits(hz);
        // Start and end are clamped separately, and both handlers answer with the same range
        // record carrying the two.
        writer_.record(StateRecords::frequencyRange(state_));
    }
}

void Firmware::onEndFreq(int, const std::string& argument)
{
    double hz = 0;
    if (numberArgument(argument, hz)) {
        state_.settings.endHz = frequencyWithinLimits(hz);
        writer_.record(StateRecords::frequencyRange(state_));
    }
}

// 0 switches the output off between tests, -1 leaves it at the start frequency.
void Firmware::onIdleFreq(int, const std::string& argument)
{
    double hz = 0;
    if (numberArgument(argument, hz)) {
        // 0 and -1 are kept as given; any other value is clamped, so 5e9 becomes
        // Limits::kMaxFrequency.
        state_.settings.idleHz = (hz == 0 || hz == -1) ? hz : frequencyWithinLimits(hz);
        writer_.record(StateRecords::sweepSettings(state_));
    }
}

void Firmware::onSpotFreq(int, const std::string& argument)
{
    double hz = 0;
    if (numberArgument(argument, hz)) {
        // Stored without an answering record; the monitor uses it when its own argument has no
        // number.
        state_.settings.spotHz = frequencyWithinLimits(hz);
    }
}

void Firmware::onPoints(int, const std::string& argument)
{
    double n = 0;
    if (numberArgument(argument, n)) {
        // Rounded to nearest, then clamped, so 100.6 gives 101 and 0 gives Limits::kMinPoints.
        state_.settings.points = static_cast<int>(
            std::clamp(std::lround(n), long{Limits::kMinPoints}, long{Limits::kMaxPoints}));
        writer_.record(StateRecords::pointCount(state_.settings.points));
    }
}

void Firmware::onAtten(int, const std::string& argument)
{
    double code = 0;
    if (numberArgument(argument, code)) {
        // Kept as a code from 0 to kAttenuationSteps; startSweep and startMonitor turn it into dB
        // with kAttenuationStepDb.
        state_.settings.attenuationCode = static_cast<int>(
            std::clamp(std::lround(code), 0L, long{Limits::kAttenuationSteps}));
        writer_.record(StateRecords::attenuator(state_));
    }
}

// A running test reads the repeat flag at the end of each pass.
void Firmware::onRepeat(int, const std::string& argument)
{
    // The setting is stored even with no sweep; only a running sweep, not the monitor, is told at
    // once.
    if (flagArgument(argument, state_.settings.repeat) && sweep_ != nullptr) {
        sweep_->setRepeat(state_.settings.repeat);
    }
}

void Firmware::onSweepMode(int, const std::string& argument)
{
    double mode = -1;
    // Only 0 to 2 are taken, rounded, so 1.6 gives 2; anything else is ignored without an answer.
    if (numberArgument(argument, mode) && mode >= 0 && mode <= 2) {
        state_.settings.sweepMode = static_cast<int>(std::lround(mode));
        writer_.record(StateRecords::sweepSettings(state_));
    }
}

void Firmware::onPeriod(int, const std::string& argument)
{
    double ms = 0;
    if (numberArgument(argument, ms)) {
        // Clamped to 0..kMaxPeriodMs; it is added to each point's pace, see pointIntervalMs.
        state_.settings.periodMs =
            static_cast<int>(std::clamp(std::lround(ms), 0L, long{Limits::kMaxPeriodMs}));
        writer_.record(StateRecords::testTiming(state_));
    }
}

void Firmware::onPhase(int, const std::string& argument)
{
    if (flagArgument(argument, state_.settings.phase)) {
        writer_.record(StateRecords::phaseTrim(state_));
    }
}

void Firmware::onLinear(int, const std::string& argument)
{
    flagArgument(argument, state_.settings.linear);
}

void Firmware::onSetPin(int, const std::string& argument)
{
    double pin = 0;
    if (numberArgument(argument, pin)) {
        // Stored without range check or answer; the value picks the device through
        // state_.deviceUnderTest() when the next test or monitor starts.
        state_.settings.pin = static_cast<int>(std::lround(pin));
    }
}

void Firmware::onImpTest(int, const std::string&)
{
    startSweep(SweepKind::Impedance, false);
}

void Firmware::onAmpTest(int, const std::string&)
{
    startSweep(SweepKind::Amplitude, false);
}

void Firmware::onAmpSpot(int, const std::string& argument)
{
    startMonitor(true, argument);
}

void Firmware::onImpSpot(int, const std::string& argument)
{
    startMonitor(false, argument);
}

void Firmware::onStop(int, const std::string&)
{
    stopEverything();
}

void Firmware::onCalibrate(int, const std::string&)
{
    // The callback marks calibration as done and applied and reports it; this sweep covers the
    // full frequency range, see startSweep.
    startSweep(SweepKind::AmplitudeCalibration, false, [this] {
        state_.parameters.calibrated = true;
        state_.parameters.calibrationApplied = true;
        writer_.record(StateRecords::calibrationState(state_));
    });
}

void Firmware::onPhaseCal(int, const std::string&)
{
    startSweep(SweepKind::PhaseCalibration, false, [this] {
        state_.parameters.vrefTrim = kBestPhaseTrim;
        writer_.record(StateRecords::phaseTrim(state_));
    });
}

void Firmware::onZeroCal(int, const std::string&)
{
    // A fixed slope, set at once without a sweep.
    state_.parameters.calibrationSlope = 0.9968;
    writer_.record(StateRecords::slopeCalibration(state_));
}

void Firmware::onDiagnose(int, const std::string&)
{
    startSweep(SweepKind::Diagnose, false);
}

void Firmware::onSetFreqComp(int, const std::string& argument)
{
    double value = 0;
    if (numberArgument(argument, value)) {
        state_.parameters.frequencyCompensation = std::round(value);
        writer_.record(StateRecords::frequencyCompensation(state_));
    }
}

void Firmware::onCalOn(int, const std::string& argument)
{
    if (flagArgument(argument, state_.parameters.calibrationApplied)) {
        writer_.record(StateRecords::calibrationState(state_));
    }
}

void Firmware::onLoopBack(int, const std::string& argument)
{
    if (flagArgument(argument, state_.parameters.loopBack)) {
        writer_.record(StateRecords::loopBack(state_));
    }
}

void Firmware::onSetSerial(int, const std::string& argument)
{
    std::string serial = trimmed(argument);
    if (!serial.empty()) {
        // Cut to the 61-character text field so the serial record can carry it; published so
        // options() shows it to other threads.
        state_.options.serialNumber = serial.substr(0, DeviceRecord::kTextWidth);
        publishOptions();
        writer_.record(StateRecords::serialNumber(state_));
    }
}

// "setvref value 0": the trim, then a second number the firmware ignores.
void Firmware::onSetVref(int, const std::string& argument)
{
    double value = 0;
    if (numberArgument(argument, value)) {
        // Only the first number is read; the trim is clamped to 0..255, like setvdut's.
        state_.parameters.vrefTrim = static_cast<int>(std::clamp(std::lround(value), 0L, 255L));
        writer_.record(StateRecords::phaseTrim(state_));
    }
}

void Firmware::onSetVdut(int, const std::string& argument)
{
    double value = 0;
    if (numberArgument(argument, value)) {
        state_.parameters.vdutTrim = static_cast<int>(std::clamp(std::lround(value), 0L, 255L));
        writer_.record(StateRecords::phaseTrim(state_));
    }
}

void Firmware::onSetCalDut(int, const std::string& argument)
{
    double value = 0;
    if (numberArgument(argument, value)) {
        // Clamped to 0..2 and stored without an answering record.
        state_.parameters.calDut = static_cast<int>(std::clamp(std::lround(value), 0L, 2L));
    }
}

void Firmware::onDefault(int, const std::string&)
{
    // Settings and parameters return to their defaults while options such as serial number and
    // devices stay; each reset value is then reported.
    state_.settings = TestSettings{};
    state_.parameters = Parameters{};
    for (const std::string& record :
         {StateRecords::sweepSettings(state_), StateRecords::attenuator(state_),
          StateRecords::phaseTrim(state_), StateRecords::testTiming(state_),
          StateRecords::calibrationState(state_), StateRecords::slopeCalibration(state_),
          StateRecords::frequencyCompensation(state_)}) {
        writer_.record(record);
    }
}

// Parameters are kept for the life of the simulated instrument; nothing to write.
void Firmware::onSave(int, const std::string&) {}

void Firmware::onRun(int, const std::string&)
{
    // Any running script, test or monitor is stopped first, even when no script is stored.
    stopEverything();
    if (storedScript_.empty()) {
        writer_.record(StateRecords::message(true, "No script loaded"));
        writer_.record(StateRecords::scriptState(false));
        return;
    }
    // The player gets the firmware as its ScriptHost and runs commands and tests through it.
    script_ = std::make_unique<ScriptPlayer>(scriptLines(storedScript_), static_cast<ScriptHost&>(*this));
}

// The script's bytes follow at once, without a line end; see takeScriptBytes.
void Firmware::onLoadScript(int, const std::string& argument)
{
    double length = 0;
    // Lengths below 1, or arguments without a number, are ignored and nothing is stopped.
    if (!numberArgument(argument, length) || length < 1) {
        return;
    }
    stopEverything();
    downloading_ = true;
    // Declared lengths above kMaxDiscardBytes are capped; a declared 30000 is read in full, then
    // refused as too long in takeScriptBytes.
    downloadExpected_ = static_cast<size_t>(std::min(length, double(kMaxDiscardBytes)));
    downloadBuffer_.clear();
    // The deadline counts from when the command's bytes came, not from when the loop read them.
    downloadDeadline_ = bytesCame_ + std::chrono::milliseconds(state_.options.scriptDownloadTimeoutMs);
}

void Firmware::takeScriptBytes(std::string_view& bytes)
{
    // Takes no more than the bytes still expected; the rest stays in bytes for handleBytes to read
    // as commands.
    size_t n = std::min(bytes.size(), downloadExpected_ - downloadBuffer_.size());
    downloadBuffer_.append(bytes.substr(0, n));
    bytes.remove_prefix(n);
    // Each chunk renews the deadline from its own arrival time.
    downloadDeadline_ = bytesCame_ + std::chrono::milliseconds(state_.options.scriptDownloadTimeoutMs);
    if (downloadBuffer_.size() < downloadExpected_) {
        return;
    }
    downloading_ = false;
    if (downloadBuffer_.size() > kMaxScriptBytes) {
        writer_.record(StateRecords::message(true, "Script too long"));
    } else {
        // The completed script replaces the stored one; the clear below then drops the old text
        // now held in the buffer.
        storedScript_.swap(downloadBuffer_);
    }
    downloadBuffer_.clear();
}

// A download that stalls is abandoned: the bytes that came are thrown away and
// the script loaded before stays.
void Firmware::checkDownloadTimeout(Clock::time_point now)
{
    // now is an arrival time or allReadUntil, so a download whose bytes came in time is not
    // dropped for the loop's own delay.
    if (downloading_ && now >= downloadDeadline_) {
        downloading_ = false;
        downloadBuffer_.clear();
        writer_.record(StateRecords::message(true, "Script download incomplete"));
    }
}

int Firmware::pointIntervalMs() const
{
    // -1 means the default pace: with period 30 a point comes every 20 + 30 = 50 ms, and with
    // pointTimeMs 0 only the period remains.
    int pointMs = state_.options.pointTimeMs < 0 ? kDefaultPointMs : state_.options.pointTimeMs;
    return pointMs + state_.settings.periodMs;
}

void Firmware::startSweep(SweepKind kind, bool scripted, std::function<void()> onComplete)
{
    // A script's own test starts without stopping everything, so the running script is kept.
    if (!scripted) {
        stopEverything();
    }
    const TestSettings& t = state_.settings;
    SweepPlan plan;
    plan.kind = kind;
    plan.startHz = t.startHz;
    plan.endHz = t.endHz;
    // Calibration covers the whole frequency range, whatever startfreq and endfreq say.
    if (kind == SweepKind::AmplitudeCalibration) {
        plan.startHz = Limits::kMinFrequency;
        plan.endHz = Limits::kMaxFrequency;
    }
    plan.points = t.points;
    plan.linear = t.linear;
    plan.sweepMode = t.sweepMode;
    plan.repeat = t.repeat;
    plan.phase = t.phase;
    plan.attenuationDb = t.attenuationCode * Limits::kAttenuationStepDb;
    plan.pointIntervalMs = pointIntervalMs();
    plan.scripted = scripted;
    // The device is taken from the pin setting at the moment the sweep starts.
    plan.dut = state_.deviceUnderTest();
    auto sweep = std::make_unique<Sweep>(std::move(plan), writer_, std::move(onComplete));
    // sweep_ is a plain pointer into test_, valid while test_ owns the sweep; the handlers clear
    // both together.
    sweep_ = sweep.get();
    test_ = std::move(sweep);
}

void Firmware::startMonitor(bool amplitude, const std::string& argument)
{
    stopEverything();
    double hz = state_.settings.spotHz;
    // An argument number overrides spotHz for this monitor only, clamped to the limits;
    // settings.spotHz itself is unchanged.
    if (numberArgument(argument, hz)) {
        hz = frequencyWithinLimits(hz);
    }
    int pointMs = state_.options.pointTimeMs;
    MonitorPlan plan;
    plan.amplitude = amplitude;
    plan.frequencyHz = hz;
    plan.phase = state_.settings.phase;
    plan.attenuationDb = state_.settings.attenuationCode * Limits::kAttenuationStepDb;
    // With pointTimeMs -1 this gives 100 ms and with 5 the 10 ms floor, each plus the period.
    plan.intervalMs = (pointMs < 0 ? kDefaultMonitorMs : std::max(pointMs, kFastestMonitorMs)) +
                      state_.settings.periodMs;
    plan.dut = state_.deviceUnderTest();
    test_ = std::make_unique<Monitor>(std::move(plan), writer_);
    // A monitor is not a sweep, so testRunning() is false and repeat does not reach it.
    sweep_ = nullptr;
}

// "y" and "x": stop the script, the test and the monitor. A stopped sweep is
// reported with the test-stopped record, a stopped script with the script state.
void Firmware::stopEverything()
{
    // Only a script that was running gets the script-state record, and it follows the test-stopped
    // record that stopTest sends.
    bool scriptWasRunning = script_ != nullptr;
    script_.reset();
    stopTest();
    if (scriptWasRunning) {
        writer_.record(StateRecords::scriptState(false));
    }
}

}  // namespace sim
