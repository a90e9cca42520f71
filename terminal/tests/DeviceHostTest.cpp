// The terminal on the link control from the class registry, against a device
// host with simulated instruments, as the user runs it.
#include "PellionFixture.h"
#include "frmDevice.h"

#include "NoInstrumentReason.h"
#include "AbsentDeviceHost.h"
#include "ForeignSocketFolder.h"
#include "UnansweringDeviceHost.h"
#include "UnloadableControl.h"
#include "quillon/QuillonIds.h"

#include "HostProcess.h"
#include "devhost/ControlClient.h"
#include "forms/testing/CaptionFit.h"
#include "usermode/DeviceHostTransport.h"
#include "usermode/DeviceFile.h"
#include "sarnic/IoControl.h"
#include "forms/Events.h"
#include "forms/MessageBox.h"
#include "testing/ImageColours.h"
#include "testing/KeptFiles.h"

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QProcess>

#include <csignal>
#include <cstdlib>

namespace {

using namespace std::chrono_literals;

constexpr const char* FirmwareLine = "R41 firmware V1.16 Build 3\r\n";

class PellionOnDeviceHost : public PellionFixture {
protected:
    // One instrument at instance 0 that restarts quickly.
    virtual std::vector<std::string> HostArguments() { return {"--simulate", "1", "--reset-ms", "200"}; }

    void SetUp() override
    {
        PellionFixture::SetUp();
        const auto socket = testing_support::TestEnvironment::runtimeDir() / "pellion-host" / "devhost.sock";
        host = std::make_unique<HostProcess>(PELLION_DEVHOST_PROGRAM, socket, HostArguments());
        ASSERT_TRUE(host->started()) << host->log();
        ::setenv("R41_DEVHOST_SOCKET", socket.c_str(), 1);
        ASSERT_TRUE(r41::automation::succeeded(Window().Device().Create()));
    }

    void TearDown() override
    {
        PellionFixture::TearDown();
        if (host && host->pid() > 0) {
            EXPECT_EQ(host->terminate(SIGTERM), 0) << host->log();
        }
        ::unsetenv("R41_DEVHOST_SOCKET");
    }

    bool ConsoleShows(const QString& text, std::chrono::milliseconds limit = 10s)
    {
        return PumpUntil([&] { return Console().contains(text); }, limit);
    }

    std::unique_ptr<HostProcess> host;
};

// "ver" goes out on connect and its answer shows, on the console pipes the
// main program passes and on the first pipe pair a user's start takes.
TEST_F(PellionOnDeviceHost, TheInstrumentAnswersTheGreetingOnEitherPipePair)
{
    for (const char* commandLine : {"-d=0 -i=3 -o=2", ""}) {
        SCOPED_TRACE(commandLine);
        Start(commandLine);
        ASSERT_TRUE(ConsoleShows(QString(FirmwareLine) + "> ")) << Console().toStdString();
        EXPECT_EQ(Window().menuBar->item("mnuOpenClose")->caption(), "Close");
        Window().mnuExit_Click();
        Pump(50ms);
    }
}

// With its test schedule option on, the main program keeps the instrument
// open on pipes 1 and 0 while the terminal shares it on pipes 3 and 2.
TEST_F(PellionOnDeviceHost, TheTerminalSharesTheInstrumentWithTheMainProgram)
{
    r41::SettingsStore(MainModule::AppTitle.toStdString()).set("privilege", "TestSchedule", "1");
    QuillonClient mainProgram;
    ASSERT_TRUE(r41::automation::succeeded(mainProgram.Create()));
    ASSERT_TRUE(mainProgram.SetShareAccess(1));
    ASSERT_TRUE(mainProgram.Open());

    modMain::Main({"-d=0", "-i=3", "-o=2"});
    ASSERT_TRUE(ConsoleShows(FirmwareLine)) << Console().toStdString();
    EXPECT_TRUE(mainProgram.IsOpen());
    Type(Qt::Key_P, Qt::NoModifier, "p");
    ASSERT_TRUE(ConsoleShows("> p")) << "typed keys come back as the instrument's echo";
    mainProgram.Close();
}

// The instrument drops the link when it restarts; the terminal opens it
// again after the delay and greets it.
TEST_F(PellionOnDeviceHost, ASoftResetIsSurvived)
{
    Start("-d=0 -i=3 -o=2");
    ASSERT_TRUE(ConsoleShows(FirmwareLine));
    Window().mnuSoftReset_Click();
    const QString console = Console();
    const auto restarting = console.indexOf("Restarting\r\n");
    ASSERT_GE(restarting, 0) << console.toStdString();
    ASSERT_TRUE(PumpUntil([&] { return Console().indexOf(FirmwareLine, restarting) > restarting; }, 10s))
        << Console().toStdString();
    EXPECT_EQ(Window().menuBar->item("mnuOpenClose")->caption(), "Close");
    EXPECT_TRUE(Window().Device().IsOpen());
}

// The terminal closes its connection while its read waits for the instrument's
// data: the next program has the instrument alone at once, and it answers.
TEST_F(PellionOnDeviceHost, ClosingTheConnectionLeavesTheInstrumentFreeForTheNextProgram)
{
    Start("-d=0 -i=3 -o=2");
    ASSERT_TRUE(ConsoleShows(FirmwareLine));
    Window().mnuOpenClose_Click();
    ASSERT_EQ(Window().menuBar->item("mnuOpenClose")->caption(), "Open");

    usermode::DeviceHostTransport next(host->socketPath());
    std::uint32_t error = 0;
    usermode::DeviceFile alone = usermode::DeviceFile::open(
        next, "\\\\.\\Quillon0", usermode::kGenericRead | usermode::kGenericWrite, usermode::kShareNone, &error);
    ASSERT_TRUE(alone.isValid()) << "the instrument cannot be had alone: error " << error;
    ASSERT_TRUE(alone.control(sarnic::IOCTL_QUILLON_WRITE_PIPE(2), "ver\r", 4, nullptr, 0).ok);
    std::string console;
    char buffer[256];
    for (int read = 0; read < 20 && console.find(FirmwareLine) == std::string::npos; ++read) {
        const usermode::IoResult got = alone.control(sarnic::IOCTL_QUILLON_READ_PIPE(3), nullptr, 0, buffer, sizeof buffer);
        ASSERT_TRUE(got.ok) << got.error;
        console.append(buffer, got.bytes);
    }
    EXPECT_NE(console.find(FirmwareLine), std::string::npos) << console;
}

TEST_F(PellionOnDeviceHost, AnSRecordFileIsLoaded)
{
    Start("-d=0 -i=3 -o=2");
    ASSERT_TRUE(ConsoleShows(FirmwareLine));
    ProgramSettings().set("Files", "LastLoad", PELLION_TEST_DATA "/image.mot");
    Window().mnuSendLast_Click();
    EXPECT_TRUE(ConsoleShows("Loaded 18 records, 256 bytes\r\n")) << Console().toStdString();
    EXPECT_FALSE(Console().contains("S-record error")) << Console().toStdString();
    EXPECT_FALSE(SendDialog().isLoaded());
}

// Two instruments at instances 2 and 3 only: both are listed, and the one
// chosen is opened by its serial number.
class PellionSelectsAnInstrument : public PellionOnDeviceHost {
protected:
    std::vector<std::string> HostArguments() override
    {
        return {"--simulate", "2", "--instances", "2,3", "--serials", "R41-00002,R41-00003"};
    }
};

TEST_F(PellionSelectsAnInstrument, InstancesTwoAndThreeAreListedBySerialNumber)
{
    Start();
    ASSERT_TRUE(ConsoleShows(FirmwareLine));
    Window().mnuOpenClose_Click();
    Pump(100ms);
    QStringList listed;
    script.operate([&](const forms::ModalRequest&) {
        frmDevice& dialog = forms::the<frmDevice>();
        for (int i = 0; i < dialog.lstDevice->count(); ++i)
            listed << dialog.lstDevice->itemText(i);
        forms::setListIndex(dialog.lstDevice.get(), 1);
        dialog.cmdOK->click();
    });
    Window().mnuSelect_Click();
    EXPECT_EQ(listed, (QStringList{"R41-00002", "R41-00003"}));
    EXPECT_EQ(Window().Device().GetInstance(), 3);
    Window().mnuAboutDevice_Click();
    EXPECT_TRUE(ConsoleShows("serial R41-00003")) << Console().toStdString();
}

// No instrument served: the selection lists nothing and says why below the list,
// whole, in the device host's words.
class PellionWithNoInstrumentServed : public PellionOnDeviceHost {
protected:
    std::vector<std::string> HostArguments() override { return {"--simulate", "0", "--via-usbfs"}; }

    // The host's one reason.
    std::string HostReason()
    {
        const std::vector<std::string> reasons = usermode::DeviceHostTransport(host->socketPath()).unservedReasons();
        EXPECT_EQ(reasons.size(), 1u);
        return reasons.empty() ? std::string() : reasons[0];
    }

    void ExpectTheSelectionSays(const std::string& reason)
    {
        Start();
        Pump(100ms);
        EXPECT_EQ(Window().menuBar->item("mnuOpenClose")->caption(), "Open");
        QString shown;
        script.operate([&](const forms::ModalRequest& request) {
            frmDevice& dialog = forms::the<frmDevice>();
            EXPECT_EQ(dialog.lstDevice->count(), 0);
            EXPECT_FALSE(dialog.cmdOK->isEnabled());
            shown = dialog.lblReason->isVisible() ? dialog.lblReason->text() : QString();
            const auto cuts = forms::testing::cutCaptions(request.form->windowIfLoaded());
            EXPECT_TRUE(cuts.empty()) << forms::testing::describe(cuts);
            dialog.cmdCancel->click();
        });
        Window().mnuSelect_Click();
        EXPECT_EQ(shown, QString::fromStdString(reason));
    }
};

// An instrument behind a node this user may not open: the node and the remedy.
using PellionWithAnInstrumentItMayNotOpen = PellionWithNoInstrumentServed;

TEST_F(PellionWithAnInstrumentItMayNotOpen, TheSelectionSaysWhyWithTheRemedy)
{
    std::string reply, error;
    EXPECT_FALSE(devhost::runHostCommand(host->socketPath(), "plug noaccess", reply, error)) << reply << error;
    const std::string reason = HostReason();
    EXPECT_NE(reason.find("give your user access with scripts/install-udev-rule.sh 2e41:0041"), std::string::npos)
        << reason;
    ExpectTheSelectionSays(reason);
}

// Nothing on the bus: that the host found no instrument, and what to check.
TEST_F(PellionWithNoInstrumentServed, TheSelectionSaysTheHostFoundNoneAndWhatToCheck)
{
    const std::string reason = HostReason();
    EXPECT_EQ(reason.rfind("The device host found no USB device 2e41:0041: this computer has no USB device nodes", 0), 0u)
        << reason;
    ExpectTheSelectionSays(reason);
}

// The instrument information window of the main program starts the terminal
// as "pellion" from its own program folder, with the instance and the console
// pipes as three arguments. The program found there, started that way, takes
// the instrument at that instance and greets it on the console pipes: here the
// test shares those pipes and takes its part of the answer.
class PellionStartedByTheMainProgram : public PellionOnDeviceHost {
protected:
    std::vector<std::string> HostArguments() override { return {"--simulate", "1", "--instances", "2"}; }

    void TearDown() override
    {
        if (terminal.state() != QProcess::NotRunning) {
            terminal.terminate();
            EXPECT_TRUE(terminal.waitForFinished(10000));
        }
        PellionOnDeviceHost::TearDown();
    }

    QProcess terminal;
};

TEST_F(PellionStartedByTheMainProgram, TheProgramInTheMainProgramsFolderOpensTheConsolePipes)
{
    const QString program = QDir(QStringLiteral(TARNVEIL_PROGRAM_FOLDER)).filePath(QStringLiteral("pellion"));
    ASSERT_TRUE(QFileInfo(program).isExecutable()) << program.toStdString();

    r41::SettingsStore(MainModule::AppTitle.toStdString()).set("privilege", "TestSchedule", "1");
    QuillonClient console;
    std::string received;
    console.OnDataReceived([&] {
        std::string buffer(4096, '\0');
        for (std::int32_t n; (n = console.ReadString(buffer, 4095)) > 0;)
            received += buffer.substr(0, std::size_t(n));
    });
    ASSERT_TRUE(r41::automation::succeeded(console.Create()));
    ASSERT_TRUE(console.SetConfiguration("Quillon", 3, 2, 2, ""));
    ASSERT_TRUE(console.SetShareAccess(1));
    ASSERT_TRUE(console.Open());
    Pump(200ms);
    ASSERT_EQ(received, "") << "the instrument says nothing unasked";

    terminal.setProcessChannelMode(QProcess::ForwardedChannels);
    terminal.start(program, {"-d=2", "-i=3", "-o=2"});
    ASSERT_TRUE(terminal.waitForStarted(10000)) << terminal.errorString().toStdString();
    EXPECT_TRUE(PumpUntil([&] { return !received.empty(); }, 30s)) << "no greeting from the started terminal";
    EXPECT_NE((std::string("ver\r\n") + FirmwareLine + "> ").find(received.substr(0, 3)), std::string::npos)
        << received;
    EXPECT_EQ(terminal.state(), QProcess::Running);
    console.Close();
    console.Destroy();
}

// The picture of the terminal after "ver" and "platform", written to the
// build tree (pellion-screenshots/pellion-ver-platform.png).
TEST_F(PellionOnDeviceHost, ScreenshotAfterVerAndPlatform)
{
    Start();
    Window().setWindowState(forms::StateNormal);
    Window().window()->resize(760, 420);
    ASSERT_TRUE(ConsoleShows(FirmwareLine));
    Window().mnuAboutDevice_Click();
    ASSERT_TRUE(ConsoleShows(QStringLiteral("serial R41-00001\r\n> ver\r\n") + FirmwareLine + "> "))
        << Console().toStdString();
    Pump(50ms);

    const QString file = testing_support::KeepPicture(Window().window()->grab().toImage(), "pellion-screenshots",
                                                      "pellion-ver-platform.png");
    ASSERT_FALSE(file.isEmpty());
    EXPECT_GT(testing_support::DistinctColours(QImage(file)), 4) << "not a blank render";
}

// No device host answers at the socket path, or the link control cannot be
// created: the selection lists nothing and says why below the list, with what to
// do about it.
class PellionWithNoDeviceHost : public PellionFixture {
protected:
    void SetUp() override
    {
        PellionFixture::SetUp();
        noHost = absent.Reason();
        ASSERT_FALSE(noHost.isEmpty());
    }

    void ExpectTheSelectionSays(const QString& reasons)
    {
        Start();
        EXPECT_EQ(Window().menuBar->item("mnuOpenClose")->caption(), "Open");
        EXPECT_EQ(Select(), reasons);
    }

    // Opens the instrument selection, which lists nothing, and cancels it; what it
    // said below the list.
    QString Select()
    {
        QString shown;
        script.operate([&](const forms::ModalRequest&) {
            frmDevice& dialog = forms::the<frmDevice>();
            EXPECT_EQ(dialog.lstDevice->count(), 0);
            shown = dialog.lblReason->isVisible() ? dialog.lblReason->text() : QString();
            dialog.cmdCancel->click();
        });
        Window().mnuSelect_Click();
        return shown;
    }

    instrument_link_testing::AbsentDeviceHost absent{"pellion-no-host"};
    const std::filesystem::path& socket = absent.socket;
    QString noHost;
};

TEST_F(PellionWithNoDeviceHost, TheSelectionSaysNoHostRunsAndWhatStartsOne)
{
    EXPECT_EQ(noHost.toStdString().rfind("No device host is running for this user: cannot connect to " +
                                             socket.string() + ": No such file or directory. Start one with ",
                                         0),
              0u)
        << noHost.toStdString();
    ASSERT_TRUE(r41::automation::succeeded(Window().Device().Create()));
    ExpectTheSelectionSays(noHost);
}

TEST_F(PellionWithNoDeviceHost, TheSelectionSaysWhyTheLinkControlCannotBeCreated)
{
    const std::string why =
        instrument_link_testing::RegisterUnloadable(QuillonIds::ControlClass, "/nonexistent/libquillon.so");
    ASSERT_TRUE(r41::automation::failed(Window().Device().Create()));
    EXPECT_EQ(Window().Device().CreationFailure(), why);
    NoInstrumentReason::SetLinkControlFailure(Window().Device().CreationFailure());
    const QString reasons = "The link control could not be created: " + QString::fromStdString(why) + "\n" + noHost;
    // The start's Open opens nothing, and says so with the reason.
    script.button(1);
    ExpectTheSelectionSays(reasons);
    ASSERT_EQ(script.seen().size(), 2u);
    EXPECT_EQ(script.seen()[0].text, "The instrument cannot be opened.\n\n" + reasons);
}

// A device host of the user's own that takes the connection and never answers:
// the start and the selection end, the host waited for once in the whole program:
// by the link control (whose start tries every instance), after which the program's
// own question (why none is there) fails at once, as both reach the host through
// the one device-file facade of the process; and the selection says that the host
// did not answer.
class PellionWithAnUnansweringDeviceHost : public PellionWithNoDeviceHost {
protected:
    instrument_link_testing::UnansweringDeviceHost silent{"pellion-silent-host"};
};

TEST_F(PellionWithAnUnansweringDeviceHost, TheStartEndsAtTheLimitAndTheSelectionSaysWhy)
{
    constexpr auto kLimit = instrument_link_testing::UnansweringDeviceHost::kLimit;
    ASSERT_TRUE(r41::automation::succeeded(Window().Device().Create()));
    const auto start = std::chrono::steady_clock::now();
    ExpectTheSelectionSays(silent.Reason());
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_GE(took, kLimit);
    EXPECT_EQ(silent.host.accepted(), 1) << "the host was waited for more than once by the link and by the program";
}

// A device host that answers opens, closes and questions but no request for a
// device, as one stuck on a device: the start opens the instrument, and its
// greeting is never taken. Close, then Select Instrument, waits for the host once,
// at most the limit, and the selection says why. Once the host has been given up
// and has closed the connection (as a host does when the program shuts its end),
// the selection does not wait for it again.
class PellionWithAHostStuckOnADevice : public PellionWithNoDeviceHost {
protected:
    static constexpr auto kLimit = instrument_link_testing::UnansweringDeviceHost::kLimit;

    explicit PellionWithAHostStuckOnADevice(SilentHost::Stuck how = SilentHost::Stuck::OnDeviceRequests,
                                            std::chrono::seconds limit = kLimit)
        : silent("pellion-stuck-host", how, limit)
    {
    }

    void SetUp() override
    {
        PellionWithNoDeviceHost::SetUp();
        ASSERT_TRUE(r41::automation::succeeded(Window().Device().Create()));
        Start();
        ASSERT_EQ(Window().menuBar->item("mnuOpenClose")->caption(), "Close") << "the host answers the open";
    }

    // Close, then Select Instrument: within the limit, the host waited for once,
    // and the selection says why.
    void ExpectCloseThenSelectToSayWhy()
    {
        const auto start = std::chrono::steady_clock::now();
        Window().mnuOpenClose_Click();
        EXPECT_EQ(Window().menuBar->item("mnuOpenClose")->caption(), "Open");
        EXPECT_EQ(Select(), silent.Reason());
        EXPECT_LT(std::chrono::steady_clock::now() - start, 2 * silent.limit)
            << "the host was waited for more than once";
    }

    instrument_link_testing::UnansweringDeviceHost silent;
};

TEST_F(PellionWithAHostStuckOnADevice, CloseThenSelectWaitsAtMostTheLimitAndSaysWhy)
{
    ExpectCloseThenSelectToSayWhy();
}

// The same host giving every open the same handle, with the limit the programs
// have by default, and Close two seconds after the start: the link's close gives
// up waiting for its cancelled read first, and its handle comes back for the
// selection's first open, whose requests have the tags of those still pending.
class PellionWithAHostGivingOneHandle : public PellionWithAHostStuckOnADevice {
protected:
    PellionWithAHostGivingOneHandle()
        : PellionWithAHostStuckOnADevice(SilentHost::Stuck::OnDeviceRequestsGivingOneHandle,
                                         devhost::kDefaultAnswerLimit)
    {
    }
};

TEST_F(PellionWithAHostGivingOneHandle, CloseTwoSecondsAfterTheStartThenSelectEndsWithinTheLimitAndSaysWhy)
{
    Pump(2s);
    ExpectCloseThenSelectToSayWhy();
}

TEST_F(PellionWithAHostStuckOnADevice, ASelectionAfterTheHostClosedTheConnectionDoesNotWaitForItAgain)
{
    ASSERT_TRUE(PumpUntil([&] { return silent.host.closed() > 0; }, 2 * kLimit))
        << "the greeting was not given up, or the host did not close the connection";
    Pump(100ms);
    EXPECT_EQ(Window().menuBar->item("mnuOpenClose")->caption(), "Open");
    const int connections = silent.host.accepted();
    EXPECT_EQ(Select(), silent.Reason());
    EXPECT_EQ(silent.host.accepted(), connections) << "the host was waited for again";
}

// Without a runtime folder the socket is looked for in /tmp/r41-<uid>. There
// another user made the folder, open to all, with a socket whose queue is full (a
// connect would wait for room): the start refuses the folder at once, and the
// selection says why. As root only.
TEST_F(PellionWithNoDeviceHost, AnotherUsersFolderAtTheFallbackPathIsRefusedAtOnce)
{
    const instrument_link_testing::ForeignSocketFolder foreign;
    if (!foreign.failure().empty())
        GTEST_SKIP() << foreign.failure();
    ASSERT_TRUE(r41::automation::succeeded(Window().Device().Create()));

    const auto start = std::chrono::steady_clock::now();
    ExpectTheSelectionSays(foreign.Reason());
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
}

}  // namespace
