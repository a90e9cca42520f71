// The about box: its labels with the link open and closed, the refresh after
// the update dialog, the two hidden gestures and the system information program.
#include "TarnveilFixture.h"

#include "DialogRegistry.h"
#include "frmAbout.h"
#include "instrument/DeviceModule.h"

#include "forms/Keys.h"
#include "frmTesmerMessage.h"

#include <QFile>

#include <functional>

namespace {

// A dialog of another part of the program, registered under its name in
// place of the real one for the length of a test.
class OtherDialog : public forms::Form {
public:
    // Keeps whatever was registered under the name before putting this stub in its place.
    explicit OtherDialog(const QString& name) : forms::Form(name), real_(DialogRegistry::Find(name))
    {
        DialogRegistry::Register(name, this);
    }
    // Puts the earlier dialog back, or removes the name if none was registered. This keeps the
    // registry from pointing at a destroyed stub.
    ~OtherDialog() override
    {
        if (real_)
            DialogRegistry::Register(name(), real_);
        else
            DialogRegistry::Unregister(name());
    }

protected:
    void createControls(QWidget*) override {}

private:
    // Null when the name had no dialog before the stub.
    forms::Form* real_;
};

class AboutTest : public TarnveilFixture {
protected:
    forms::testing::ModalScript script;
    // The single about box instance.
    frmAbout& about = forms::the<frmAbout>();

    // Shows the about box from the Help menu and runs `inside` while it is shown.
    void WithAbout(const std::function<void()>& inside)
    {
        // Runs when the about box enters its modal loop. It closes the box with OK if `inside`
        // left it open, so that mnuHelpAbout_Click returns.
        script.operate([&](const forms::ModalRequest&) {
            inside();
            if (about.isVisible())
                about.cmdOK_Click();
        });
        main->mnuHelpAbout_Click();
    }
    // Opens the fake link with firmware 1.10.5, hardware 3 and serial R41-0007. These are the
    // figures the label cases expect, with "DEBUG " in front when debug is set.
    void Connect(bool debug)
    {
        device->open = true;
        InstrumentState& s = DeviceModule::state();
        s.bfDebugFirmware = debug;
        s.dblFirmwareMajor = 1;
        s.dblFirmwareMinor = 10;
        s.dblFirmwareBuild = 5;
        s.dblHardwareVersion = 3;
        s.strSerialNumber = "R41-0007";
    }
    // An executable file that does nothing.
    QString Program(const QString& folder, const QString& name)
    {
        // Writes a bare shell script that only its owner may run, and returns its full path.
        QFile file(folder + "/" + name);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("#!/bin/sh\n");
        file.close();
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return file.fileName();
    }
};

struct LabelCase {
    const char* name;
    bool connected;
    bool debug;
    const char* deviceVersion;
    const char* serial;
};

class AboutLabelsTest : public AboutTest, public ::testing::WithParamInterface<LabelCase> {};

TEST_P(AboutLabelsTest, ShowTheProgramAndTheInstrument)
{
    const LabelCase& c = GetParam();
    if (c.connected)
        Connect(c.debug);
    WithAbout([&] {
        EXPECT_EQ(about.caption(), "About Tarnveil");
        EXPECT_EQ(about.lblVersion->text(), "V1.0.0");
        EXPECT_EQ(about.lblDeviceVersion->text(), c.deviceVersion);
        EXPECT_EQ(about.lblSerialNumber->text(), c.serial);
        EXPECT_EQ(about.owner(), main.get());
    });
}

// Each case is named by its name field.
INSTANTIATE_TEST_SUITE_P(
    Link, AboutLabelsTest,
    ::testing::Values(LabelCase{"Closed", false, false, "Not connected", ""},
                      LabelCase{"Open", true, false, "V1.10.5 Hardware V3", "SN : R41-0007"},
                      LabelCase{"OpenWithDebugFirmware", true, true, "DEBUG V1.10.5 Hardware V3", "SN : R41-0007"}),
    [](const auto& info) { return std::string(info.param.name); });

// While the about box is shown, a nested handler answers the update stub's modal loop. It connects
// the instrument and hides the stub. Once cmdUpgrade_Click returns, the device label shows the new
// version.
TEST_F(AboutTest, LabelsAreFilledAgainAfterTheUpdateDialog)
{
    OtherDialog update("frmUpdate");
    WithAbout([&] {
        EXPECT_EQ(about.lblDeviceVersion->text(), "Not connected");
        script.operate([&](const forms::ModalRequest& request) {
            EXPECT_EQ(request.form, &update);
            EXPECT_EQ(update.owner(), &about);
            Connect(false);
            update.hide();
        });
        about.cmdUpgrade_Click();
        EXPECT_EQ(about.lblDeviceVersion->text(), "V1.10.5 Hardware V3");
    });
}

TEST_F(AboutTest, GesturesNeedAModifierReportedByAKeyEvent)
{
    OtherDialog schedule("frmTestSchedule");
    OtherDialog address("frmSetURL");
    WithAbout([&] {
        about.vlblName_DblClick();
        about.lblCopyRight_DblClick();
        // The one modal seen so far is the about box itself.
        EXPECT_EQ(script.seen().size(), 1u) << "without a modifier nothing opens";

        int shiftKey = forms::KeyCode::Shift;
        about.Form_KeyDown(shiftKey, forms::ShiftState::Shift);
        script.operate([&](const forms::ModalRequest& request) {
            EXPECT_EQ(request.form, &schedule);
            schedule.hide();
        });
        about.vlblName_DblClick();
        // A double click clears the shift state it used, so a second double click opens nothing
        // until another key event.
        EXPECT_EQ(about.iShiftState, 0);
        about.vlblName_DblClick();   // Shift still held, but no key event has said so again
        EXPECT_EQ(script.seen().size(), 2u);

        int ctrlKey = forms::KeyCode::Control;
        about.Form_KeyDown(ctrlKey, forms::ShiftState::Ctrl);
        script.operate([&](const forms::ModalRequest& request) {
            EXPECT_EQ(request.form, &address);
            address.hide();
        });
        about.lblCopyRight_DblClick();
        EXPECT_EQ(script.seen().size(), 3u);
    });
}

TEST_F(AboutTest, EnterAndEscapeClose)
{
    // Return and Escape each unload the box.
    for (int key : {forms::KeyCode::Return, forms::KeyCode::Escape}) {
        WithAbout([&] {
            int code = key;
            about.Form_KeyDown(code, 0);
            EXPECT_FALSE(about.isLoaded());
        });
    }
}

TEST_F(AboutTest, SystemInformationProgramFromTheSettingsThenThePath)
{
    const QByteArray path = qgetenv("PATH");
    const QString bin = TempFolder("bin");
    const QString onPath = Program(bin, "hardinfo");
    const QString chosen = Program(TempFolder("chosen"), "sysinfo-tool");
    // PATH holds only the folder with hardinfo, so that is what the first click finds.
    qputenv("PATH", bin.toLocal8Bit());
    WithAbout([&] {
        about.cmdSysInfo_Click();
        AppSettings().set("Paths", "SystemInformation", chosen.toStdString());
        // With a program named in the settings, the second click starts that one instead of the
        // one on PATH.
        about.cmdSysInfo_Click();
        EXPECT_TRUE(about.cmdSysInfo->isEnabled());
    });
    // Restored before the ASSERT, which would otherwise leave PATH changed by returning early.
    qputenv("PATH", path);
    ASSERT_EQ(services.shell.size(), 2u);
    EXPECT_EQ(services.shell[0].kind, forms::ShellRequest::Kind::StartProgram);
    EXPECT_EQ(services.shell[0].target, onPath);
    EXPECT_EQ(services.shell[1].target, chosen);
}

TEST_F(AboutTest, SystemInformationUnavailableIsSaid)
{
    const QByteArray path = qgetenv("PATH");
    const QString bin = TempFolder("bin");
    qputenv("PATH", bin.toLocal8Bit());
    WithAbout([&] {
        // Each click is answered with a message box, so a button press is queued before it. The
        // first click finds no program on PATH.
        script.button(1);
        about.cmdSysInfo_Click();   // none found
        Program(bin, "kinfocenter");
        // kinfocenter is now found, but the shell reports that it could not start it.
        services.shellResult = false;
        script.button(1);
        about.cmdSysInfo_Click();   // found, but it does not start
        EXPECT_TRUE(about.cmdSysInfo->isEnabled());
    });
    qputenv("PATH", path);
    // The about box plus the two messages.
    ASSERT_EQ(script.seen().size(), 3u);
    for (size_t i : {1u, 2u}) {
        EXPECT_EQ(script.seen()[i].text, "System Information Is Unavailable At This Time");
        EXPECT_EQ(script.seen()[i].title, "Get System Information");
    }
    EXPECT_EQ(forms::the<frmTesmerMessage>().iconCode(), 0) << "no icon";
}

}  // namespace
