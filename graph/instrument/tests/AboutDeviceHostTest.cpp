// The about box against a real device host: the simulated instrument's
// versions and serial number while it is connected, "Not connected" once it
// has left the bus.
#include "DeviceHostSupport.h"

#include "frmAbout.h"

#include "forms/testing/ModalScript.h"

namespace {

class AboutOnDeviceHost : public DeviceHostFixture {
protected:
    struct Labels {
        QString deviceVersion;
        QString serialNumber;
    };

    // Opens the about box from the Help menu and reads its instrument labels.
    Labels ShowAbout()
    {
        Labels seen;
        forms::testing::ModalScript script;
        script.operate([&](const forms::ModalRequest&) {
            frmAbout& about = forms::the<frmAbout>();
            seen = {about.lblDeviceVersion->text(), about.lblSerialNumber->text()};
            about.cmdOK_Click();
        });
        main->mnuHelpAbout_Click();
        EXPECT_EQ(script.seen().size(), 1u);
        return seen;
    }
};

TEST_F(AboutOnDeviceHost, ShowsTheConnectedInstrumentThenNotConnected)
{
    ASSERT_TRUE(WaitForSettingsExchange()) << Letters();
    Labels labels = ShowAbout();
    EXPECT_EQ(labels.deviceVersion, "V1.16.3 Hardware V2");
    EXPECT_EQ(labels.serialNumber, "SN : R41-00001");

    HostCommand("unplug 0");
    ASSERT_TRUE(PumpUntil([&] { return !main->Device().IsOpen(); }));
    labels = ShowAbout();
    EXPECT_EQ(labels.deviceVersion, "Not connected");
    EXPECT_EQ(labels.serialNumber, "");
}

}  // namespace
