// The firmware wizard and the flash control against a real device host with a
// simulated instrument: a good upgrade file programmed from the wizard's pages
// (its transcript saved in the build tree, tarnveil-transcripts/), and the
// instrument unplugged, or the device host gone mute, while it is being programmed.
#include "DeviceHostSupport.h"

#include "update/frmUpgrade.h"

#include "flash/UpGrade.h"
#include "flash/testing/UpgradeFileWriter.h"
#include "forms/testing/ModalScript.h"
#include "instrument/DeviceModule.h"
#include "testing/KeptFiles.h"

#include <QDir>
#include <QFile>


namespace {

using DeviceModule::state;

QString VersionOfInstrument()
{
    const InstrumentState& s = state();
    return QStringLiteral("V%1.%2 Build %3").arg(s.dblFirmwareMajor).arg(s.dblFirmwareMinor).arg(s.dblFirmwareBuild);
}

class FirmwareUpgradeOnDeviceHost : public DeviceHostFixture {
protected:
    // The instrument leaves the bus for a short time on "boot" and "reset".
    std::vector<std::string> HostArguments() override
    {
        return {"--simulate", "1", "--dut", "piezo", "--point-ms", "0", "--reset-ms", "100"};
    }

    void SetUp() override
    {
        DeviceHostFixture::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(WaitForSettingsExchange()) << Letters();
        ASSERT_TRUE(PumpUntil([] { return state().dblFirmwareMajor > 0; }));
        auto control = std::make_unique<flash::UpGrade>();
        control->Transcript = [this](const QString& line) {
            transcript << line;
            if (onTranscript)
                onTranscript(line);
        };
        wizard().SetFlashControl(std::move(control));
    }

    static frmUpgrade& wizard() { return forms::the<frmUpgrade>(); }

    // An upgrade file for the simulated instrument with that version.
    QString WriteUpgradeFile(std::int32_t minor, std::size_t bytes)
    {
        fileVersion = QStringLiteral("V1.%1 Build 7").arg(minor);
        const QString path = TempFolder("rfw") + QStringLiteral("/R41V1R%1B7.rfw").arg(minor);
        const std::string file =
            flash::testing::upgradeFile({"R41", 1, minor, 7, "Longer sweeps"}, flash::testing::patternBytes(bytes));
        QFile out(path);
        EXPECT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(file.data(), static_cast<qint64>(file.size()));
        return path;
    }

    // Runs the wizard through its pages to the programming and returns the
    // page it ends on (-1 when it closed).
    int ProgramThroughTheWizard(const QString& file, const std::function<void(forms::testing::ModalScript&)>& more)
    {
        AppSettings().set("FirmwareUpgrade", "FileName", file.toStdString());
        int ended = -1;
        forms::testing::ModalScript script;
        script.operate([&](const forms::ModalRequest&) {
            frmUpgrade& w = wizard();
            EXPECT_EQ(w.lblVersion[0]->text(), fileVersion);
            w.cmdNext[0]->click();
            EXPECT_EQ(w.giCurrentPage, frmUpgrade::PageInstrument);
            EXPECT_EQ(w.lstDevice->currentText(), "R41-00001");
            w.cmdNext[1]->click();
            EXPECT_EQ(w.giCurrentPage, frmUpgrade::PageProgram);
            EXPECT_TRUE(PumpUntil([&] { return !w.lblCurrentVersion[1]->text().isEmpty(); }));
            versionOnPage = w.lblCurrentVersion[1]->text();
            EXPECT_TRUE(w.cmdNext[2]->isEnabled());
            w.cmdNext[2]->click();
            ended = w.isLoaded() ? w.giCurrentPage : -1;
            if (w.isLoaded())
                w.cmdFinish->click();
        });
        if (more)
            more(script);
        wizard().showModal(main.get());
        for (const forms::ModalRequest& request : script.seen()) {
            if (request.form != &wizard())
                messages << request.title + ": " + request.text;
        }
        return ended;
    }

    QStringList transcript;
    std::function<void(const QString&)> onTranscript;
    QString versionOnPage;
    QString fileVersion;
    QStringList messages;  // the message boxes shown, "title: text"
};

TEST_F(FirmwareUpgradeOnDeviceHost, AGoodFileProgramsTheInstrumentAndItsNewVersionShowsAfterItReconnects)
{
    const QString before = VersionOfInstrument();
    ASSERT_NE(before, "V1.23 Build 7");
    const QString file = WriteUpgradeFile(23, 4096);

    EXPECT_EQ(ProgramThroughTheWizard(file, nullptr), frmUpgrade::PageDone) << transcript.join('\n').toStdString();
    EXPECT_EQ(versionOnPage, before) << "the instrument's version before programming, on the programming page";
    EXPECT_FALSE(main->Device().IsOpen()) << "the wizard does not open the link again";
    EXPECT_EQ(wizard().giCurrentPage, 0);
    EXPECT_TRUE(transcript.contains("Quillon0 < BOOT V1.00")) << transcript.join('\n').toStdString();
    EXPECT_TRUE(transcript.last().startsWith("-- programmed R41 V1.23 Build 7"));

    // The user finds the instrument again; it runs the new firmware.
    state() = InstrumentState{};
    main->OpenFirstDeviceFound();
    ASSERT_TRUE(PumpUntil([] { return state().dblFirmwareMajor > 0; }));
    const QString after = VersionOfInstrument();
    EXPECT_EQ(after, "V1.23 Build 7");

    const QString own = testing_support::OwnFile("firmware-upgrade-simulated-r41.txt");
    QFile out(own);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text));
    QStringList shown;
    for (const QString& line : transcript) {
        // The data records are many alike: the first ones and the end show the exchange.
        if (line.contains(" > S2") && shown.filter(" > S2").size() >= 3) {
            if (!shown.last().startsWith("   ..."))
                shown << "   ... (data records, each answered OK)";
            continue;
        }
        if (line.endsWith(" < OK") && shown.last().startsWith("   ..."))
            continue;
        shown << line;
    }
    out.write(("Instrument before programming: " + before + "\n" + shown.join('\n') +
               "\nInstrument after it reconnected: " + after + "\n")
                  .toUtf8());
    out.close();
    EXPECT_TRUE(testing_support::KeepFile(own, "tarnveil-transcripts", "firmware-upgrade-simulated-r41.txt"));
}

// A fault while the records go out ends the programming with an error, never
// success: the instrument unplugged, or the device host gone mute (stopped, as a
// host that hangs), which is given up within the limit (4 s here) with the reason.
enum class Fault { Unplug, HostGoesMute };

class FirmwareUpgradeFault : public FirmwareUpgradeOnDeviceHost, public ::testing::WithParamInterface<Fault> {
protected:
    static constexpr std::chrono::seconds kLimit{4};

    FirmwareUpgradeFault() { answerLimit = kLimit; }
};

TEST_P(FirmwareUpgradeFault, WhileProgrammingIsAnErrorNotSuccess)
{
    const QString file = WriteUpgradeFile(24, 8192);
    // The fault comes once a few records have gone.
    int records = 0;
    std::chrono::steady_clock::time_point faulted;
    onTranscript = [&](const QString& line) {
        if (!line.contains(" > S2") || ++records != 20)
            return;
        faulted = std::chrono::steady_clock::now();
        if (GetParam() == Fault::Unplug)
            HostCommand("unplug " + line.section(' ', 0, 0).remove("Quillon").toStdString());
        else
            host->pause();
    };
    const int ended =
        ProgramThroughTheWizard(file, [](forms::testing::ModalScript& script) { script.button(1); });
    const auto took = std::chrono::steady_clock::now() - faulted;
    EXPECT_EQ(ended, -1) << "the wizard closes after a failure";
    ASSERT_EQ(messages.size(), 1) << transcript.join('\n').toStdString();
    EXPECT_TRUE(messages[0].startsWith("**Error During Upgrade"));
    const QString why = GetParam() == Fault::Unplug
                            ? QStringLiteral("was disconnected during programming")
                            : NoAnswerReason() + '.';
    EXPECT_TRUE(messages[0].contains(why)) << messages[0].toStdString();
    EXPECT_LT(took, 2 * kLimit);
    EXPECT_FALSE(wizard().UpGrade().Busy());
}

INSTANTIATE_TEST_SUITE_P(, FirmwareUpgradeFault, ::testing::Values(Fault::Unplug, Fault::HostGoesMute),
                         [](const ::testing::TestParamInfo<Fault>& info) {
                             return info.param == Fault::Unplug ? "Unplug" : "HostGoesMute";
                         });

}  // namespace
