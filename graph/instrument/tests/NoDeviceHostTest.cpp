// Where Tarnveil says that no instrument is there, it says why when nothing it
// could do would find one: no device host answers at the socket path (the path,
// the system's reason and the r41-devhost commands that start one), or the link
// control, or the script checker control, cannot be created (the class
// registry's reason). A device host started while the instrument selection is
// open is found by Refresh. A host that takes the connection and never answers
// holds up the start only until the time limit, one stuck on a device holds up
// Test > Device... as long; another user's socket folder does not hold it up at
// all.
#include "DeviceHostSupport.h"

#include "AbsentDeviceHost.h"
#include "ForeignSocketFolder.h"
#include "NoLinkControl.h"
#include "UnansweringDeviceHost.h"
#include "instrument/frmDevice.h"

#include "ferrow/FerrowIds.h"

#include <gmock/gmock.h>

#include <fstream>

namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;
using testing_support::TestEnvironment;

class NoDeviceHost : public TarnveilFixture {
protected:
    NoDeviceHost() { loadInSetUp = false; }

    void SetUp() override
    {
        TarnveilFixture::SetUp();
        DeviceModule::state() = InstrumentState{};
        DeviceModule::SetSettingsView(nullptr);
        noHost = absent.Reason();
        ASSERT_FALSE(noHost.isEmpty());
    }

    void TearDown() override
    {
        TarnveilFixture::TearDown();
        if (host && host->pid() > 0) {
            EXPECT_EQ(host->terminate(SIGTERM), 0) << host->log();
        }
    }

    QString Panel(int n) { return main->sbStatusBar->text(n); }

    // Opens the instrument selection, lets `step` work the dialog, then cancels it.
    void InTheSelection(const std::function<void(frmDevice&)>& step)
    {
        forms::testing::ModalScript script;
        script.operate([&](const forms::ModalRequest&) {
            frmDevice& dialog = forms::the<frmDevice>();
            step(dialog);
            dialog.cmdCancel->click();
        });
        main->mnuTestDevice_Click();
    }

    instrument_link_testing::AbsentDeviceHost absent{"tarnveil-no-host"};
    const std::filesystem::path& socket = absent.socket;
    QString noHost;
    std::unique_ptr<HostProcess> host;
};

const QString kPrompt = QStringLiteral(
    "Please make sure that an instrument is plugged in. Select the serial number of the instrument you wish to use "
    "from the drop down list box below. If the instrument is not in the list then click the Refresh button. Click OK "
    "to continue.");

TEST_F(NoDeviceHost, TheStartAndTheSelectionSaySoWithWhatStartsOneAndRefreshFindsOneStartedLater)
{
    EXPECT_THAT(noHost.toStdString(), StartsWith("No device host is running for this user: cannot connect to " +
                                                 socket.string() + ": No such file or directory. Start one with "));
    EXPECT_THAT(noHost.toStdString(), HasSubstr("r41-devhost --simulate 1 (a simulated R41)"));
    auto created = RecordingInstrumentLink::create();
    ASSERT_TRUE(created);
    main->SetDevice(std::move(created));
    LoadMainWindow();
    EXPECT_FALSE(main->Device().IsOpen());
    EXPECT_EQ(Panel(1), "Disconnected: " + noHost);

    InTheSelection([&](frmDevice& dialog) {
        EXPECT_EQ(dialog.lstDevice->count(), 0);
        EXPECT_EQ(dialog.lblPrompt->text(), kPrompt + "\n\n" + noHost);
        host = std::make_unique<HostProcess>(TARNVEIL_DEVHOST_PROGRAM, socket,
                                             std::vector<std::string>{"--simulate", "1", "--point-ms", "0"});
        ASSERT_TRUE(host->started()) << host->log();
        dialog.cmdRefresh->click();
        EXPECT_EQ(dialog.lstDevice->count(), 1);
        EXPECT_EQ(dialog.lstDevice->currentText(), "R41-00001");
        EXPECT_EQ(dialog.lblPrompt->text(), kPrompt);
    });
}

TEST_F(NoDeviceHost, ALinkControlThatCannotBeCreatedSaysWhyAtTheStartAndInTheSelection)
{
    const QString reason = instrument_link_testing::StartWithoutLinkControl();
    main->SetDevice(nullptr);   // as the program runs without its link control
    LoadMainWindow();

    EXPECT_EQ(Panel(1), "Disconnected: " + reason + "; " + noHost);
    InTheSelection([&](frmDevice& dialog) {
        EXPECT_EQ(dialog.lstDevice->count(), 0);
        EXPECT_EQ(dialog.lblPrompt->text(), kPrompt + "\n\n" + reason + "\n" + noHost);
    });
}

TEST_F(NoDeviceHost, AScriptCheckerThatCannotBeCreatedSaysWhyAndRunsNothing)
{
    const std::string why = instrument_link_testing::RegisterUnloadable(ferrow::kFerrowClassId, "/nonexistent/libferrow.so");
    LoadMainWindow();
    const std::filesystem::path script = TestEnvironment::makeTempDir("script") / "sweep.tvs";
    std::ofstream(script) << "sweep\n";

    forms::testing::ModalScript modals;
    modals.button(1);
    main->OpenFileByExtension(QString::fromStdString(script.string()));
    ASSERT_EQ(modals.seen().size(), 1u);
    EXPECT_EQ(modals.seen()[0].title, "Script checker");
    EXPECT_EQ(modals.seen()[0].text,
              "The script cannot be checked: the script checker control could not be created: " +
                  QString::fromStdString(why));
    EXPECT_TRUE(device->writes.empty());
}

// A device host of the user's own that takes the connection and never answers:
// the main window comes up once the limit has passed, the host waited for once in
// the whole program: by the link control (whose start tries ten instances), after
// which the program's own question (why none is there) fails at once, as both reach
// the host through the one device-file facade of the process; and the link status
// and the instrument selection say that the host did not answer.
class UnansweringDeviceHost : public NoDeviceHost {
protected:
    instrument_link_testing::UnansweringDeviceHost silent{"tarnveil-silent-host"};
};

TEST_F(UnansweringDeviceHost, TheMainWindowComesUpAtTheLimitAndSaysWhy)
{
    constexpr auto kLimit = instrument_link_testing::UnansweringDeviceHost::kLimit;
    auto created = RecordingInstrumentLink::create();
    ASSERT_TRUE(created);
    main->SetDevice(std::move(created));
    const auto start = std::chrono::steady_clock::now();
    LoadMainWindow();
    EXPECT_TRUE(main->isVisible());
    EXPECT_FALSE(main->Device().IsOpen());
    EXPECT_EQ(Panel(1), "Disconnected: " + silent.Reason());
    InTheSelection([&](frmDevice& dialog) {
        EXPECT_EQ(dialog.lstDevice->count(), 0);
        EXPECT_EQ(dialog.lblPrompt->text(), kPrompt + "\n\n" + silent.Reason());
    });
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_GE(took, kLimit);
    EXPECT_EQ(silent.host.accepted(), 1) << "the host was waited for more than once by the link and by the program";
}

// A device host that answers opens, closes and questions but no request for a
// device, as one stuck on a device: the start opens the instrument, whose settings
// the host never takes. Test > Device... closes the link and looks for instruments;
// the window comes back within about the limit, the host waited for once, and the
// selection says why none is listed. So too where the host answers every open with
// the same handle, and Test > Device... comes a second after the start, with the
// limit the programs have by default: the link's close gives up waiting for its
// cancelled read first, and the handle of the link just closed comes back for the
// selection's first open, whose requests have the tags of those still pending.
struct StuckHostCase {
    const char* name;
    SilentHost::Stuck how;
    std::chrono::milliseconds afterTheStart;
    std::chrono::seconds limit;
};

void PrintTo(const StuckHostCase& c, std::ostream* out) { *out << c.name; }

class HostStuckOnADevice : public NoDeviceHost, public ::testing::WithParamInterface<StuckHostCase> {
protected:
    instrument_link_testing::UnansweringDeviceHost silent{"tarnveil-stuck-host", GetParam().how, GetParam().limit};
};

TEST_P(HostStuckOnADevice, TestDeviceComesBackWithinTheLimitAndTheSelectionSaysWhy)
{
    auto created = RecordingInstrumentLink::create();
    ASSERT_TRUE(created);
    main->SetDevice(std::move(created));
    LoadMainWindow();
    EXPECT_TRUE(main->Device().IsOpen()) << "the host answers the open";
    testing_support::PumpUntil([] { return false; }, GetParam().afterTheStart);
    const auto start = std::chrono::steady_clock::now();
    InTheSelection([&](frmDevice& dialog) {
        EXPECT_EQ(dialog.lstDevice->count(), 0);
        EXPECT_EQ(dialog.lblPrompt->text(), kPrompt + "\n\n" + silent.Reason());
    });
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2 * silent.limit) << "the host was waited for more than once";
    EXPECT_FALSE(main->Device().IsOpen());
}

INSTANTIATE_TEST_SUITE_P(
    Hosts, HostStuckOnADevice,
    ::testing::Values(StuckHostCase{"AtOnce", SilentHost::Stuck::OnDeviceRequests, std::chrono::milliseconds(0),
                                    instrument_link_testing::UnansweringDeviceHost::kLimit},
                      StuckHostCase{"GivingOneHandleASecondAfterTheStart",
                                    SilentHost::Stuck::OnDeviceRequestsGivingOneHandle, std::chrono::seconds(1),
                                    devhost::kDefaultAnswerLimit}),
    [](const ::testing::TestParamInfo<StuckHostCase>& info) { return std::string(info.param.name); });

// Without a runtime folder the socket is looked for in /tmp/r41-<uid>. There
// another user made the folder, open to all, with a socket whose queue is full (a
// connect would wait for room): the main window comes up at once, and the link
// status and the instrument selection say why no instrument is there. As root only.
TEST_F(NoDeviceHost, AnotherUsersFolderAtTheFallbackPathIsRefusedAtOnce)
{
    const instrument_link_testing::ForeignSocketFolder foreign;
    if (!foreign.failure().empty())
        GTEST_SKIP() << foreign.failure();
    auto created = RecordingInstrumentLink::create();
    ASSERT_TRUE(created);
    main->SetDevice(std::move(created));
    const auto start = std::chrono::steady_clock::now();
    LoadMainWindow();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_TRUE(main->isVisible());
    EXPECT_FALSE(main->Device().IsOpen());
    EXPECT_EQ(Panel(1), "Disconnected: " + foreign.Reason());
    InTheSelection([&](frmDevice& dialog) {
        EXPECT_EQ(dialog.lstDevice->count(), 0);
        EXPECT_EQ(dialog.lblPrompt->text(), kPrompt + "\n\n" + foreign.Reason());
    });
}

}  // namespace
