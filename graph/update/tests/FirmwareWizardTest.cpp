// The firmware wizard's pages on the link double, with a flash control double
// in place of the flash control: the file page, the instrument list, opening
// the chosen instrument, programming that succeeds or fails, and closing
// refused while the control works.
#include "TarnveilFixture.h"

#include "update/frmUpgrade.h"

#include "flash/FlashControl.h"
#include "flash/UpGrade.h"
#include "forms/testing/ModalScript.h"
#include "instrument/DeviceModule.h"
#include "testing/PipeWithoutWriter.h"

#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace {

// Answers as it is told and records what the wizard asked of it.
class FlashDouble : public flash::FlashControl {
public:
    // Logs the path and succeeds only for a path that exists and is no folder. With no file named,
    // the wizard opens the update folder, so this fails and no CloseFile follows.
    bool OpenFile(const QString& path) override
    {
        calls << "OpenFile " + path;
        return QFile::exists(path) && !QFileInfo(path).isDir();
    }
    // When `valid` is false it fails and leaves the outputs untouched. Otherwise it gives 1, 23,
    // 7, which the file page shows as "V1.23 Build 7".
    bool GetFileInfo(std::int32_t& major, std::int32_t& minor, std::int32_t& build, QString& notes) override
    {
        if (!valid)
            return false;
        major = 1;
        minor = 23;
        build = 7;
        notes = "Longer sweeps";
        return true;
    }
    void ExpectSerialNumber(const QString& serialNumber) override { calls << "ExpectSerialNumber " + serialNumber; }
    // Logs the link name and instance, then raises a progress range of 4 and values 1 to 4. After
    // each value it calls `whileBusy`, so a test can look at the wizard or try to close it
    // mid-programming. `busy` is true only for this run. The result 0 is success; any other value
    // is an error code for GetErrorText.
    std::int16_t Program(const QString& linkName, std::int16_t instance) override
    {
        calls << QStringLiteral("Program %1 %2").arg(linkName).arg(instance);
        busy = true;
        raiseProgressRange(4);
        for (std::int16_t step = 1; step <= 4; ++step) {
            raiseProgressValue(step);
            if (whileBusy)
                whileBusy();
        }
        busy = false;
        return result;
    }
    void CloseFile() override { calls << "CloseFile"; }
    // An empty `errorText` makes this fail, so the wizard uses its own wording ("could not be
    // programmed (error 6)"). Otherwise the code is added, e.g. "...programming." with 10 gives
    // "...programming. (10)".
    bool GetErrorText(std::int16_t code, QString& text) override
    {
        if (errorText.isEmpty())
            return false;
        text = errorText + QStringLiteral(" (%1)").arg(code);
        return true;
    }
    bool Busy() override { return busy; }

    // Each test sets these before running the wizard. `calls` keeps every request in order, and
    // its last entry tells whether the file was closed.
    bool valid = true;
    bool busy = false;
    std::int16_t result = 0;
    QString errorText;
    std::function<void()> whileBusy;
    QStringList calls;
};

class FirmwareWizard : public TarnveilFixture {
protected:
    // The wizard owns the double; `flash` only points at it. The file's bytes are no upgrade file,
    // since the double only checks that it exists. Instruments sit at instances 0 and 3, and the
    // link starts open, so a test can see the wizard close it for its scan.
    void SetUp() override
    {
        TarnveilFixture::SetUp();
        auto control = std::make_unique<FlashDouble>();
        flash = control.get();
        wizard().SetFlashControl(std::move(control));
        file = TempFolder("rfw") + "/R41V1R23B7.rfw";
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write("an upgrade file");
        AppSettings().set("FirmwareUpgrade", "FileName", file.toStdString());
        device->Plug(0, "R41-00001");
        device->Plug(3, "R41-00077");
        device->open = true;
    }

    static frmUpgrade& wizard() { return forms::the<frmUpgrade>(); }

    // Shows the wizard and lets the test operate it; the messages shown go to
    // `messages`, each answered OK.
    void RunWizard(const std::function<void(frmUpgrade&)>& act, int messageCount = 0)
    {
        // The script runs `act` once the wizard's modal is up. It then leaves by Finish on the
        // done page, or by Cancel of the current page, so showModal returns.
        forms::testing::ModalScript script;
        script.operate([&](const forms::ModalRequest&) {
            act(wizard());
            frmUpgrade& w = wizard();
            if (w.isLoaded() && w.giCurrentPage == frmUpgrade::PageDone)
                w.cmdFinish->click();
            else if (w.isLoaded())
                w.cmdCancel[w.giCurrentPage]->click();
        });
        // Queues one answer of button 1 for each message box the test expects.
        for (int i = 0; i < messageCount; ++i)
            script.button(1);
        wizard().showModal(main.get());
        // Requests from other forms are the message boxes, kept as "title: text".
        for (const forms::ModalRequest& request : script.seen()) {
            if (request.form != &wizard())
                messages << request.title + ": " + request.text;
        }
    }

    // From the file page to the programming page, the instrument at instance 3 chosen.
    static void ToProgrammingPage(frmUpgrade& w)
    {
        w.cmdNext[0]->click();
        // Index 1 is R41-00077 at instance 3; instance 0 comes first.
        w.lstDevice->setCurrentIndex(1);
        w.cmdNext[1]->click();
    }

    FlashDouble* flash = nullptr;
    QString file;
    QStringList messages;
};

TEST_F(FirmwareWizard, TheFilePageShowsTheFilesVersionOrWhyItCannotBeUsed)
{
    const struct {
        const char* what;
        bool setting;  // FirmwareUpgrade/FileName names the file
        bool valid;
        const char* version;
        const char* notes;
    } cases[] = {
        {"a valid file", true, true, "V1.23 Build 7", "Longer sweeps"},
        {"no valid file", true, false, "", "Not valid upgrade file"},
        {"no file named: the update folder is no file", false, true, "", "File not found"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The key stays removed, which is why this case comes last.
        if (!c.setting)
            AppSettings().removeKey("FirmwareUpgrade", "FileName");
        flash->valid = c.valid;
        RunWizard([&](frmUpgrade& w) {
            EXPECT_EQ(w.giCurrentPage, frmUpgrade::PageFile);
            EXPECT_EQ(w.lblVersion[0]->text(), c.version);
            EXPECT_EQ(w.lblInformation[0]->text(), c.notes);
            // Next is enabled only when a version could be read.
            EXPECT_EQ(w.cmdNext[0]->isEnabled(), QString(c.version) != "");
            // The version and notes also appear on the later page's labels, checked only for a
            // readable file.
            if (c.valid && c.setting) {
                EXPECT_EQ(w.lblVersion[2]->text(), c.version);
                EXPECT_EQ(w.lblInformation[1]->text(), c.notes);
            }
        });
        EXPECT_EQ(wizard().giCurrentPage, 0);
        const QString updateFolder = QString::fromStdString(AppSettings().get("Paths", "UpdateFiles", ""));
        // A file that was read is closed again; otherwise the last call opened the
        // Paths/UpdateFiles folder.
        EXPECT_EQ(flash->calls.back(), c.setting ? QString("CloseFile") : "OpenFile " + updateFolder)
            << "a file that cannot be opened is not closed";
    }
}

// With the flash control itself: a pipe named as the firmware file, that
// nothing writes to, is refused at once and the file page says why.
TEST_F(FirmwareWizard, APipeNamedAsTheFirmwareFileIsRefusedAtOnceWithTheReason)
{
    // The real control replaces the double. `flash` is cleared because the double it pointed to is
    // gone.
    wizard().SetFlashControl(std::make_unique<flash::UpGrade>());
    flash = nullptr;
    const testing_support::PipeWithoutWriter pipe((TempFolder("pipe") + "/R41V1R23B7.rfw").toStdString());
    ASSERT_TRUE(pipe.made());
    AppSettings().set("FirmwareUpgrade", "FileName", pipe.path().string());
    RunWizard([&](frmUpgrade& w) {
        EXPECT_EQ(w.lblVersion[0]->text(), "");
        EXPECT_EQ(w.lblInformation[0]->text(),
                  "File not found\nThe upgrade file cannot be read: Not a regular file: a pipe.");
        EXPECT_FALSE(w.cmdNext[0]->isEnabled());
    });
    EXPECT_FALSE(pipe.released()) << "the pipe was waited for";
}

TEST_F(FirmwareWizard, InstrumentsAtAnyInstanceAreListedAndTheChosenOneIsOpened)
{
    RunWizard([&](frmUpgrade& w) {
        w.cmdNext[0]->click();
        EXPECT_EQ(w.giCurrentPage, frmUpgrade::PageInstrument);
        EXPECT_FALSE(device->open) << "the link is closed for the scan";
        ASSERT_EQ(w.lstDevice->count(), 2);
        EXPECT_EQ(w.lstDevice->itemText(1), "R41-00077");
        EXPECT_TRUE(w.cmdNext[1]->isEnabled());
        w.lstDevice->setCurrentIndex(1);
        w.cmdNext[1]->click();
        EXPECT_EQ(w.giCurrentPage, frmUpgrade::PageProgram);
        // While the programming page is up, the device module names this wizard; after closing it
        // names none.
        EXPECT_EQ(DeviceModule::UpgradeWizard(), &w);
        EXPECT_TRUE(device->open);
        EXPECT_EQ(device->openedInstance, 3);
        EXPECT_TRUE(w.cmdNext[2]->isEnabled());
        // Back must clear a shown version and disable programming until the page is entered again.
        w.ShowCurrentVersion("V1.16 Build 3");
        w.cmdBack[1]->click();
        EXPECT_EQ(w.giCurrentPage, frmUpgrade::PageInstrument);
        EXPECT_TRUE(w.lblCurrentVersion[1]->text().isEmpty());
        EXPECT_FALSE(w.cmdNext[2]->isEnabled());
    });
    EXPECT_TRUE(device->open) << "Cancel before programming leaves the link open";
    EXPECT_EQ(wizard().giCurrentPage, 0);
    EXPECT_EQ(DeviceModule::UpgradeWizard(), nullptr);

    // No instrument: an empty list and no way on.
    device->openableInstances.clear();
    // With no instance to open, the scan lists nothing.
    RunWizard([&](frmUpgrade& w) {
        w.cmdNext[0]->click();
        EXPECT_EQ(w.lstDevice->count(), 0);
        EXPECT_FALSE(w.cmdNext[1]->isEnabled());
    });
}

TEST_F(FirmwareWizard, ProgrammingEndsOnTheDonePageOrClosesWithTheReason)
{
    const struct {
        const char* what;
        std::int16_t result;
        const char* errorText;
        const char* message;
    } cases[] = {
        {"success", 0, "", nullptr},
        {"failure with a text", 10, "Quillon3 was disconnected during programming.",
         "**Error During Upgrade: Please take note of this string and report to technical support: "
         "Quillon3 was disconnected during programming. (10)"},
        {"failure without a text", 6, "",
         "**Error During Upgrade: Please take note of this string and report to technical support: "
         "The instrument could not be programmed (error 6)."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        device->open = true;
        flash->result = c.result;
        flash->errorText = c.errorText;
        flash->calls.clear();
        messages.clear();
        // Stays -1 when programming closed the wizard.
        int pageAfter = -1;
        int progressMaximum = 0;
        RunWizard(
            [&](frmUpgrade& w) {
                ToProgrammingPage(w);
                // Read mid-programming, after the double raised its range to 4.
                flash->whileBusy = [&] { progressMaximum = w.ProgressBar->maximum(); };
                w.cmdNext[2]->click();
                pageAfter = w.isLoaded() ? w.giCurrentPage : -1;
            },
            c.message ? 1 : 0);
        EXPECT_EQ(pageAfter, c.result == 0 ? frmUpgrade::PageDone : -1);
        EXPECT_EQ(progressMaximum, 4);
        EXPECT_FALSE(device->open) << "the wizard does not open the link again";
        // The serial chosen on the list is passed before programming, and the link name "Quillon"
        // with instance 3.
        EXPECT_TRUE(flash->calls.contains("ExpectSerialNumber R41-00077"));
        EXPECT_TRUE(flash->calls.contains("Program Quillon 3"));
        // The file is closed whether programming succeeded or failed.
        EXPECT_EQ(flash->calls.back(), "CloseFile");
        ASSERT_EQ(messages.size(), c.message ? 1 : 0);
        if (c.message) {
            EXPECT_EQ(messages[0], c.message);
        }
    }
}

// While the control works nothing closes the wizard; afterwards it closes.
TEST_F(FirmwareWizard, ClosingIsRefusedWhileTheFlashControlIsBusy)
{
    // Stays true only if every unload tried inside `whileBusy` closed the wizard; a single refused
    // attempt makes it false.
    bool closedWhileBusy = true;
    RunWizard([&](frmUpgrade& w) {
        ToProgrammingPage(w);
        flash->whileBusy = [&] {
            w.unload();
            closedWhileBusy = closedWhileBusy && !w.isLoaded();
        };
        w.cmdNext[2]->click();
        // The refused unloads leave the wizard open on the done page, and RunWizard's Finish then
        // closes it.
        EXPECT_TRUE(w.isLoaded());
        EXPECT_EQ(w.giCurrentPage, frmUpgrade::PageDone);
    });
    EXPECT_FALSE(closedWhileBusy);
    EXPECT_FALSE(wizard().isLoaded());
}

}  // namespace
