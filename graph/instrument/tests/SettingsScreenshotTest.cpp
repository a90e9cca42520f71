// Pictures of the instrument windows on simulated instruments, rendered to
// PNGs in the build tree (tarnveil-screenshots/): the settings window's three
// tabs, with the monitor reading the piezo resonator on the Engineering tab,
// and the instrument selection listing three instruments.
#include "DeviceHostSupport.h"

#include "instrument/frmDevice.h"
#include "instrument/frmSettings.h"

#include "forms/testing/ModalScript.h"

#include <QAbstractItemView>
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QSet>

namespace {

// Saves the picture and checks that it is not a blank render.
void Save(const QImage& image, const char* name)
{
    // KeepScreenshot must return a non-empty result for the picture to count as kept.
    ASSERT_FALSE(KeepScreenshot(image, name).isEmpty()) << name;
    // Every second pixel in each direction is sampled; more than four distinct colours counts as a
    // real render.
    QSet<QRgb> colours;
    for (int y = 0; y < image.height(); y += 2)
        for (int x = 0; x < image.width(); x += 2)
            colours.insert(image.pixel(x, y));
    EXPECT_GT(colours.size(), 4) << name << " is blank";
}

class SettingsScreenshot : public DeviceHostFixture {};

TEST_F(SettingsScreenshot, TheThreeTabsOnASimulatedInstrument)
{
    AppSettings().set("privilege", "TestSchedule", "1");
    ASSERT_TRUE(WaitForSettingsExchange());
    main->mnuTestSettings_Click();
    frmSettings& settings = forms::the<frmSettings>();
    // Events are pumped before the grab so that the window has been laid out and painted.
    forms::DoEvents();
    Save(settings.window()->grab().toImage(), "settings-oscillator.png");

    settings.tabSettings->setCurrentIndex(frmSettings::TabEngineering);
    settings.optMonitorImpedance->click();
    settings.txtSpotFrequency[0]->setText(QStringLiteral("100k"));
    settings.chkMonitor->click();
    // Waits until the level bar has risen, that is until the monitor's readings from the piezo
    // resonator have reached the window.
    ASSERT_TRUE(PumpUntil([&] { return settings.pbTestLevel->value() > 0; }));
    EXPECT_TRUE(settings.lblRxLevel->text().endsWith(" Ohms"));
    Save(settings.window()->grab().toImage(), "settings-engineering.png");

    settings.tabSettings->setCurrentIndex(frmSettings::TabTestSchedule);
    // Moving to the Test Schedule tab leaves Engineering, which stops the monitor.
    EXPECT_FALSE(settings.chkMonitor->isChecked());
    forms::DoEvents();
    Save(settings.window()->grab().toImage(), "settings-test-schedule.png");
}

class ThreeInstrumentsScreenshot : public DeviceHostFixture {
protected:
    // The host simulates three instruments with a piezo device under test and --point-ms set to 0.
    std::vector<std::string> HostArguments() override
    {
        return {"--simulate", "3", "--dut", "piezo", "--point-ms", "0"};
    }
};

// The window with its list dropped down, as the user sees it.
QImage WithListOpen(frmDevice& dialog)
{
    QWidget* window = dialog.window();
    dialog.lstDevice->showPopup();
    forms::DoEvents();
    // The dropped-down list is a separate top-level window, so it is grabbed on its own and drawn
    // onto one picture with the dialog.
    QWidget* popup = dialog.lstDevice->view()->window();
    const QRect windowRect(window->mapToGlobal(QPoint(0, 0)), window->size());
    const QRect popupRect(popup->mapToGlobal(QPoint(0, 0)), popup->size());
    // The picture covers both windows at their screen positions, offset by the union's corner;
    // white fills any gap between them.
    const QRect all = windowRect.united(popupRect);
    QImage image(all.size(), QImage::Format_ARGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.drawPixmap(windowRect.topLeft() - all.topLeft(), window->grab());
    painter.drawPixmap(popupRect.topLeft() - all.topLeft(), popup->grab());
    painter.end();
    // The popup is closed before the script presses OK.
    dialog.lstDevice->hidePopup();
    return image;
}

TEST_F(ThreeInstrumentsScreenshot, InstrumentSelectionListsThreeInstruments)
{
    ASSERT_TRUE(WaitForSettingsExchange());
    forms::testing::ModalScript script;
    // The script runs while frmDevice is shown modally by the menu handler, so the list is checked
    // and the choice made inside it.
    script.operate([&](const forms::ModalRequest&) {
        frmDevice& dialog = forms::the<frmDevice>();
        QStringList listed;
        for (int i = 0; i < dialog.lstDevice->count(); ++i)
            listed << dialog.lstDevice->itemText(i);
        EXPECT_EQ(listed, (QStringList{"R41-00001", "R41-00002", "R41-00003"}));
        Save(WithListOpen(dialog), "instrument-selection.png");
        // Index 2 is the third instrument, R41-00003; the opened instance number is 2 and the
        // serial arrives once the settings exchange completes.
        dialog.lstDevice->setCurrentIndex(2);
        dialog.cmdOK->click();
    });
    main->mnuTestDevice_Click();
    ASSERT_TRUE(main->Device().IsOpen());
    EXPECT_EQ(main->Device().GetInstance(), 2);
    ASSERT_TRUE(PumpUntil([] { return DeviceModule::state().strSerialNumber == "R41-00003"; }));
}

}  // namespace
