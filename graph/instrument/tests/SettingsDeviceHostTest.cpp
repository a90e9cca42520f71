// The settings window against a real device host with a simulated instrument:
// a phase calibration from the button to the instrument's reference record,
// and settings changed in the window that the next sweep then uses.
#include "DeviceHostSupport.h"

#include "instrument/frmSettings.h"

namespace {

using DeviceModule::state;

// Fixture that runs the settings window against the device host that DeviceHostFixture provides;
// ShowSettings opens the window through the main window's menu handler rather than constructing
// it.
class SettingsOnDeviceHost : public DeviceHostFixture {
protected:
    // Opens the window the way Test > Settings does, then returns the single frmSettings instance
    // that forms::the hands back, so both tests act on the window the menu opened.
    frmSettings& ShowSettings()
    {
        main->mnuTestSettings_Click();
        return forms::the<frmSettings>();
    }
};

TEST_F(SettingsOnDeviceHost, PhaseCalibrationEndsWithTheReferenceRecord)
{
    // The privilege is set before the window opens, because the Test Schedule tab holding the
    // phase-calibration button is only visible when TestSchedule is "1".
    AppSettings().set("privilege", "TestSchedule", "1");
    ASSERT_TRUE(WaitForSettingsExchange()) << Letters();
    frmSettings& settings = ShowSettings();
    ASSERT_TRUE(settings.tabSettings->isTabVisible(frmSettings::TabTestSchedule));
    // The counts taken here mark where this calibration's traffic begins: earlier writes are
    // sliced off below, and LettersSinceStart reads from sweepStart_.
    const std::size_t before = Sent().size();
    sweepStart_ = Letters().size();
    settings.cmdPhaseCal->click();
    frmDocument* document = main->ActiveDocument();
    ASSERT_NE(document, nullptr);
    // Waits for an 'E' letter followed later by a 'C' letter, so the sweep has ended and the
    // reference record has arrived after it; a 'C' before the 'E' does not count.
    ASSERT_TRUE(PumpUntil([&] {
        const std::string letters = LettersSinceStart();
        const std::size_t ended = letters.find('E');
        return ended != std::string::npos && letters.find('C', ended) != std::string::npos;
    })) << LettersSinceStart();

    EXPECT_EQ(PointsInPen(*document), 256) << "one point for each trim value";
    EXPECT_EQ(state().iVrefTrim, 131);
    // The slider sits one above the reported trim: a trim of 131 shows 132, while the label shows
    // the trim itself.
    EXPECT_EQ(settings.slideVREF->value(), 132);
    EXPECT_EQ(settings.lblVREF->text(), " 131");
    const std::vector<std::string> all = Sent();
    // Only the writes made after the button press are compared, starting at the count taken before
    // the click.
    const std::vector<std::string> sent(all.begin() + static_cast<std::ptrdiff_t>(before), all.end());
    EXPECT_EQ(sent, std::vector<std::string>{"y\rphasecal \r"}) << "the reported trim is not sent back";
}

TEST_F(SettingsOnDeviceHost, ASweepUsesTheSettingsChangedInTheWindow)
{
    ASSERT_TRUE(WaitForSettingsExchange());
    frmSettings& settings = ShowSettings();
    settings.txtLowFreq->clear();
    TypeInto(settings.txtLowFreq.get(), QStringLiteral("90k"));
    settings.txtHighFreq->clear();
    TypeInto(settings.txtHighFreq.get(), QStringLiteral("110k"));
    settings.cmdSetFreq->click();
    settings.optAB->click();
    settings.slideTestPoints->setValue(50);
    // The sweep must not start until the instrument state holds 90000 and 110000, so the Apply has
    // reached the instrument before StartSweep.
    ASSERT_TRUE(PumpUntil([] { return state().dblStartFrequency == 90000 && state().dblEndFrequency == 110000; }));

    frmDocument* document = NewDocument(TestType::Impedance);
    // gbfSendZoom is cleared before the sweep so that it runs over the window's 90k to 110k, as
    // the X data checks below expect.
    document->gbfSendZoom = false;
    ASSERT_TRUE(StartSweep());
    ASSERT_TRUE(WaitForSweepEnd());
    EXPECT_EQ(PointsInPen(*document), 50);
    // The first and last of the 50 points fall on Frequency A and Frequency B.
    EXPECT_FLOAT_EQ(document->sgGraph->XData(0, 0), 90000);
    EXPECT_FLOAT_EQ(document->sgGraph->XData(0, 49), 110000);
    EXPECT_EQ(Panel(5), " 50 pts");
}

}  // namespace
