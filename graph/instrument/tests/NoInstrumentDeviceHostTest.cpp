// With no instrument served, Tarnveil says why when the device host knows: an
// instrument behind a node this user may not open, with the node and the remedy,
// or that the host found none and what to check, follows "Disconnected" at start
// and the selection dialog's prompt, which grows to show it whole
// (tarnveil-screenshots/select-instrument-not-served.png and
// select-instrument-none-found.png in the build tree).
#include "DeviceHostSupport.h"

#include "instrument/frmDevice.h"
#include "usermode/DeviceHostTransport.h"

#include "forms/testing/CaptionFit.h"
#include "forms/testing/ModalScript.h"

#include <gmock/gmock.h>

namespace {

using ::testing::HasSubstr;

const QString kPrompt = QStringLiteral(
    "Please make sure that an instrument is plugged in. Select the serial number of the instrument you wish to use "
    "from the drop down list box below. If the instrument is not in the list then click the Refresh button. Click OK "
    "to continue.");

// A device host on emulated usbfs nodes with no instrument served; the reason it
// gives is the one Tarnveil shows.
class NoInstrumentServed : public DeviceHostFixture {
protected:
    std::vector<std::string> HostArguments() override { return {"--simulate", "0", "--via-usbfs"}; }

    // What is on the bus before the program starts.
    virtual void PlugBeforeTheProgram() {}

    void BeforeLoad() override
    {
        PlugBeforeTheProgram();
        const std::vector<std::string> reasons = usermode::DeviceHostTransport(host->socketPath()).unservedReasons();
        ASSERT_EQ(reasons.size(), 1u);
        reason = QString::fromStdString(reasons[0]);
    }

    // The link status at start and the selection dialog's prompt say why, whole.
    void ExpectTheStartAndTheSelectionSayWhy(const QString& screenshot)
    {
        EXPECT_FALSE(main->Device().IsOpen());
        EXPECT_EQ(Panel(1), "Disconnected: " + reason);

        QString prompt;
        forms::testing::ModalScript script;
        script.operate([&](const forms::ModalRequest& request) {
            frmDevice& dialog = forms::the<frmDevice>();
            prompt = dialog.lblPrompt->text();
            const auto cuts = forms::testing::cutCaptions(request.form->windowIfLoaded());
            EXPECT_TRUE(cuts.empty()) << forms::testing::describe(cuts);
            EXPECT_FALSE(KeepScreenshot(request.form->windowIfLoaded()->grab().toImage(), screenshot).isEmpty());
            EXPECT_FALSE(dialog.cmdOK->isEnabled());
            dialog.cmdCancel->click();
        });
        main->mnuTestDevice_Click();
        EXPECT_EQ(prompt, kPrompt + "\n\n" + reason);
    }

    QString reason;
};

// An instrument the host may not open is there before the program starts.
class NoInstrumentOnDeviceHost : public NoInstrumentServed {
protected:
    void PlugBeforeTheProgram() override
    {
        std::string reply, error;
        EXPECT_FALSE(devhost::runHostCommand(host->socketPath(), "plug noaccess", reply, error)) << reply << error;
    }
};

TEST_F(NoInstrumentOnDeviceHost, TheStartAndTheSelectionSayWhyWithTheRemedy)
{
    EXPECT_THAT(reason.toStdString(), HasSubstr("permission denied; give your user access with "
                                                "scripts/install-udev-rule.sh 2e41:0041, then plug it in again"));
    ExpectTheStartAndTheSelectionSayWhy("select-instrument-not-served.png");
}

// Nothing on the bus, not even a USB device node: the host found no instrument and
// says what to check, as its own list does.
using NoInstrumentFound = NoInstrumentServed;

TEST_F(NoInstrumentFound, TheStartAndTheSelectionSayTheHostFoundNoneAndWhatToCheck)
{
    std::string listed, error;
    ASSERT_TRUE(devhost::runHostCommand(host->socketPath(), "list", listed, error)) << error;
    EXPECT_EQ(listed, reason.toStdString() + "\n");
    EXPECT_THAT(reason.toStdString(), HasSubstr("The device host found no USB device 2e41:0041: this computer has no "
                                                "USB device nodes"));
    ExpectTheStartAndTheSelectionSayWhy("select-instrument-none-found.png");
}

}  // namespace
