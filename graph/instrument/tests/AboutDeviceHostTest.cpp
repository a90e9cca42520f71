// The about box against a real device host: the simulated instrument's
// versions and serial number while it is connected, "Not connected" once it
// has left the bus; and the instrument information window with what the
// instrument reported, every caption whole, in a picture
// (tarnveil-screenshots/about-instrument.png in the build tree).
#include "DeviceHostSupport.h"

#include "frmAbout.h"
#include "instrument/frmDeviceProperties.h"

#include "forms/testing/CaptionFit.h"
#include "forms/testing/ModalScript.h"

#include <QDir>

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

TEST_F(AboutOnDeviceHost, InstrumentInformationShowsWhatTheInstrumentReportedWhole)
{
    ASSERT_TRUE(WaitForSettingsExchange()) << Letters();
    ASSERT_TRUE(PumpUntil([] { return !DeviceModule::state().strIOCapability.isEmpty(); })) << Letters();
    QStringList values;
    forms::testing::ModalScript script;
    script.operate([&](const forms::ModalRequest& request) {
        frmDeviceProperties& window = forms::the<frmDeviceProperties>();
        for (QLabel* value : {window.lblModelNumberField.get(), window.lblFrequencyRangeField.get(),
                              window.lblAmplitudeRangeField.get(), window.lblPhaseRangeField.get(),
                              window.lblImpedanceRangeField.get(), window.lblIOCapablilityFleld.get()})
            values << value->text();
        const auto cuts = forms::testing::cutCaptions(request.form->windowIfLoaded());
        EXPECT_TRUE(cuts.empty()) << forms::testing::describe(cuts);
        EXPECT_FALSE(KeepScreenshot(request.form->windowIfLoaded()->grab().toImage(), "about-instrument.png").isEmpty());
        window.cmdOK_Click();
    });
    main->mnuDeviceProperties_Click();
    EXPECT_EQ(values, (QStringList{"R41", "10 Hz to 50 MHz", "-90 dB to +10 dB", "-180 to +180 degrees",
                                   "0.01 Ohms to 1 MOhms", "8 digital outputs"}));
}

}  // namespace
