// Test > Device on an X server while a sweep runs on a device host with a
// simulated instrument: the command waits (the question "Abort test?", the
// stop, the scan for instruments) while the user's keys and clicks come in.
#include "DeviceHostSupport.h"

#include "NoInstrumentReason.h"
#include "instrument/frmDevice.h"

#include "forms/ToolBar.h"
#include "forms/testing/ModalScript.h"

#include <QMainWindow>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QWindow>

#include <signal.h>

namespace {

class DeviceCommandDuringASweep : public DeviceHostFixture {
protected:
    // The whole tool bar in sight, the window active, and a sweep under way.
    void StartASweep()
    {
        main->mainWindow()->setGeometry(40, 40, 1200, 700);
        ASSERT_TRUE(QTest::qWaitForWindowActive(main->mainWindow()));
        ASSERT_TRUE(WaitForSettingsExchange());
        frmDocument* document = NewDocument(TestType::Impedance);
        ASSERT_TRUE(StartSweep());
        ASSERT_TRUE(PumpUntil([&] { return PointsInPen(*document) >= 5; }));
        ASSERT_TRUE(MainModule::gbfTesting);
    }

    // 100 points of 200 ms: the sweep still runs when the command comes, on a
    // loaded machine too, where the program takes its points late.
    std::vector<std::string> HostArguments() override
    {
        return {"--simulate", "1", "--dut", "piezo", "--point-ms", "200"};
    }

    void PressF8() { QTest::keyClick(main->mainWindow()->windowHandle(), Qt::Key_F8); }

    void ClickConnectDevice()
    {
        QWidget* button =
            main->tbToolBar->widget()->widgetForAction(main->tbToolBar->button("Connect Device")->action());
        ASSERT_TRUE(button->isVisible()) << "the tool bar is cut short";
        QWidget* top = button->window();
        QTest::mouseClick(top->windowHandle(), Qt::LeftButton, Qt::NoModifier,
                          button->mapTo(top, button->rect().center()));
    }

    // Answers the next "Abort test?" with Abort, F8 and Connect Device coming
    // again while the command goes on.
    void AbortWhileTheCommandIsAskedForAgain(forms::testing::ModalScript& script)
    {
        script.operate([this](const forms::ModalRequest& request) {
            QTimer::singleShot(0, [this] {
                PressF8();
                ClickConnectDevice();
            });
            ASSERT_TRUE(request.form->applyScriptedAnswer(forms::ModalAnswer::withButton(1)));
        });
    }
};

// F8 during a sweep asks "Abort test?"; Abort. While the command goes on
// waiting, F8 comes again and the tool bar's Connect Device is clicked: the
// command does not start again inside itself. In its instrument selection
// Refresh, and Esc while that scans: the selection closes and stays closed,
// and the command ends. Then F8 runs it again, and OK opens the instrument.
TEST_F(DeviceCommandDuringASweep, IsNotStartedAgainWhileItWaitsAndItsSelectionClosesWhileItScans)
{
    ASSERT_NO_FATAL_FAILURE(StartASweep());

    forms::testing::ModalScript script;
    AbortWhileTheCommandIsAskedForAgain(script);
    script.operate([&](const forms::ModalRequest&) {
        frmDevice& selection = forms::the<frmDevice>();
        QWindow* window = selection.window()->windowHandle();
        QTimer::singleShot(0, [window] { QTest::keyClick(window, Qt::Key_Escape); });
        selection.cmdRefresh->click();
    });
    PressF8();
    ASSERT_EQ(script.seen().size(), 2u);
    EXPECT_EQ(script.seen()[0].title, "Abort test?");
    EXPECT_EQ(script.seen()[1].title, "Select Instrument");
    EXPECT_FALSE(MainModule::gbfTesting);
    EXPECT_FALSE(forms::the<frmDevice>().isLoaded());
    EXPECT_FALSE(main->Device().IsOpen());

    script.operate([](const forms::ModalRequest&) { forms::the<frmDevice>().cmdOK->click(); });
    PressF8();
    ASSERT_EQ(script.seen().size(), 3u);
    EXPECT_EQ(script.seen()[2].title, "Select Instrument");
    EXPECT_TRUE(main->Device().IsOpen());
    EXPECT_EQ(Panel(1), "Connected");
}

// The same while the device host stops answering (stopped, as a host that
// hangs), with a limit of 3 s: Stop, then F8 asks "Abort test?"; Abort, and
// F8 and Connect Device come again while the command waits for the host. The
// selection comes once, empty, saying why; once the host runs again and the
// limit since it was given up has passed, Refresh finds the instrument and OK
// connects. No second selection comes, and nothing of a closed one is used.
class DeviceCommandOnAHostThatGoesMute : public DeviceCommandDuringASweep {
protected:
    DeviceCommandOnAHostThatGoesMute() { answerLimit = std::chrono::seconds(3); }
};

TEST_F(DeviceCommandOnAHostThatGoesMute, ComesOnceAndConnectsWhenTheHostAnswersAgain)
{
    ASSERT_NO_FATAL_FAILURE(StartASweep());
    ASSERT_TRUE(host->pause());
    main->menuBar->item("mnuTestStopTest")->click();

    forms::testing::ModalScript script;
    AbortWhileTheCommandIsAskedForAgain(script);
    script.operate([&](const forms::ModalRequest&) {
        frmDevice& selection = forms::the<frmDevice>();
        EXPECT_EQ(selection.lstDevice->count(), 0);
        EXPECT_TRUE(selection.lblPrompt->text().contains("did not answer in 3 s"))
            << selection.lblPrompt->text().toStdString();
        ASSERT_TRUE(host->resume());
        ASSERT_TRUE(PumpUntil([] { return NoInstrumentReason::HostSilence().isEmpty(); }, std::chrono::seconds(8)));
        selection.cmdRefresh->click();
        ASSERT_TRUE(selection.isLoaded());
        EXPECT_EQ(selection.lstDevice->count(), 1);
        selection.cmdOK->click();
    });
    PressF8();
    ASSERT_EQ(script.seen().size(), 2u);
    EXPECT_EQ(script.seen()[0].title, "Abort test?");
    EXPECT_EQ(script.seen()[1].title, "Select Instrument");
    EXPECT_FALSE(MainModule::gbfTesting);
    EXPECT_TRUE(PumpUntil([&] { return main->Device().IsOpen() && Panel(1) == "Connected"; }));
    EXPECT_FALSE(forms::the<frmDevice>().isLoaded());
}

}  // namespace
