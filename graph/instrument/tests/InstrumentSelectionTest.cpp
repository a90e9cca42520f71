// Test > Device (the instrument list and opening the chosen instrument),
// About Instrument (its picture, values and the Console button), the test
// schedule option and PZT Analysis.
#include "InstrumentTestSupport.h"

#include "instrument/frmDevice.h"
#include "instrument/frmDeviceProperties.h"
#include "instrument/frmTestSchedule.h"

#include "forms/testing/ModalScript.h"

#include <QTimer>

namespace {

// Fixture for Test > Device and About Instrument; its fake link answers at instance 0 unless a
// test unplugs or replugs instruments.
class InstrumentSelection : public InstrumentFixture {
protected:
    // Shows Test > Device and reads its list before the callback acts on it.
    QStringList ShowSelection(const std::function<void(frmDevice&)>& act)
    {
        // The list is copied inside the modal step before act runs, so the result shows what the
        // dialog offered even if act changes or closes it; it stays empty if the dialog never goes
        // modal.
        QStringList listed;
        forms::testing::ModalScript script;
        script.operate([&](const forms::ModalRequest&) {
            frmDevice& dialog = forms::the<frmDevice>();
            for (int i = 0; i < dialog.lstDevice->count(); ++i)
                listed << dialog.lstDevice->itemText(i);
            act(dialog);
        });
        main->mnuTestDevice_Click();
        return listed;
    }
};

struct ListCase {
    std::vector<std::pair<int, std::string>> instruments;
    QStringList listed;
};

// Three cases: instances 0 and 1, instance 2 alone, and none. The list follows the instruments
// found, not their instance numbers, and OK is enabled only when the list is not empty.
TEST_F(InstrumentSelection, TheListHoldsEveryInstrumentFoundWhateverItsInstance)
{
    const ListCase cases[] = {
        {{{0, "R41-00001"}, {1, "R41-00002"}}, {"R41-00001", "R41-00002"}},
        {{{2, "R41-00003"}}, {"R41-00003"}},
        {{}, {}},
    };
    for (const ListCase& c : cases) {
        // Both fake tables are emptied per case so one case's instruments never appear in the
        // next.
        instrument->openableInstances.clear();
        instrument->identities.clear();
        for (const auto& [instance, serial] : c.instruments)
            instrument->Plug(instance, serial);
        bool okEnabled = false;
        // -2 is neither -1 (empty list) nor 0 (first entry), so the check also proves the callback
        // ran.
        int selected = -2;
        const QStringList listed = ShowSelection([&](frmDevice& dialog) {
            okEnabled = dialog.cmdOK->isEnabled();
            selected = dialog.lstDevice->currentIndex();
            dialog.cmdCancel->click();
        });
        EXPECT_EQ(listed, c.listed);
        EXPECT_EQ(okEnabled, !c.listed.isEmpty());
        EXPECT_EQ(selected, c.listed.isEmpty() ? -1 : 0);
        EXPECT_FALSE(main->Device().IsOpen()) << "the link was closed for the choice and Cancel leaves it so";
    }
}

// Two instruments at instances 0 and 3; choosing the second entry must open instance 3, not the
// list position 1.
TEST_F(InstrumentSelection, OkOpensTheChosenInstrumentBySerialNumber)
{
    instrument->openableInstances.clear();
    instrument->Plug(0, "R41-00001");
    instrument->Plug(3, "R41-00077");
    // Clearing the call log makes the second-to-last entry belong to this open.
    instrument->calls.clear();
    ShowSelection([](frmDevice& dialog) {
        dialog.lstDevice->setCurrentIndex(1);
        dialog.cmdOK->click();
    });
    EXPECT_TRUE(main->Device().IsOpen());
    EXPECT_EQ(main->Device().GetInstance(), 3);
    EXPECT_EQ(instrument->calls.at(instrument->calls.size() - 2), "SetConfiguration Quillon 1 0 0 'R41-00077'");
    EXPECT_EQ(Panel(1), "Connected");
    EXPECT_FALSE(forms::the<frmDevice>().isLoaded()) << "Connect unloads the dialog";

    // The link lost: Stop finds the chosen instrument again by its serial number.
    instrument->open = false;
    main->mnuTestStopTest_Click();
    EXPECT_TRUE(main->Device().IsOpen());
    EXPECT_EQ(main->Device().GetInstance(), 3);
    // Instance 3 is removed while instance 0 stays openable, so a second Stop that opened anything
    // would have taken the wrong instrument.
    instrument->Close();
    instrument->openableInstances.erase(3);
    main->mnuTestStopTest_Click();
    EXPECT_FALSE(main->Device().IsOpen()) << "another instrument is not taken instead";
}

// One way the selection window is closed while its scan is processing events.
struct ClosedWhileScanningCase {
    const char* name;
    bool loadedBefore;                           // hidden, as a failed open leaves it
    bool inARefresh;                             // else in the scan before it shows
    std::function<void(frmMain&)> close;         // closes the selection while it scans
};

// The selection closed while its scan lets the events in, the first scan of
// Test > Device (an instrument connected meanwhile) or a Refresh (Cancel):
// the scan ends with the window, which is neither loaded again nor shown.
TEST_F(InstrumentSelection, ASelectionClosedWhileItScansStaysClosed)
{
    // Opens instance 0 directly with an empty serial number, as an instrument connected while the
    // scan runs.
    const auto connect = [](frmMain& main) {
        main.Device().SetConfiguration("Quillon", 1, 0, 0, "");
        main.Device().Open();
    };
    const ClosedWhileScanningCase cases[] = {
        {"connected during the first scan", false, false, connect},
        {"connected during the first scan of a hidden selection", true, false, connect},
        {"cancelled during a refresh", false, true, [](frmMain&) { forms::the<frmDevice>().cmdCancel->click(); }},
    };
    AppSettings().set("Prompts", "OpenSettings", "0");
    instrument->Plug(0, "R41-00001");
    for (const ClosedWhileScanningCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Loading first leaves the window loaded but hidden before the menu is chosen.
        if (c.loadedBefore)
            forms::the<frmDevice>().load();
        // The zero-delay timer fires only when the scan processes events, so the close happens
        // during the scan rather than now; c is captured by reference and lives for the loop body.
        const auto closeSoon = [&] { QTimer::singleShot(0, [&] { c.close(*main); }); };
        forms::testing::ModalScript script;
        // In the refresh case the close is queued only once the dialog is shown, so it fires
        // inside the Refresh scan; otherwise it is queued before the menu and fires in the first
        // scan.
        if (c.inARefresh) {
            script.operate([&](const forms::ModalRequest&) {
                closeSoon();
                forms::the<frmDevice>().cmdRefresh->click();
            });
        } else {
            closeSoon();
        }
        main->mnuTestDevice_Click();
        // In the refresh case the dialog went modal once, before Refresh; in the other cases it
        // was never shown.
        EXPECT_EQ(script.seen().size(), c.inARefresh ? 1u : 0u) << "shown once, before its refresh";
        EXPECT_FALSE(forms::the<frmDevice>().isLoaded());
    }
}

// With no instrument, About Instrument first shows Test > Device; cancelling it means the
// properties window is never loaded.
TEST_F(InstrumentSelection, AboutInstrumentWithNoInstrumentShowsNothing)
{
    instrument->Close();
    instrument->openableInstances.clear();
    forms::testing::ModalScript script;
    script.operate([](const forms::ModalRequest& request) {
        EXPECT_EQ(request.form, &forms::the<frmDevice>());
        forms::the<frmDevice>().cmdCancel->click();
    });
    main->mnuDeviceProperties_Click();
    EXPECT_FALSE(forms::the<frmDeviceProperties>().isLoaded());
}

struct PictureCase {
    const char* model;
    const char* shown;
};

// The model must match exactly: lower case, a trailing space, an empty model and the prefix "J5"
// all show the unknown picture, and in each case exactly one picture is visible.
TEST_F(InstrumentSelection, ThePictureFollowsTheModelExactly)
{
    frmDeviceProperties& about = forms::the<frmDeviceProperties>();
    about.load();
    // Before any record arrives the fields read "Unknown".
    EXPECT_EQ(about.lblModelNumberField->text(), "Unknown");
    EXPECT_EQ(about.lblIOCapablilityFleld->text(), "Unknown");
    const PictureCase cases[] = {{"R41", "imgR41"}, {"J58", "imgJ58"}, {"r41", "imgUnknown"},
                                 {"R41 ", "imgUnknown"}, {"", "imgUnknown"}, {"J5", "imgUnknown"}};
    for (const PictureCase& c : cases) {
        DeviceModule::state().strModelNumber = QString::fromLatin1(c.model);
        about.Update();
        const std::pair<const char*, QLabel*> pictures[] = {
            {"imgR41", about.imgR41.get()}, {"imgJ58", about.imgJ58.get()}, {"imgUnknown", about.imgUnknown.get()}};
        for (const auto& [name, picture] : pictures)
            EXPECT_EQ(!picture->isHidden(), std::string(name) == c.shown) << c.model << " " << name;
    }
}

// The O record with fields 1, 16, 3 and 2 shows as version "V1.16.3" and hardware " 2", leading
// space included; l slots 0, 1 and 5 fill model, frequency range and I/O.
TEST_F(InstrumentSelection, AboutInstrumentShowsWhatTheInstrumentReported)
{
    Receive(Record('O', 1, 1, 16, 3, 2) + TextRecord('V', 0, "R41-00042") + TextRecord('l', 0, "R41") +
            TextRecord('l', 1, "10Hz to 50MHz") + TextRecord('l', 5, "USB"));
    frmDeviceProperties& about = forms::the<frmDeviceProperties>();
    forms::testing::ModalScript script;
    script.operate([&](const forms::ModalRequest&) {
        EXPECT_EQ(about.lblModelNumberField->text(), "R41");
        EXPECT_EQ(about.lblHardwareVersionField->text(), " 2");
        EXPECT_EQ(about.lblDeviceVersion->text(), "DEBUG V1.16.3");
        EXPECT_EQ(about.lblSerialNumberField->text(), "R41-00042");
        EXPECT_EQ(about.lblFrequencyRangeField->text(), "10Hz to 50MHz");
        EXPECT_EQ(about.lblIOCapablilityFleld->text(), "USB");
        EXPECT_FALSE(about.imgR41->isHidden());
        about.cmdOK->click();
    });
    main->mnuDeviceProperties_Click();
    // OK only hides the window, so it stays loaded.
    EXPECT_TRUE(about.isLoaded()) << "OK hides the window, it stays loaded";
    EXPECT_FALSE(about.isVisible());
}

struct ConsoleCase {
    const char* testSchedule;
    bool linkOpenAfter;
    bool windowAfter;
};

// The link is closed and the posted disconnect processed before the instrument is replugged and
// opened at instance 2, so "-d=2" shows the console takes the open link's instance.
TEST_F(InstrumentSelection, ConsoleStartsTheTerminalOnTheLinksInstance)
{
    instrument->postDisconnectOnClose = true;
    instrument->Close();
    forms::DoEvents();
    instrument->Plug(2, "R41-00003");
    main->Device().SetConfiguration("Quillon", 1, 0, 2, "");
    ASSERT_TRUE(main->Device().Open());
    // TestSchedule "1" keeps the link open and the window loaded after Console; "0" closes the
    // link and unloads the window.
    const ConsoleCase cases[] = {{"1", true, true}, {"0", false, false}};
    for (const ConsoleCase& c : cases) {
        AppSettings().set("privilege", "TestSchedule", c.testSchedule);
        // Cleared per case so exactly one shell request is counted.
        services.shell.clear();
        frmDeviceProperties& about = forms::the<frmDeviceProperties>();
        forms::testing::ModalScript script;
        script.operate([&](const forms::ModalRequest&) {
            about.cmdConsole->click();
            EXPECT_EQ(about.isLoaded(), c.windowAfter) << c.testSchedule;
            // OK is clicked only when the window is still loaded, as in the "0" case Console has
            // already unloaded it.
            if (about.isLoaded())
                about.cmdOK->click();
        });
        main->mnuDeviceProperties_Click();
        ASSERT_EQ(services.shell.size(), 1u);
        const forms::ShellRequest& request = services.shell[0];
        EXPECT_EQ(request.kind, forms::ShellRequest::Kind::StartProgram);
        EXPECT_EQ(request.target, forms::App::path() + "/pellion");
        EXPECT_EQ(request.arguments, (QStringList{"-d=2", "-i=3", "-o=2"})) << c.testSchedule;
        EXPECT_EQ(main->Device().IsOpen(), c.linkOpenAfter) << c.testSchedule;
        EXPECT_EQ(Panel(1), c.linkOpenAfter ? "Connected" : "Disconnected");
    }
}

// The shell refuses to start the program, so a second modal titled "Console" follows the window
// itself, naming the program path, and the button stays enabled.
TEST_F(InstrumentSelection, AConsoleThatCannotStartSaysSo)
{
    AppSettings().set("privilege", "TestSchedule", "1");
    services.shellResult = false;
    frmDeviceProperties& about = forms::the<frmDeviceProperties>();
    forms::testing::ModalScript script;
    script.operate([&](const forms::ModalRequest&) {
        about.cmdConsole->click();
        about.cmdOK->click();
    });
    script.button(1);
    main->mnuDeviceProperties_Click();
    ASSERT_EQ(script.seen().size(), 2u);
    EXPECT_EQ(script.seen()[1].title, "Console");
    EXPECT_TRUE(script.seen()[1].text.endsWith("/pellion"));
    EXPECT_TRUE(about.cmdConsole->isEnabled());
    // "-d=0" because here the link is the fixture's own at instance 0.
    EXPECT_EQ(services.shell.at(0).arguments, (QStringList{"-d=0", "-i=3", "-o=2"}));
}

// Loading the window with the setting "1" only ticks the box; the share mode changes only when the
// box is clicked, and each click saves the setting at once.
TEST_F(InstrumentSelection, TheTestScheduleOptionIsSavedAndSetsTheShareMode)
{
    frmTestSchedule& options = forms::the<frmTestSchedule>();
    AppSettings().set("privilege", "TestSchedule", "1");
    options.load();
    EXPECT_TRUE(options.chkTestSchedule->isChecked());
    EXPECT_EQ(instrument->shareAccess, 0) << "loading the window changes nothing";
    options.unload();

    instrument->Close();
    AppSettings().set("privilege", "TestSchedule", "0");
    options.load();
    EXPECT_FALSE(options.chkTestSchedule->isChecked());
    options.chkTestSchedule->click();
    EXPECT_EQ(AppSettings().get("privilege", "TestSchedule", ""), "1");
    EXPECT_EQ(instrument->shareAccess, 1);
    options.chkTestSchedule->click();
    EXPECT_EQ(AppSettings().get("privilege", "TestSchedule", ""), "0");
    EXPECT_EQ(instrument->shareAccess, 0);
    options.cmdOK->click();
    EXPECT_FALSE(options.isLoaded());
}

// With an amplitude document and the link closed, PZT Analysis sends nothing; with an impedance
// document it opens Test > Device once, which is cancelled.
TEST_F(InstrumentSelection, PztAnalysisNeedsAnImpedanceDocument)
{
    NewDocument(TestType::Amplitude);
    instrument->Close();
    instrument->calls.clear();
    main->mnuAnalysis_Click();
    EXPECT_TRUE(instrument->calls.empty()) << "an amplitude document: nothing happens";

    NewDocument(TestType::Impedance);
    forms::testing::ModalScript script;
    script.operate([](const forms::ModalRequest&) { forms::the<frmDevice>().cmdCancel->click(); });
    main->mnuAnalysis_Click();
    EXPECT_EQ(script.seen().size(), 1u) << "the link is opened through Test > Device first";
}

}  // namespace
