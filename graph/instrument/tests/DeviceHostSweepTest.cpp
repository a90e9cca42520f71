// Tarnveil against a real device host with a simulated instrument: the
// connection, sweeps into the active document, stop, refusals, unplugging, a
// host that stops answering during a sweep and another instrument slow to start
// during one.
#include "DeviceHostSupport.h"

#include "DevCtlRun.h"
#include "NoInstrumentReason.h"
#include "forms/testing/ModalScript.h"
#include "instrument/frmDevice.h"
#include "testing/ShellWord.h"
#include "usermode/DeviceFile.h"
#include "usermode/DeviceHostTransport.h"

#include <future>

namespace {

using DeviceModule::state;

class TarnveilOnDeviceHost : public DeviceHostFixture {
protected:
    // A 100-point linear sweep over the piezo's resonance.
    void SetSweepAroundResonance(int points)
    {
        main->Device().WriteString("startfreq  90000\r");
        main->Device().WriteString("endfreq  110000\r");
        main->Device().WriteString("linear  1\r");
        state().iNumPoints = static_cast<std::int16_t>(points);
        state().iSweepMode = 0;
    }

    frmDocument* ImpedanceDocument()
    {
        frmDocument* document = NewDocument(TestType::Impedance);
        document->gbfSendZoom = false;
        return document;
    }
};

TEST_F(TarnveilOnDeviceHost, AFreshConnectionSendsTheSettingsAndReadsTheState)
{
    ASSERT_TRUE(WaitForSettingsExchange()) << Letters();
    const std::vector<std::string> settings = {"phase  1\r",  "idlefreq -1\r", "points  100\r",
                                               "atten  0\r",  "repeat  0\r",   "sweepmode  2\r",
                                               "period  0\r", "startfreq  1000\r", "endfreq  1000000\r"};
    std::vector<std::string> expected = settings;
    expected.push_back("enquire 1.0\r");
    expected.insert(expected.end(), settings.begin(), settings.end());
    EXPECT_EQ(Sent(), expected);
    // Answers to the settings, the enquiry's state records, then the answers
    // to the settings sent back after the X record.
    EXPECT_EQ(Letters(), "CKPAKQss" "OVLMNABCJKQRtlllllllmX" "CKPAKQss");

    const InstrumentState& s = state();
    EXPECT_EQ(s.strSerialNumber, "R41-00001");
    EXPECT_DOUBLE_EQ(s.gdblFirmwareVersion, 1.16);
    EXPECT_TRUE(s.bfImpedanceTestsAvailable);
    EXPECT_TRUE(s.bfAmplitudeTestsAvailable);
    EXPECT_EQ(s.dblMaxImpedance, 999999);
    EXPECT_EQ(Panel(1), "Connected");
    EXPECT_EQ(Panel(5), " 100 pts");
    EXPECT_EQ(Panel(9), "Alternate");
    EXPECT_EQ(Panel(8), "Start");
    EXPECT_EQ(Panel(10), "- 0 dB");
}

TEST_F(TarnveilOnDeviceHost, AnImpedanceSweepArrivesInTheActiveDocumentsPen)
{
    ASSERT_TRUE(WaitForSettingsExchange());
    SetSweepAroundResonance(100);
    frmDocument* document = ImpedanceDocument();
    ASSERT_TRUE(StartSweep());
    ASSERT_TRUE(WaitForSweepEnd());
    EXPECT_EQ(PointsInPen(*document), 100);
    EXPECT_EQ(Panel(1), "Connected");
    EXPECT_EQ(Panel(3), " 90000 Hz");
    EXPECT_EQ(Panel(4), " 110000 Hz");
    EXPECT_EQ(Panel(5), " 100 pts");
    chart::SciGraph& chart = *document->sgGraph;
    EXPECT_FLOAT_EQ(chart.XData(0, 0), 90000);
    EXPECT_FLOAT_EQ(chart.XData(0, 99), 110000);
    int lowest = 0;
    for (int point = 1; point < 100; ++point)
        if (chart.YData(0, point) < chart.YData(0, lowest))
            lowest = point;
    EXPECT_NEAR(chart.XData(0, lowest), 100000, 300) << "the series resonance";
    EXPECT_NEAR(chart.YData(0, lowest), 100, 5);
    EXPECT_EQ(chart.VertLineAnnotation(0), 110000);
}

// Before Tarnveil starts, another program leaves a plain read waiting on the
// instrument, closes its handle and exits: Tarnveil connects and sweeps. When it
// closes its own connection, its read waiting, the next program has the
// instrument alone at once.
class TarnveilAfterAProgramLeftARead : public TarnveilOnDeviceHost {
protected:
    void BeforeLoad() override
    {
        using testing_support::ShellWord;
        const auto program = testing_support::TestEnvironment::buildDir() / "bin" / "devhost_leaving_program";
        const std::string command = ShellWord(program.string()) + " " +
                                    ShellWord(host->socketPath().string()) + " plain close";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
    }
};

TEST_F(TarnveilAfterAProgramLeftARead, ConnectsSweepsAndLeavesTheInstrumentFree)
{
    ASSERT_TRUE(WaitForSettingsExchange()) << Letters();
    EXPECT_EQ(Panel(1), "Connected");
    SetSweepAroundResonance(20);
    frmDocument* document = ImpedanceDocument();
    ASSERT_TRUE(StartSweep());
    ASSERT_TRUE(WaitForSweepEnd());
    EXPECT_EQ(PointsInPen(*document), 20);

    main->Device().Close();
    usermode::DeviceHostTransport next(host->socketPath());
    std::uint32_t error = 0;
    usermode::DeviceFile alone = usermode::DeviceFile::open(next, "\\\\.\\Quillon0",
                                                            usermode::kGenericRead | usermode::kGenericWrite,
                                                            usermode::kShareNone, &error);
    ASSERT_TRUE(alone.isValid()) << "the instrument cannot be had alone: error " << error;
    ASSERT_TRUE(alone.write("enquire 1.0\r", 12).ok);
    char answer[67] = {};
    const usermode::IoResult read = alone.read(answer, sizeof answer);
    ASSERT_TRUE(read.ok) << read.error;
    EXPECT_GT(read.bytes, 0u) << "the instrument answers the next program";
}

TEST_F(TarnveilOnDeviceHost, RecordsSplitAcrossTransfersAtEveryOffset)
{
    // 68-character transfers cut each of the 67-character records one
    // character further on than the one before; 5 cuts the state records finely.
    HostCommand("split 0 5");
    ASSERT_TRUE(WaitForSettingsExchange());
    HostCommand("split 0 68");
    SetSweepAroundResonance(100);
    frmDocument* document = ImpedanceDocument();
    ASSERT_TRUE(StartSweep());
    ASSERT_TRUE(WaitForSweepEnd());
    EXPECT_EQ(PointsInPen(*document), 100);
    EXPECT_EQ(state().lTestPointIndex, 99);
    EXPECT_EQ(state().strSerialNumber, "R41-00001");
}

TEST_F(TarnveilOnDeviceHost, StartRefusalsWriteNothing)
{
    ASSERT_TRUE(WaitForSettingsExchange());
    const std::function<void(frmDocument&)> spoilers[] = {
        [](frmDocument& d) { d.sgGraph->setXAxisLabel(QStringLiteral("Time")); },
        [](frmDocument& d) { d.LockAllPens(); },
        [](frmDocument& d) { d.giDocumentVersion = 2; },
    };
    for (const auto& spoil : spoilers) {
        frmDocument* document = ImpedanceDocument();
        document->gbfSendZoom = true;
        spoil(*document);
        link->writes.clear();
        forms::testing::ModalScript script;
        script.button(1);
        main->mnuTestStart_Click();
        EXPECT_EQ(script.seen().size(), 1u);
        EXPECT_TRUE(Sent().empty());
    }
    const std::size_t received = link->received.size();
    PumpUntil([] { return false; }, std::chrono::milliseconds(200));
    EXPECT_EQ(link->received.size(), received) << "the instrument was not started";
    EXPECT_FALSE(MainModule::gbfTesting);
}

}  // namespace

// ---- at the instrument's own pace ----

namespace {

class TarnveilOnPacedInstrument : public DeviceHostFixture {
protected:
    std::vector<std::string> HostArguments() override
    {
        return {"--simulate", "1", "--dut", "piezo", "--point-ms", "10"};
    }
};

TEST_F(TarnveilOnPacedInstrument, StopMidSweep)
{
    ASSERT_TRUE(WaitForSettingsExchange());
    frmDocument* document = NewDocument(TestType::Impedance);
    ASSERT_TRUE(StartSweep());
    ASSERT_TRUE(PumpUntil([&] { return PointsInPen(*document) >= 10; }));
    main->mnuTestStopTest_Click();
    ASSERT_TRUE(WaitForSweepEnd());
    const int points = PointsInPen(*document);
    EXPECT_LT(points, 100);
    EXPECT_TRUE(document->gbfSendZoom);
    EXPECT_EQ(Panel(1), "Connected");
    PumpUntil([] { return false; }, std::chrono::milliseconds(200));
    EXPECT_EQ(PointsInPen(*document), points) << "no point after the stop";
}

TEST_F(TarnveilOnPacedInstrument, UnplugMidSweepThenPlugBackAndSweepAgain)
{
    ASSERT_TRUE(WaitForSettingsExchange());
    frmDocument* document = NewDocument(TestType::Impedance);
    ASSERT_TRUE(StartSweep());
    ASSERT_TRUE(PumpUntil([&] { return PointsInPen(*document) >= 10; }));
    HostCommand("unplug 0");
    ASSERT_TRUE(PumpUntil([&] { return Panel(1) == "Disconnected"; }));
    EXPECT_FALSE(MainModule::gbfTesting);
    EXPECT_FALSE(main->Device().IsOpen());
    EXPECT_EQ(Panel(2), "1");
    for (int panel = 3; panel <= 10; ++panel)
        EXPECT_TRUE(Panel(panel).isEmpty()) << panel;
    EXPECT_EQ(state().strSerialNumber, "Device");

    HostCommand("plug");
    ASSERT_TRUE(PumpUntil([&] {
        main->OpenFirstDeviceFound();
        return main->Device().IsOpen();
    }));
    ASSERT_TRUE(WaitForSettingsExchange());
    document->gbfSendZoom = false;
    PumpUntil([] { return false; }, std::chrono::milliseconds(100));
    forms::testing::ModalScript script;
    script.button(1);
    ASSERT_TRUE(StartSweep());
    EXPECT_EQ(script.seen().at(0).title, "Overwrite existing?");
    ASSERT_TRUE(WaitForSweepEnd(std::chrono::seconds(30)));
    EXPECT_EQ(PointsInPen(*document), 100);
    EXPECT_EQ(Panel(5), " 100 pts");
}

}  // namespace

// ---- an instrument that puts a short line between its records ----

namespace {

class TarnveilOnNoisyInstrument : public DeviceHostFixture {
protected:
    std::vector<std::string> HostArguments() override
    {
        return {"--simulate", "1", "--dut", "piezo", "--point-ms", "0", "--garbage-every", "7"};
    }
};

TEST_F(TarnveilOnNoisyInstrument, ShortLinesAreDroppedWithoutTheirNeighbours)
{
    ASSERT_TRUE(PumpUntil([] { return state().bfDeviceSettingsKnown; }));
    EXPECT_EQ(state().strSerialNumber, "R41-00001");
    frmDocument* document = NewDocument(TestType::Impedance);
    document->gbfSendZoom = false;
    main->mnuTestStart_Click();
    ASSERT_TRUE(PumpUntil([&] { return PointsInPen(*document) == 100 && !MainModule::gbfTesting; }));
    EXPECT_EQ(Panel(5), " 100 pts");
}

}  // namespace

// ---- a device host that goes mute during a sweep ----

namespace {

// The host stops (SIGSTOP) in the middle of a sweep, as a host that hangs, and
// the user presses Stop or not: within the limit (4 s here) the program gives the
// host up and goes back to viewing, the link status saying why. Once the host runs
// again and the limit since the give-up has passed, the instrument selection finds
// the instrument and OK connects.
class TarnveilOnAHostThatGoesMute : public DeviceHostFixture, public ::testing::WithParamInterface<bool> {
protected:
    static constexpr std::chrono::seconds kLimit{4};

    TarnveilOnAHostThatGoesMute() { answerLimit = kLimit; }

    // 100 points of 200 ms: the host is stopped mid-sweep, on a loaded machine
    // too, where the program takes its points late (the sweep's end must not lie
    // in the socket already).
    std::vector<std::string> HostArguments() override
    {
        return {"--simulate", "1", "--dut", "piezo", "--point-ms", "200"};
    }
};

TEST_P(TarnveilOnAHostThatGoesMute, TheSweepEndsWithTheReasonAndTheInstrumentIsFoundAgainLater)
{
    const bool pressStop = GetParam();
    ASSERT_TRUE(WaitForSettingsExchange());
    frmDocument* document = NewDocument(TestType::Impedance);
    ASSERT_TRUE(StartSweep());
    ASSERT_TRUE(PumpUntil([&] { return PointsInPen(*document) >= 5; }));
    ASSERT_TRUE(MainModule::gbfTesting);
    ASSERT_TRUE(host->pause());
    if (pressStop)
        main->mnuTestStopTest_Click();
    ASSERT_TRUE(PumpUntil([] { return !MainModule::gbfTesting; }, 2 * kLimit)) << Panel(1).toStdString();
    EXPECT_EQ(Panel(1), "Disconnected: " + NoAnswerReason());
    EXPECT_FALSE(main->Device().IsOpen());

    ASSERT_TRUE(host->resume());
    ASSERT_TRUE(PumpUntil([] { return NoInstrumentReason::HostSilence().isEmpty(); }, 2 * kLimit));
    forms::testing::ModalScript script;
    script.operate([&](const forms::ModalRequest&) {
        frmDevice& dialog = forms::the<frmDevice>();
        EXPECT_EQ(dialog.lstDevice->count(), 1);
        EXPECT_EQ(dialog.lstDevice->currentText(), "R41-00001");
        dialog.cmdOK->click();
    });
    main->mnuTestDevice_Click();
    EXPECT_TRUE(PumpUntil([&] { return main->Device().IsOpen() && Panel(1) == "Connected"; }));
}

INSTANTIATE_TEST_SUITE_P(, TarnveilOnAHostThatGoesMute, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "StopPressed" : "LeftAlone";
                         });

// Another instrument is plugged in during a sweep and takes seconds to start (it
// answers SET_CONFIGURATION 6 s late). The sweep's points come 1.5 s apart, so the
// host falls quiet between two of them and the program, which waits for it at most
// 2 s here, asks it why no instrument is served: the host answers while the start
// is under way, and the sweep goes on to its last point, connected.
class TarnveilWhileAnotherInstrumentStarts : public DeviceHostFixture {
protected:
    static constexpr std::chrono::seconds kLimit{2};
    static constexpr int kConfigureDelayMs = 6000;
    static constexpr int kPoints = 12;

    TarnveilWhileAnotherInstrumentStarts() { answerLimit = kLimit; }

    std::vector<std::string> HostArguments() override
    {
        return {"--simulate", "1", "--dut", "piezo", "--point-ms", "1500"};
    }
};

TEST_F(TarnveilWhileAnotherInstrumentStarts, TheSweepGoesOnConnected)
{
    ASSERT_TRUE(WaitForSettingsExchange());
    state().iNumPoints = kPoints;
    state().iSweepMode = 0;
    frmDocument* document = NewDocument(TestType::Impedance);
    document->gbfSendZoom = false;
    ASSERT_TRUE(StartSweep());
    ASSERT_TRUE(PumpUntil([&] { return PointsInPen(*document) >= 1; }));

    auto plug = std::async(std::launch::async, [&] {
        return devhost_test::RunDevCtl("R41_DEVHOST_ANSWER_SECONDS=60",
                                       "--socket " + testing_support::ShellWord(host->socketPath().string()) +
                                           " plug configure-delay=" + std::to_string(kConfigureDelayMs));
    });
    ASSERT_TRUE(PumpUntil([&] { return plug.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
                          std::chrono::seconds(60)));
    const devhost_test::DevCtlOutcome plugged = plug.get();
    EXPECT_EQ(plugged.status, 0) << plugged.errors << host->log();
    EXPECT_GE(plugged.took, std::chrono::milliseconds(kConfigureDelayMs)) << "the start was not slow";
    EXPECT_TRUE(MainModule::gbfTesting);
    EXPECT_EQ(Panel(1), "Testing");

    ASSERT_TRUE(WaitForSweepEnd(std::chrono::seconds(30)));
    EXPECT_EQ(PointsInPen(*document), kPoints);
    EXPECT_EQ(Panel(1), "Connected");
}

}  // namespace
