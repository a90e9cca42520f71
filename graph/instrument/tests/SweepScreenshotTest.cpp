// The main window after a whole 200-point impedance sweep of the simulated
// piezo resonator, rendered to a PNG in the build tree
// (tarnveil-screenshots/piezo-impedance-sweep.png), and the same with the
// instrument behind an emulated usbfs node, reached through libusb
// (piezo-impedance-sweep-usbfs.png).
#include "DeviceHostSupport.h"

#include "testing/ImageColours.h"

#include <gmock/gmock.h>

#include <QDir>
#include <QImage>
#include <QWidget>

namespace {

class SweepScreenshot : public DeviceHostFixture {
protected:
    void SweepAndTakeThePicture(const QString& name);
};

// The instrument behind an emulated usbfs node.
class SweepScreenshotOverUsbfs : public SweepScreenshot {
protected:
    std::vector<std::string> HostArguments() override
    {
        auto args = SweepScreenshot::HostArguments();
        args.push_back("--via-usbfs");
        return args;
    }
};

TEST_F(SweepScreenshot, PiezoImpedanceSweepOf200Points)
{
    SweepAndTakeThePicture("piezo-impedance-sweep.png");
}

TEST_F(SweepScreenshotOverUsbfs, PiezoImpedanceSweepOf200Points)
{
    EXPECT_THAT(HostCommand("list"), ::testing::HasSubstr("device=usb bus=1"));
    SweepAndTakeThePicture("piezo-impedance-sweep-usbfs.png");
}

void SweepScreenshot::SweepAndTakeThePicture(const QString& name)
{
    ASSERT_TRUE(WaitForSettingsExchange());
    main->Device().WriteString("startfreq  95000\r");
    main->Device().WriteString("endfreq  105000\r");
    main->Device().WriteString("linear  1\r");
    DeviceModule::state().iNumPoints = 200;
    DeviceModule::state().iSweepMode = 0;
    main->window()->resize(1100, 760);
    frmDocument* document = NewDocument(TestType::Impedance);
    document->gbfSendZoom = false;
    document->setWindowState(forms::StateMaximized);
    ASSERT_TRUE(StartSweep());
    ASSERT_TRUE(WaitForSweepEnd());
    EXPECT_EQ(PointsInPen(*document), 200);
    EXPECT_EQ(Panel(5), " 200 pts");
    // The user's view of the swept range.
    chart::SciGraph& chart = *document->sgGraph;
    chart.setManualScaleControlX(3);
    chart.setManualMinX(95000);
    chart.setManualMaxX(105000);
    chart.setSGactions(0);
    PumpUntil([] { return false; }, std::chrono::milliseconds(100));

    const QString file = KeepScreenshot(main->window()->grab().toImage(), name);
    ASSERT_FALSE(file.isEmpty());
    const QImage image(file);
    EXPECT_GT(testing_support::DistinctColours(image, 3), 8) << "not a blank render";
}

}  // namespace
