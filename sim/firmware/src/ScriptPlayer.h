#pragma once

#include <string>
#include <vector>

#include "Activity.h"
#include "InstrumentState.h"

namespace sim {

// What the script player needs of the rest of the firmware.
class ScriptHost {
public:
    virtual ~ScriptHost() = default;
    // A settings command line, run as if the PC had sent it.
    virtual void runCommand(const std::string& line) = 0;
    // Starts a scripted test with the current settings.
    virtual void startScriptTest(bool impedance) = 0;
    virtual bool testRunning() const = 0;
    virtual void stopTest() = 0;
    virtual void sendRecord(const std::string& record) = 0;
    virtual InstrumentState& state() = 0;
};

// Plays a downloaded script: settings lines change the settings, tests run in the
// background until "wait", and the requests for the PC go out as records. After a
// request that the PC answers (new graph, save, load, close, exports, print, the
// prompts) the player waits for the acknowledgement. The script-state record
// brackets the run.
class ScriptPlayer : public Activity {
public:
    ScriptPlayer(std::vector<std::string> lines, ScriptHost& host);

    Clock::time_point due() const override;
    bool step(Clock::time_point now) override;

    bool waitingForAcknowledge() const { return wait_ == Wait::Acknowledge; }
    // The PC's acknowledgement (a single blank) arrived.
    void acknowledge();
    // The test the script started has ended.
    void testEnded();

private:
    enum class Wait { None, Acknowledge, Test, Time };
    using Handler = Wait (ScriptPlayer::*)(const std::string& argument);

    static Handler handlerFor(const std::string& word, double firmwareVersion);
    Wait execute(const std::string& line);
    bool finish();

    Wait request(const std::string& record, bool answered);
    Wait newGraph(int kind, const std::string& title);
    Wait test(bool impedance, const std::string& argument);

    Wait onNewAmp(const std::string& a) { return newGraph(0, a); }
    Wait onNewImp(const std::string& a) { return newGraph(1, a); }
    Wait onNewRea(const std::string& a) { return newGraph(2, a); }
    Wait onTitle(const std::string& a);
    Wait onLegend(const std::string& a);
    Wait onSetPen(const std::string& a);
    Wait onSaveGraph(const std::string& a);
    Wait onLoadGraph(const std::string& a);
    Wait onClose(const std::string& a);
    Wait onQuit(const std::string& a);
    Wait onExportJpg(const std::string& a);
    Wait onExportWmf(const std::string& a);
    Wait onExportBmp(const std::string& a);
    Wait onExportTxt(const std::string& a);
    Wait onExportAllTxt(const std::string& a);
    Wait onExportFormat(const std::string& a);
    Wait onPrintGraph(const std::string& a);
    Wait onPrompt(const std::string& a);
    Wait onPromptAbort(const std::string& a);
    Wait onPromptNotAbort(const std::string& a);
    Wait onMessage(const std::string& a);
    Wait onCheckMask(const std::string& a);
    Wait onShowLoop(const std::string& a);
    Wait onAnalysis(const std::string& a);
    Wait onAmpTest(const std::string& a) { return test(false, a); }
    Wait onImpTest(const std::string& a) { return test(true, a); }
    Wait onWait(const std::string& a);
    Wait onSleep(const std::string& a);
    Wait onAbort(const std::string& a);
    Wait onSetting(const std::string& a);

    std::vector<std::string> lines_;
    ScriptHost& host_;
    size_t next_ = 0;
    bool started_ = false;
    bool ending_ = false;
    bool retryLine_ = false;
    Wait wait_ = Wait::None;
    Clock::time_point sleepUntil_{};
    std::string currentWord_;
};

}  // namespace sim
