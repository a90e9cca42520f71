#pragma once

#include "InstrumentTestSupport.h"

#include "HostProcess.h"
#include "devhost/ControlClient.h"
#include "QuillonInstrumentLink.h"
#include "testing/PumpEvents.h"
#include "testing/TestEnvironment.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>

// The program's own link to the control, recording what it writes and what it
// reads, so a test can compare both sides of the conversation.
class RecordingInstrumentLink : public QuillonInstrumentLink {
public:
    static std::unique_ptr<RecordingInstrumentLink> create()
    {
        std::unique_ptr<RecordingInstrumentLink> link(new RecordingInstrumentLink);
        return link->Initialise() ? std::move(link) : nullptr;
    }
    bool WriteString(const std::string& text) override
    {
        writes.push_back(text);
        return QuillonInstrumentLink::WriteString(text);
    }
    std::int32_t ReadString(std::string& destination, std::int32_t count) override
    {
        const std::int32_t moved = QuillonInstrumentLink::ReadString(destination, count);
        received += destination;
        return moved;
    }

    std::vector<std::string> writes;
    std::string received;

private:
    RecordingInstrumentLink() = default;
};

// A sweep through a device host takes longer than the link's own tests allow.
inline bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(20))
{
    return testing_support::PumpUntil(done, limit);
}

// The main window on the real link to a device host of its own, with one
// simulated instrument (instance 0) chosen by the test's host arguments.
class DeviceHostFixture : public TarnveilFixture {
protected:
    DeviceHostFixture() { loadInSetUp = false; }

    // The instrument's options; the default is the piezo resonator at full speed.
    virtual std::vector<std::string> HostArguments() { return {"--simulate", "1", "--dut", "piezo", "--point-ms", "0"}; }
    // Runs once the device host is up, before the main window loads.
    virtual void BeforeLoad() {}

    // For a test that stops its host (HostProcess::pause): how long the program
    // waits for the host (R41_DEVHOST_ANSWER_SECONDS), set before the main window
    // loads; none keeps the default.
    std::optional<std::chrono::seconds> answerLimit;

    // What the program says of a host that did not answer within answerLimit,
    // which the test has set.
    QString NoAnswerReason() const
    {
        return QStringLiteral("The device host on %1 did not answer in %2 s")
            .arg(QString::fromStdString(host->socketPath().string()))
            .arg(answerLimit.value().count());
    }

    void SetUp() override
    {
        const auto socket = testing_support::TestEnvironment::runtimeDir() / "tarnveil-host" / "devhost.sock";
        host = std::make_unique<HostProcess>(TARNVEIL_DEVHOST_PROGRAM, socket, HostArguments());
        ASSERT_TRUE(host->started()) << host->log();
        ::setenv("R41_DEVHOST_SOCKET", socket.c_str(), 1);
        TarnveilFixture::SetUp();
        auto created = RecordingInstrumentLink::create();
        ASSERT_TRUE(created);
        link = created.get();
        device = nullptr;
        main->SetDevice(std::move(created));
        DeviceModule::state() = InstrumentState{};
        DeviceModule::SetSettingsView(nullptr);
        if (answerLimit)
            ::setenv("R41_DEVHOST_ANSWER_SECONDS", std::to_string(answerLimit->count()).c_str(), 1);
        BeforeLoad();
        LoadMainWindow();
    }

    void TearDown() override
    {
        // A host the test stopped runs again, so that neither the program's
        // close nor the host's end waits on it.
        if (host && host->pid() > 0)
            host->resume();
        if (main)  // not when the device host failed to start
            TarnveilFixture::TearDown();
        if (host && host->pid() > 0) {
            EXPECT_EQ(host->terminate(SIGTERM), 0) << host->log();
        }
        ::unsetenv("R41_DEVHOST_SOCKET");
        ::unsetenv("R41_DEVHOST_ANSWER_SECONDS");
    }

    std::string HostCommand(const std::string& line)
    {
        std::string reply, error;
        EXPECT_TRUE(devhost::runHostCommand(host->socketPath(), line, reply, error)) << line << ": " << error;
        return reply;
    }

    // Waits until the instrument's settings are known and its answers to the
    // program's settings lines have come in.
    bool WaitForSettingsExchange()
    {
        return PumpUntil([&] { return DeviceModule::state().bfDeviceSettingsKnown; }) &&
               PumpUntil([&] { return Letters().size() >= 38; });
    }

    // The letters of the records received so far, in order.
    std::string Letters() const
    {
        std::string letters;
        for (std::size_t at = 0; at + 67 <= link->received.size(); at += 67)
            letters += link->received[at];
        return letters;
    }

    std::vector<std::string> Sent() const
    {
        std::vector<std::string> sent;
        for (const std::string& line : link->writes)
            if (line.rfind("setpin", 0) != 0)
                sent.push_back(line);
        return sent;
    }

    // Points of the current pen that hold data.
    static int PointsInPen(frmDocument& document)
    {
        int count = 0;
        const float empty = static_cast<float>(document.sgGraph->NullDataValueY());
        for (int point = 0; point < 1024; ++point)
            if (document.sgGraph->YData(document.gCurrentPen, point) != empty)
                ++count;
        return count;
    }

    // Starts a sweep of the active document and waits for its start record.
    bool StartSweep()
    {
        sweepStart_ = Letters().size();
        main->mnuTestStart_Click();
        return PumpUntil([&] { return LettersSinceStart().find('D') != std::string::npos; });
    }

    // Waits for the test-ended or test-stopped record of the sweep and the
    // window's return to viewing.
    bool WaitForSweepEnd(std::chrono::milliseconds limit = std::chrono::seconds(20))
    {
        return PumpUntil(
            [&] { return LettersSinceStart().find_first_of("Ec") != std::string::npos && !MainModule::gbfTesting; },
            limit);
    }

    std::string LettersSinceStart() const { return Letters().substr(std::min(sweepStart_, Letters().size())); }

    QString Panel(int n) { return main->sbStatusBar->text(n); }

    std::unique_ptr<HostProcess> host;
    std::size_t sweepStart_ = 0;
    RecordingInstrumentLink* link = nullptr;
};
