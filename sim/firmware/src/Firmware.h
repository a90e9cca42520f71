#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "InstrumentState.h"
#include "LineInput.h"
#include "Monitor.h"
#include "RecordWriter.h"
#include "SRecord.h"
#include "ScriptPlayer.h"
#include "Sweep.h"

namespace sim {

// The instrument's firmware: one thread that reads the commands the PC writes,
// answers them and runs the current test, monitor and script in steps between
// them, like the instrument's own main loop. The FunctionModel calls only queue
// bytes and start or stop the thread.
class Firmware : private LineSink, private ScriptHost {
public:
    explicit Firmware(InstrumentOptions options);
    ~Firmware() override;

    void attached(FunctionModel::Port& port);
    void received(int outEndpoint, std::string_view bytes);
    void taken(int inEndpoint);
    void detached();
    bool inBootMode() const { return bootMode_; }
    InstrumentOptions options() const;

private:
    using Clock = Activity::Clock;
    using Command = void (Firmware::*)(int outPipe, const std::string& argument);

    // Thread and input queue (Firmware.cpp).
    void run();
    void startThread(FunctionModel::Port& port);
    void stopThread();
    bool onFirmwareThread() const;
    Clock::time_point nextDue() const;
    bool testHeld() const;
    struct Arrival;
    void handleBytes(const Arrival& arrival);
    void runActivities(Clock::time_point now);
    void resetRuntime();
    void publishOptions();

    // LineSink
    void lineEntered(int outPipe, const std::string& line) override;
    void escapeRequest(int outPipe, const std::string& request) override;
    bool acknowledgeWanted() const override;
    void acknowledged() override;
    void echo(int outPipe, std::string_view text) override;

    // ScriptHost
    void runCommand(const std::string& line) override;
    void startScriptTest(bool impedance) override;
    bool testRunning() const override;
    void stopTest() override;
    void sendRecord(const std::string& record) override { writer_.record(record); }
    InstrumentState& state() override { return state_; }

    // Commands of the record link (FirmwareCommands.cpp).
    void execute(int outPipe, const std::string& line);
    bool dispatch(int outPipe, const std::string& line, std::string& word);
    static Command commandFor(const std::string& word);
    void onEnquire(int, const std::string&);
    void onStartFreq(int, const std::string&);
    void onEndFreq(int, const std::string&);
    void onIdleFreq(int, const std::string&);
    void onSpotFreq(int, const std::string&);
    void onPoints(int, const std::string&);
    void onAtten(int, const std::string&);
    void onRepeat(int, const std::string&);
    void onSweepMode(int, const std::string&);
    void onPeriod(int, const std::string&);
    void onPhase(int, const std::string&);
    void onLinear(int, const std::string&);
    void onSetPin(int, const std::string&);
    void onImpTest(int, const std::string&);
    void onAmpTest(int, const std::string&);
    void onAmpSpot(int, const std::string&);
    void onImpSpot(int, const std::string&);
    void onStop(int, const std::string&);
    void onCalibrate(int, const std::string&);
    void onPhaseCal(int, const std::string&);
    void onZeroCal(int, const std::string&);
    void onDiagnose(int, const std::string&);
    void onSetFreqComp(int, const std::string&);
    void onCalOn(int, const std::string&);
    void onLoopBack(int, const std::string&);
    void onSetSerial(int, const std::string&);
    void onSetVref(int, const std::string&);
    void onSetVdut(int, const std::string&);
    void onSetCalDut(int, const std::string&);
    void onDefault(int, const std::string&);
    void onSave(int, const std::string&);
    void onRun(int, const std::string&);
    void onLoadScript(int, const std::string&);

    // Tests.
    void startSweep(SweepKind kind, bool scripted, std::function<void()> onComplete = {});
    void startMonitor(bool amplitude, const std::string& argument);
    void stopEverything();
    int pointIntervalMs() const;

    // Console (FirmwareConsole.cpp).
    bool consoleInput(int outPipe) const;
    void consoleText(int outPipe, std::string_view text);
    void prompt(int outPipe);
    void onVer(int, const std::string&);
    void onPlatform(int, const std::string&);
    void onExe(int, const std::string&);
    void onLsr(int, const std::string&);
    void onBoot(int, const std::string&);
    void onHelp(int, const std::string&);
    bool loadingSRecords(int outPipe, const std::string& line);
    void bootLine(int outPipe, const std::string& line);
    void leaveBus();

    // Script download. Its stall is timed from when the bytes came, however
    // late the loop gets to them, and judged only up to when the first byte not
    // yet read came (allReadUntil).
    void takeScriptBytes(std::string_view& bytes);
    void checkDownloadTimeout(Clock::time_point now);
    Clock::time_point allReadUntil();

    InstrumentState state_;
    RecordWriter writer_;
    LineInput linkInput_;
    LineInput consoleInput_;
    std::unique_ptr<Activity> test_;
    Sweep* sweep_ = nullptr;  // test_ when it is a sweep
    std::unique_ptr<ScriptPlayer> script_;

    std::string storedScript_;
    bool downloading_ = false;
    size_t downloadExpected_ = 0;
    std::string downloadBuffer_;
    Clock::time_point downloadDeadline_{};
    Clock::time_point bytesCame_{};  // when the bytes being read came

    std::unique_ptr<SRecordLoader> lsrLoad_;
    int lsrPipe_ = -1;
    bool lsrEchoWas_ = false;
    std::unique_ptr<SRecordLoader> bootLoad_;

    std::atomic<bool> bootMode_{false};
    mutable std::mutex optionsMutex_;
    InstrumentOptions publishedOptions_;

    // Bytes the PC wrote, as they came.
    struct Arrival {
        int outPipe;
        std::string bytes;
        Clock::time_point came;
    };

    std::mutex queueMutex_;
    std::condition_variable wake_;
    std::deque<Arrival> inbox_;
    bool stopRequested_ = false;
    bool holding_ = false;  // the test waits for the host to take its records
    std::thread thread_;
};

}  // namespace sim
