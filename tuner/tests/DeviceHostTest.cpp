// The wizard on the real link: the Quillon control, a device host of the
// test's own and a simulated instrument whose output pins select a device for
// each aerial. The results page after all eight aerials and the report saved
// then are written to the build tree (tuner-screenshots/).
#include "TunerFixture.h"

#include "HostProcess.h"
#include "QuillonInstrumentLink.h"
#include "AbsentDeviceHost.h"
#include "ForeignSocketFolder.h"
#include "NoLinkControl.h"
#include "UnansweringDeviceHost.h"

#include "devhost/ControlClient.h"
#include "usermode/DeviceHostTransport.h"

#include "testing/FileText.h"
#include "testing/ImageColours.h"
#include "testing/KeptFiles.h"
#include "testing/PumpEvents.h"
#include "testing/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QImage>

#include <csignal>
#include <cstdlib>

namespace {

// The device selected by each aerial's pin 0 to 7.
const char* const AerialDevices[] = {"resistor:47",  "resistor:75",  "resistor:50", "capacitor:1n",
                                     "resistor:4.7k", "capacitor:220p", "resistor:33", "piezo"};

class TunerOnDeviceHost : public TunerFixture {
protected:
    TunerOnDeviceHost() { loadInSetUp = false; }

    // One instrument with a device on each aerial's pin.
    virtual std::vector<std::string> HostArguments()
    {
        std::vector<std::string> args = {"--simulate", "1", "--serial", "R41-00042"};
        for (int pin = 0; pin < 8; ++pin) {
            args.push_back("--dut-pin");
            args.push_back(std::to_string(pin) + "=" + AerialDevices[pin]);
        }
        return args;
    }

    void SetUp() override
    {
        const auto socket = testing_support::TestEnvironment::runtimeDir() / "ostrand-host" / "devhost.sock";
        host = std::make_unique<HostProcess>(OSTRAND_DEVHOST_PROGRAM, socket, HostArguments());
        ASSERT_TRUE(host->started()) << host->log();
        ::setenv("R41_DEVHOST_SOCKET", socket.c_str(), 1);
        TunerFixture::SetUp();
        auto link = QuillonInstrumentLink::create();
        ASSERT_TRUE(link);
        main->SetDevice(std::move(link));
        instrument = nullptr;   // the fake link is gone
        LoadWindow();
    }

    void TearDown() override
    {
        if (main)  // not when the device host failed to start
            TunerFixture::TearDown();
        if (host && host->pid() > 0) {
            EXPECT_EQ(host->terminate(SIGTERM), 0) << host->log();
        }
        ::unsetenv("R41_DEVHOST_SOCKET");
    }

    static bool PumpUntil(const std::function<bool()>& done)
    {
        return testing_support::PumpUntil(done, std::chrono::seconds(20));
    }

    // Measures the aerial of a page until both of its results are shown, then stops.
    void MeasureAerial(int page)
    {
        const int aerial = page - 1;
        StartTest(page, false);   // the instrument answers for itself
        EXPECT_TRUE(PumpUntil([&] {
            return !main->lblImpedanceA[aerial]->text().isEmpty() && !main->lblImpedanceB[aerial]->text().isEmpty();
        })) << "aerial " << aerial;
        main->cmdStart->click();
    }

    // A command of the device host's control channel, such as a delay of its transfers.
    void HostCommand(const std::string& line)
    {
        std::string reply, error;
        ASSERT_TRUE(devhost::runHostCommand(host->socketPath(), line, reply, error)) << line << ": " << reply << error;
    }

    std::unique_ptr<HostProcess> host;
};

TEST_F(TunerOnDeviceHost, AFiftyOhmResistorOnPin2ReadsOnPage3)
{
    // The instrument answers "enquire" with its version, then its serial number.
    ASSERT_TRUE(PumpUntil([&] { return !main->lblR41Serial->text().isEmpty(); }));
    EXPECT_EQ(main->lblR41Serial->text(), "R41-00042");
    EXPECT_EQ(main->lblR41Version->text(), "Firmware V1.16 Build 3 Hardware V2");

    MeasureAerial(3);
    EXPECT_EQ(main->lblAerial->text(), "T3");
    EXPECT_EQ(main->lblImpedanceResultA->text(), "50.00");
    EXPECT_EQ(main->lblPhaseResultA->text(), "0.00");
    EXPECT_EQ(main->lblImpedanceResultB->text(), "50.00");
    EXPECT_EQ(main->lblPhaseResultB->text(), "0.00");
    EXPECT_EQ(main->lblImpedanceA[2]->text(), "50.00");
    EXPECT_TRUE(main->bfTestData);
    EXPECT_EQ(main->cmdStart->text(), "&Start");
}

// Start T1, Stop, Start T2, Stop, Start T3 quicker than the instrument answers.
// The instrument takes each write a second after it is offered: T1's and T2's
// lines reach it together, T2 then measures its 75 ohms for a second until the
// Stop written with T3's lines arrives, and the answers to T1's and T2's
// enquires, with T2's points, reach the window a second after T3 has started.
// T3 shows its own 50 ohms, and neither T1's nor T2's row takes anything.
TEST_F(TunerOnDeviceHost, ALateEnquiryAnswerAfterStopDoesNotGiveTheStoppedTestsPointsToTheNextAerial)
{
    ASSERT_TRUE(PumpUntil([&] { return !main->lblR41Serial->text().isEmpty(); }));
    HostCommand("delay 0 0 1000");
    StartTest(1, false);
    main->cmdStart->click();   // Stop
    StartTest(2, false);
    // The writer has taken T2's lines: what is written now goes in a later write.
    ASSERT_TRUE(PumpUntil([&] { return main->Device().Pending() == 0; }));
    main->cmdStart->click();   // Stop
    StartTest(3, false);
    EXPECT_TRUE(PumpUntil([&] {
        return !main->lblImpedanceResultA->text().isEmpty() && !main->lblImpedanceResultB->text().isEmpty();
    }));
    EXPECT_EQ(main->lblImpedanceResultA->text(), "50.00");
    EXPECT_EQ(main->lblImpedanceResultB->text(), "50.00");
    for (int aerial : {0, 1}) {
        EXPECT_TRUE(main->lblImpedanceA[aerial]->text().isEmpty()) << aerial;
        EXPECT_TRUE(main->lblImpedanceB[aerial]->text().isEmpty()) << aerial;
    }
    HostCommand("delay 0 0 0");
    main->cmdStart->click();   // Stop
}

TEST_F(TunerOnDeviceHost, AllEightAerialsOfAUnitThenTheReport)
{
    const QString info[] = {"SUB-2291", "Resistivity", "6.75in", "Production", "Ann Ridley", "22C", "Bay 4",
                            "Simulated unit"};
    for (int i = 0; i < 8; ++i)
        main->txtInfo[i]->setText(info[i]);
    // The instrument answers "enquire" with its version, then its serial number.
    ASSERT_TRUE(PumpUntil([&] { return !main->lblR41Serial->text().isEmpty(); }));
    main->cmdNext->click();
    for (int page = 1; page <= 8; ++page) {
        ASSERT_EQ(main->intPage, page);
        MeasureAerial(page);
        main->cmdNext->click();
    }
    ASSERT_EQ(main->intPage, 9);
    for (int aerial = 0; aerial < 8; ++aerial)
        EXPECT_FALSE(main->lblPhaseB[aerial]->text().isEmpty()) << aerial;
    EXPECT_EQ(main->lblImpedanceA[0]->text(), "47.00");
    EXPECT_EQ(main->lblImpedanceB[6]->text(), "33.00");
    main->cmbTestResult->setCurrentIndex(1);
    script.button(1);
    main->cmdSave->click();
    ASSERT_EQ(script.seen().back().title, "File saved...");
    EXPECT_TRUE(main->cmdNext->isEnabled());

    const QString picture =
        testing_support::KeepPicture(main->window()->grab().toImage(), "tuner-screenshots", "results-page.png");
    ASSERT_FALSE(picture.isEmpty());
    const QString report = main->strReportPath;
    EXPECT_TRUE(testing_support::KeepFile(report, "tuner-screenshots", QFileInfo(report).fileName()));

    EXPECT_GT(testing_support::DistinctColours(QImage(picture), 3), 8) << "not a blank render";
    const std::string text = testing_support::ReadFile(report.toStdString());
    EXPECT_NE(text.find("R41 S/N         : R41-00042\r\n"), std::string::npos);
    EXPECT_NE(text.find("Test            : PASS\r\n"), std::string::npos);
}

// No instrument served: Start says to connect the R41, and why the host serves
// none, in the device host's words.
class TunerWithNoInstrumentServed : public TunerOnDeviceHost {
protected:
    std::vector<std::string> HostArguments() override { return {"--simulate", "0", "--via-usbfs"}; }

    // The host's one reason.
    std::string HostReason()
    {
        const std::vector<std::string> reasons = usermode::DeviceHostTransport(host->socketPath()).unservedReasons();
        EXPECT_EQ(reasons.size(), 1u);
        return reasons.empty() ? std::string() : reasons[0];
    }

    void ExpectStartSays(const std::string& reason)
    {
        ShowPage(1);
        script.button(1);
        main->cmdStart->click();
        ASSERT_EQ(script.seen().size(), 1u);
        EXPECT_EQ(script.seen().back().title, "R41 not found...");
        EXPECT_EQ(script.seen().back().text,
                  "Connect the R41 and click OK to try again\n\n" + QString::fromStdString(reason));
        EXPECT_EQ(main->cmdStart->text(), "&Start");
    }
};

// An instrument behind a node this user may not open: the node and the remedy.
using TunerWithAnInstrumentItMayNotOpen = TunerWithNoInstrumentServed;

TEST_F(TunerWithAnInstrumentItMayNotOpen, StartSaysWhyWithTheRemedy)
{
    std::string reply, error;
    EXPECT_FALSE(devhost::runHostCommand(host->socketPath(), "plug noaccess", reply, error)) << reply << error;
    const std::string reason = HostReason();
    EXPECT_NE(reason.find("give your user access with scripts/install-udev-rule.sh 2e41:0041"), std::string::npos)
        << reason;
    ExpectStartSays(reason);
}

// Nothing on the bus: that the host found no instrument, and what to check.
TEST_F(TunerWithNoInstrumentServed, StartSaysTheHostFoundNoneAndWhatToCheck)
{
    const std::string reason = HostReason();
    EXPECT_EQ(reason.rfind("The device host found no USB device 2e41:0041: this computer has no USB device nodes", 0), 0u)
        << reason;
    ExpectStartSays(reason);
}

// No device host answers at the socket path, or the link control cannot be
// created: Start says to connect the R41, and why none can be found, with what to
// do about it.
class TunerWithNoDeviceHost : public TunerFixture {
protected:
    TunerWithNoDeviceHost() { loadInSetUp = false; }

    void SetUp() override
    {
        TunerFixture::SetUp();
        noHost = absent.Reason();
        ASSERT_FALSE(noHost.isEmpty());
    }

    void ExpectStartSays(const QString& reasons)
    {
        ShowPage(1);
        script.button(1);
        main->cmdStart->click();
        ASSERT_EQ(script.seen().size(), 1u);
        EXPECT_EQ(script.seen().back().title, "R41 not found...");
        EXPECT_EQ(script.seen().back().text, "Connect the R41 and click OK to try again\n\n" + reasons);
    }

    // The wizard on the real link, the Quillon control, in place of the fake one.
    void UseTheLinkControl()
    {
        auto link = QuillonInstrumentLink::create();
        ASSERT_TRUE(link);
        main->SetDevice(std::move(link));
        instrument = nullptr;   // the fake link is gone
    }

    instrument_link_testing::AbsentDeviceHost absent{"ostrand-no-host"};
    const std::filesystem::path& socket = absent.socket;
    QString noHost;
};

TEST_F(TunerWithNoDeviceHost, StartSaysNoHostRunsAndWhatStartsOne)
{
    EXPECT_EQ(noHost.toStdString().rfind("No device host is running for this user: cannot connect to " +
                                             socket.string() + ": No such file or directory. Start one with ",
                                         0),
              0u)
        << noHost.toStdString();
    EXPECT_NE(noHost.toStdString().find("r41-devhost --simulate 1 (a simulated R41)"), std::string::npos);
    ASSERT_NO_FATAL_FAILURE(UseTheLinkControl());
    LoadWindow();
    ExpectStartSays(noHost);
}

TEST_F(TunerWithNoDeviceHost, StartSaysWhyTheLinkControlCannotBeCreated)
{
    const QString reason = instrument_link_testing::StartWithoutLinkControl();
    main->SetDevice(nullptr);   // as the program runs without its link control
    instrument = nullptr;
    LoadWindow();
    ExpectStartSays(reason + "\n" + noHost);
}

// A device host of the user's own that takes the connection and never answers:
// the wizard comes up once the limit has passed, the host waited for once in the
// whole program: by the link control (whose start tries ten instances), after
// which the program's own question (why none is there, when Start is clicked)
// fails at once, as both reach the host through the one device-file facade of the
// process; and Start says that the host did not answer.
class TunerWithAnUnansweringDeviceHost : public TunerWithNoDeviceHost {
protected:
    instrument_link_testing::UnansweringDeviceHost silent{"ostrand-silent-host"};
};

TEST_F(TunerWithAnUnansweringDeviceHost, TheWizardComesUpAtTheLimitAndStartSaysWhy)
{
    constexpr auto kLimit = instrument_link_testing::UnansweringDeviceHost::kLimit;
    ASSERT_NO_FATAL_FAILURE(UseTheLinkControl());
    const auto start = std::chrono::steady_clock::now();
    LoadWindow();
    EXPECT_TRUE(main->isVisible());
    EXPECT_EQ(silent.host.accepted(), 1) << "the link waited for the host more than once";
    ExpectStartSays(silent.Reason());
    EXPECT_GE(std::chrono::steady_clock::now() - start, kLimit);
    EXPECT_EQ(silent.host.accepted(), 1) << "the host was waited for more than once by the link and by the program";
}

// Without a runtime folder the socket is looked for in /tmp/r41-<uid>. There
// another user made the folder, open to all, with a socket whose queue is full (a
// connect would wait for room): the wizard comes up at once, and Start says why
// no instrument is there. As root only.
TEST_F(TunerWithNoDeviceHost, AnotherUsersFolderAtTheFallbackPathIsRefusedAtOnce)
{
    const instrument_link_testing::ForeignSocketFolder foreign;
    if (!foreign.failure().empty())
        GTEST_SKIP() << foreign.failure();
    ASSERT_NO_FATAL_FAILURE(UseTheLinkControl());
    const auto start = std::chrono::steady_clock::now();
    LoadWindow();
    EXPECT_TRUE(main->isVisible());
    ExpectStartSays(foreign.Reason());
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

}  // namespace
