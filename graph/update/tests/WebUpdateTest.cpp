// The update dialogs against a web server on 127.0.0.1 started by the test:
// the page check, a newer firmware downloaded and handed over (with a picture
// of the dialog offering it, in tarnveil-screenshots/), downloads that fail
// or are stopped (by Stop, or by a script's Quit ending the program) leaving
// the earlier file and settings as they were; an installer run only when the
// digest published beside it matches, and then the very file checked.
#include "DeviceRecordText.h"
#include "TarnveilFixture.h"

#include "DialogRegistry.h"
#include "update/PublishedDigest.h"
#include "update/frmSetURL.h"
#include "update/frmUpdate.h"
#include "update/frmWebUpgrade.h"

#include "flash/testing/UpgradeFileWriter.h"
#include "forms/testing/ModalScript.h"
#include "instrument/DeviceModule.h"
#include "internet/testing/LoopbackServer.h"
#include "testing/FileText.h"
#include "testing/NameSwapper.h"
#include "testing/OrdinaryUser.h"
#include "testing/PipeReader.h"
#include "testing/PipeWithoutWriter.h"
#include "testing/SkippedRow.h"
#include "testing/PumpEvents.h"
#include "testing/SwapAtJudgedOpen.h"
#include "testing/TestEnvironment.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTimer>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

using internet::testing::Route;
using DeviceModule::state;

const QString kFirmwareName = QStringLiteral("R41V2R13B1.rfw");

QByteArray UpgradeFileBytes(const char* productCode, int minor)
{
    const std::string file =
        flash::testing::upgradeFile({productCode, 2, minor, 1, "Faster sweeps"}, flash::testing::patternBytes(512));
    return QByteArray(file.data(), static_cast<qsizetype>(file.size()));
}

// Good records with the digest of other data.
QByteArray UpgradeFileWithWrongDigest()
{
    const flash::UpgradeHeader header{"R41", 2, 13, 1, "Faster sweeps"};
    const std::string other = flash::testing::upgradeFile(header, flash::testing::patternBytes(500));
    const std::string file = flash::testing::upgradeRecords(header, flash::testing::patternBytes(512)) +
                             other.substr(other.rfind("SHA256 "));
    return QByteArray(file.data(), static_cast<qsizetype>(file.size()));
}

Route Answer(int status, const QByteArray& body, qint64 announced = Route::kBodyLength)
{
    Route route;
    route.status = status;
    route.body = body;
    route.announced = announced;
    return route;
}

QByteArray ReadFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// Whether this process holds a descriptor of `file` (its device and inode).
bool HoldsDescriptorOf(const struct stat& file)
{
    for (const fs::directory_entry& entry : fs::directory_iterator("/proc/self/fd")) {
        struct stat held {};
        if (::stat(entry.path().c_str(), &held) == 0 && held.st_dev == file.st_dev && held.st_ino == file.st_ino)
            return true;
    }
    return false;
}

class WebUpdate : public TarnveilFixture {
protected:
    void SetUp() override
    {
        TarnveilFixture::SetUp();
        ASSERT_TRUE(server.listening());
        AppSettings().set("Web", "URL", server.address("/updates").toStdString());
        server.setBody("/updates", "<a href=\"x\">\"" + kFirmwareName.toLatin1() + "\"</a> \"TKV0R9B0.exe\"");
        server.setBody("/updates/" + kFirmwareName, UpgradeFileBytes("R41", 13));
        InstrumentState& s = state();
        s.strUpdateProductCode = "R41";
        s.dblFirmwareMajor = 2;
        s.dblFirmwareMinor = 9;
        s.dblFirmwareBuild = 4;
        device->Plug(0, "R41-00001");
        device->open = true;
        web().pageLimits.idleTimeout = std::chrono::seconds(5);
        web().fileLimits.idleTimeout = std::chrono::seconds(5);
        target = QString::fromStdString(AppSettings().get("Paths", "UpdateFiles", "")) + "/" + kFirmwareName;
    }

    static frmWebUpgrade& web() { return forms::the<frmWebUpgrade>(); }
    static frmUpdate& update() { return forms::the<frmUpdate>(); }

    // Opens the update dialog, chooses the web path, and lets the test act on
    // the web dialog once its page check is done; more adds the modals that
    // follow.
    void RunWebUpdate(const std::function<void(frmWebUpgrade&)>& act,
                      const std::function<void(forms::testing::ModalScript&)>& more = nullptr)
    {
        forms::testing::ModalScript script;
        script.operate([&](const forms::ModalRequest&) {
            update().cmdNext->click();
            if (update().isLoaded())
                update().cmdCancel->click();
        });
        script.operate([&](const forms::ModalRequest&) {
            frmWebUpgrade& w = web();
            EXPECT_TRUE(testing_support::PumpUntil(
                [&] { return !w.lblAction->text().startsWith("Checking the internet"); }, std::chrono::seconds(10)));
            act(w);
            if (w.isLoaded())
                w.cmdOkCancel->click();
        });
        if (more)
            more(script);
        update().showModal(main.get());
        for (const forms::ModalRequest& request : script.seen()) {
            if (request.form != &update() && request.form != &web())
                messages << request.title + ": " + request.text;
        }
    }

    // Installs the software from the update dialog with `installer` chosen,
    // and gives what the user is then told, when `told`: the installer was
    // not started. Not told, the installer starts and the program ends.
    QString InstallFromTheUpdateDialog(const QString& installer, bool told = true)
    {
        AppSettings().set("SoftwareUpgrade", "FileName", installer.toStdString());
        forms::testing::ModalScript script;
        script.operate([&](const forms::ModalRequest&) {
            update().optInstall->click();
            update().chkSoftwareUpdate->setChecked(true);
            update().cmdNext->click();
        });
        script.button(1);            // OK to shut down and run the installer
        script.files({installer});   // the installer chosen
        if (told)
            script.button(1);        // told it was not started
        update().showModal(main.get());
        const std::size_t modals = told ? 4u : 3u;
        EXPECT_EQ(script.seen().size(), modals);
        return told && script.seen().size() == modals ? script.seen()[3].text : QString();
    }

    internet::testing::LoopbackServer server;
    QString target;
    QStringList messages;
};

TEST_F(WebUpdate, ANewerFirmwareIsOfferedDownloadedCheckedAndHandedOver)
{
    bool handedOver = false;
    RunWebUpdate([&](frmWebUpgrade& w) {
        ASSERT_EQ(w.giCurrentStep, 2) << w.lblAction->text().toStdString();
        EXPECT_EQ(w.lblAction->text(), "Select the updates to download and install.");
        EXPECT_TRUE(w.chkFirmwareVersion->isVisible());
        EXPECT_TRUE(w.chkFirmwareVersion->isChecked());
        EXPECT_EQ(w.chkFirmwareVersion->text(), "Download firmware version 2.13");
        EXPECT_FALSE(w.chkSoftwareVersion->isVisible()) << "the installer offered is not newer";

        EXPECT_FALSE(KeepScreenshot(w.window()->grab().toImage(), "web-update-newer-firmware.png").isEmpty());

        w.cmdNext->click();
        EXPECT_EQ(w.giCurrentStep, 3) << w.lblAction->text().toStdString();
        EXPECT_EQ(w.lblAction->text(), "Click next to install the updates");
        w.cmdNext->click();
        handedOver = !w.isLoaded();
        EXPECT_TRUE(update().optInstall->isChecked());
        EXPECT_TRUE(update().chkFirmwareUpdate->isChecked());
        EXPECT_FALSE(update().chkSoftwareUpdate->isChecked());
    });
    EXPECT_TRUE(handedOver);
    EXPECT_EQ(ReadFile(target), UpgradeFileBytes("R41", 13));
    EXPECT_EQ(AppSettings().get("FirmwareUpgrade", "FileName", ""), target.toStdString());
    EXPECT_EQ(AppSettings().get("Upgrade", "Available", ""), "True");
    EXPECT_TRUE(messages.isEmpty()) << messages.join('\n').toStdString();
    EXPECT_EQ(server.requests().front().headers.count("user-agent"), 1u);
}

// A failed download leaves the earlier file and the setting as they were.
TEST_F(WebUpdate, AFailedOrRefusedDownloadKeepsTheEarlierFile)
{
    const struct {
        const char* what;
        Route route;
        const char* message;  // the start of the message shown, if any
        const char* reason;   // the start of the reason the finished step gives
    } cases[] = {
        {"404", Answer(404, "gone"), nullptr, "The server answered with status 404."},
        {"short body", Answer(200, QByteArray(900, 'x'), 1000), "Download Error: File:R41V2R13B1.rfw did not download",
         "900 of 1000 bytes arrived."},
        {"no length", Answer(200, UpgradeFileBytes("R41", 13), Route::kNoLength), nullptr,
         "The server did not say how long the file is."},
        {"other product", Answer(200, UpgradeFileBytes("R42", 13)), "Download Error: File:R41V2R13B1.rfw did not download",
         "R41V2R13B1.rfw: it holds R42 V2.13 Build 1, not the firmware offered"},
        {"other version", Answer(200, UpgradeFileBytes("R41", 12)), "Download Error: File:R41V2R13B1.rfw did not download",
         "R41V2R13B1.rfw: it holds R41 V2.12 Build 1, not the firmware offered"},
        {"bad digest", Answer(200, UpgradeFileWithWrongDigest()),
         "Download Error: File:R41V2R13B1.rfw did not download correctly: not a valid upgrade file",
         "R41V2R13B1.rfw: not a valid upgrade file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QFile earlier(target);
        ASSERT_TRUE(earlier.open(QIODevice::WriteOnly));
        earlier.write("earlier");
        earlier.close();
        AppSettings().set("FirmwareUpgrade", "FileName", "earlier.rfw");
        server.setRoute("/updates/" + kFirmwareName, c.route);
        messages.clear();
        RunWebUpdate(
            [&](frmWebUpgrade& w) {
                ASSERT_EQ(w.giCurrentStep, 2);
                w.cmdNext->click();
                EXPECT_EQ(w.giCurrentStep, 4);
                EXPECT_TRUE(w.lblAction->text().startsWith(
                    QStringLiteral("An error occured during update download. Click Cancel to continue.\n") + c.reason))
                    << w.lblAction->text().toStdString();
                EXPECT_FALSE(w.cmdNext->isVisible());
            },
            [&](forms::testing::ModalScript& script) {
                if (c.message)
                    script.button(1);
            });
        EXPECT_EQ(ReadFile(target), "earlier");
        EXPECT_EQ(AppSettings().get("FirmwareUpgrade", "FileName", ""), "earlier.rfw");
        ASSERT_EQ(messages.size(), c.message ? 1 : 0) << messages.join('\n').toStdString();
        if (c.message) {
            EXPECT_TRUE(messages[0].startsWith(c.message)) << messages[0].toStdString();
        }
    }
}

// The update folder is a sticky folder everyone may write, and another user
// has planted a link under the firmware file's name there, naming a file of
// the user's, or made a pipe there that they read: the download is not saved
// through either, and the finished step says why.
TEST_F(WebUpdate, AFirmwareFileIsNotSavedThroughALinkAnotherUserPlanted)
{
    if (!testing_support::canGiveFilesAway())
        GTEST_SKIP() << "only root can give a link to another user";
    for (const bool pipe : {false, true}) {
        SCOPED_TRACE(pipe ? "a pipe" : "a link");
        const std::filesystem::path shared = testing_support::TestEnvironment::makeTempDir("shared-updates");
        const std::filesystem::path own = testing_support::TestEnvironment::makeTempDir("own") / "notes.txt";
        QFile ownFile(QString::fromStdString(own.string()));
        ASSERT_TRUE(ownFile.open(QIODevice::WriteOnly));
        ownFile.write("the user's own file");
        ownFile.close();
        const std::filesystem::path planted = shared / kFirmwareName.toStdString();
        if (pipe) {
            testing_support::plantPipe(shared, kFirmwareName.toStdString());
        } else {
            std::filesystem::create_symlink(own, planted);
            const uid_t planter = testing_support::otherUserId(1);
            ASSERT_EQ(::lchown(planted.c_str(), planter, planter), 0);
        }
        ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
        AppSettings().set("Paths", "UpdateFiles", shared.string());
        std::optional<testing_support::PipeReader> reader;
        if (pipe)
            reader.emplace(planted);

        RunWebUpdate([&](frmWebUpgrade& w) {
            ASSERT_EQ(w.giCurrentStep, 2);
            w.cmdNext->click();
            EXPECT_EQ(w.giCurrentStep, 4);
            EXPECT_EQ(w.lblAction->text(), "An error occured during update download. Click Cancel to continue.\n" +
                                               kFirmwareName +
                                               " cannot be written: Another user's file, link, pipe or device in a shared folder");
            EXPECT_LE(w.lblAction->heightForWidth(w.lblAction->width()), w.lblAction->height()) << "the reason is cut";
        });
        EXPECT_EQ(ReadFile(QString::fromStdString(own.string())), "the user's own file");
        EXPECT_EQ(std::filesystem::is_symlink(planted), !pipe);
        if (reader) {
            EXPECT_EQ(reader->bytesRead(), 0u) << "the other user received the firmware";
        }
        EXPECT_FALSE(AppSettings().contains("FirmwareUpgrade", "FileName"));
    }
}

// Stop during a slow download, answered Yes: the download ends, nothing is kept.
TEST_F(WebUpdate, StopEndsASlowDownload)
{
    Route slow = Answer(200, UpgradeFileBytes("R41", 13));
    slow.pieceBytes = 64;
    slow.pieceIntervalMs = 200;
    server.setRoute("/updates/" + kFirmwareName, slow);
    RunWebUpdate(
        [](frmWebUpgrade& w) {
            ASSERT_EQ(w.giCurrentStep, 2);
            QTimer::singleShot(300, w.window(), [&w] { w.cmdOkCancel->click(); });
            w.cmdNext->click();
            EXPECT_EQ(w.giCurrentStep, 4);
            EXPECT_EQ(w.lblAction->text(),
                      "An error occured during update download. Click Cancel to continue.\nThe transfer was stopped.");
        },
        [](forms::testing::ModalScript& script) { script.button(6); });
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages[0].startsWith("Internet Updates: Upgrade file download in proress.")) << messages[0].toStdString();
    EXPECT_FALSE(QFile::exists(target));
    EXPECT_FALSE(AppSettings().contains("FirmwareUpgrade", "FileName"));
}

// A script's Quit arrives while Web Update downloads the firmware, the server
// in the middle of the file: the program's event loop ends, the download
// with it, and nothing of the file is kept, recorded or started.
TEST_F(WebUpdate, AScriptsQuitDuringADownloadEndsTheProgramCleanly)
{
    Route held = Answer(200, UpgradeFileBytes("R41", 13));
    held.holdAfter = 64;
    server.setRoute("/updates/" + kFirmwareName, held);
    QFile earlier(target);
    ASSERT_TRUE(earlier.open(QIODevice::WriteOnly));
    earlier.write("earlier");
    earlier.close();
    AppSettings().set("FirmwareUpgrade", "FileName", "earlier.rfw");
    bool quitAsked = false;
    server.BodyStarted = [&](const QString& path) {
        if (path != "/updates/" + kFirmwareName)
            return;
        quitAsked = true;
        DeviceModule::HandleRecord(Record('h', 0));
    };
    QTimer::singleShot(0, [&] {
        RunWebUpdate([](frmWebUpgrade& w) {
            ASSERT_EQ(w.giCurrentStep, 2);
            w.cmdNext->click();
        });
        if (!quitAsked)
            QCoreApplication::exit(1);  // the file never started: the loop ends all the same
    });
    EXPECT_EQ(QCoreApplication::exec(), 0);
    server.BodyStarted = nullptr;
    ASSERT_TRUE(quitAsked);

    EXPECT_FALSE(web().Internet().busy());
    EXPECT_FALSE(web().isLoaded());
    EXPECT_FALSE(main->isLoaded());
    EXPECT_EQ(ReadFile(target), "earlier");
    EXPECT_EQ(QDir(QFileInfo(target).path()).entryList(QDir::Files | QDir::Hidden), QStringList{kFirmwareName});
    EXPECT_EQ(AppSettings().get("FirmwareUpgrade", "FileName", ""), "earlier.rfw");
    EXPECT_TRUE(messages.isEmpty()) << messages.join('\n').toStdString();
    EXPECT_TRUE(services.shell.empty());
}

// The page check: what the page names decides the step.
TEST_F(WebUpdate, ThePageCheckDecidesTheStep)
{
    const struct {
        const char* page;
        int step;
        const char* action;
        const char* available;
    } cases[] = {
        {"\"R41V2R9B4.rfw\" \"TKV0R9B0.exe\"", 4, "The Software and firmware you are using is up to date.", "False"},
        {"\"R41V2R13B1.rfw\" TKV9R0B0.exe", 1,
         "Unable to connect to server  Please check your internet connection. Click Next to re-try.", "unchanged"},
        {"\"R41V2R13B1.rfw\" \"TKV0R9B0.exe/../x\"", 2, "Select the updates to download and install.", "True"},
        {"\"R41V2R08B1.rfw\" \"TKV9R0B0.exe", 1,
         "Unable to connect to server  Please check your internet connection. Click Next to re-try.", "unchanged"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.page);
        AppSettings().set("Upgrade", "Available", "unchanged");
        server.setBody("/updates", c.page);
        RunWebUpdate([&](frmWebUpgrade& w) {
            EXPECT_EQ(w.giCurrentStep, c.step);
            EXPECT_EQ(w.lblAction->text(), c.action);
            EXPECT_EQ(w.cmdOkCancel->text(), c.step == 4 ? "&Finish" : "&Cancel");
        });
        EXPECT_EQ(AppSettings().get("Upgrade", "Available", ""), c.available);
    }
}

// The about box finds the update dialog and the address dialog by name. An
// address emptied there is stored as it is; the page check then fails.
TEST_F(WebUpdate, TheAddressDialogStoresTheAddressAsTyped)
{
    ASSERT_EQ(DialogRegistry::Find("frmUpdate"), &update());
    forms::Form* addressDialog = DialogRegistry::Find("frmSetURL");
    ASSERT_EQ(addressDialog, &forms::the<frmSetURL>());
    forms::testing::ModalScript script;
    script.operate([&](const forms::ModalRequest&) {
        frmSetURL& dialog = forms::the<frmSetURL>();
        EXPECT_EQ(dialog.txtURL->text(), server.address("/updates"));
        dialog.txtURL->clear();
        dialog.OKButton->click();
    });
    addressDialog->showModal(main.get());
    EXPECT_EQ(AppSettings().get("Web", "URL", "unset"), "");

    RunWebUpdate([](frmWebUpgrade& w) {
        EXPECT_EQ(w.giCurrentStep, 1);
        EXPECT_TRUE(w.lblAction->text().startsWith("Unable to connect to server "));
    });
}

// The installer runs only when the SHA-256 published beside it matches it.
TEST_F(WebUpdate, AnInstallerIsRunOnlyWithAMatchingPublishedDigest)
{
    const QString installer = TempFolder("setup") + "/TKV9R0B0.exe";
    QFile file(installer);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("#!/bin/sh\n");
    file.close();
    const QByteArray digest = QCryptographicHash::hash("#!/bin/sh\n", QCryptographicHash::Sha256).toHex();
    const struct {
        const char* what;
        QByteArray published;  // empty: none
        bool matches;
    } cases[] = {
        {"as sha256sum writes it", digest + "  TKV9R0B0.exe\n", true},
        {"upper case", digest.toUpper(), true},
        {"none published", "", false},
        {"another digest", QByteArray(64, 'a'), false},
        {"a short one", digest.left(63), false},
        {"not hexadecimal", QByteArray(64, 'g'), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QFile::remove(PublishedDigest::DigestFileOf(installer));
        if (!c.published.isEmpty()) {
            QFile published(PublishedDigest::DigestFileOf(installer));
            ASSERT_TRUE(published.open(QIODevice::WriteOnly));
            published.write(c.published);
        }
        EXPECT_EQ(PublishedDigest::OpenMatching(installer) != nullptr, c.matches);
    }

    // From the update dialog: without a matching digest the user is told
    // where the file is and why, and nothing starts.
    EXPECT_EQ(InstallFromTheUpdateDialog(installer),
              "The installer was not started: no SHA-256 published for it matches it. The file is " + installer +
                  "\n" + PublishedDigest::DigestFileOf(installer) + " holds no SHA-256");
    EXPECT_TRUE(services.shell.empty());
    EXPECT_FALSE(update().isLoaded());
}

// The digest is read only from a regular file, and in a shared folder only
// from the user's own: a pipe under its name (that nothing writes to) is
// refused without waiting, and so is another user's digest there, whatever
// it says; the installer is not run and the user is told why.
TEST_F(WebUpdate, ADigestIsTakenOnlyFromARegularFileAndInASharedFolderOnlyTheUsersOwn)
{
    const QString shared = QString::fromStdString(testing_support::sharedFolder("shared-updates").string());
    const QString installer = shared + "/TKV9R0B0.exe";
    const QString digestFile = PublishedDigest::DigestFileOf(installer);
    const QByteArray digest = QCryptographicHash::hash("#!/bin/sh\n", QCryptographicHash::Sha256).toHex();
    const auto write = [](const QString& path, const QByteArray& bytes) {
        QFile file(path);
        return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
    };
    ASSERT_TRUE(write(installer, "#!/bin/sh\n"));
    ASSERT_TRUE(write(digestFile, digest + "  TKV9R0B0.exe\n"));
    EXPECT_NE(PublishedDigest::OpenMatching(installer), nullptr) << "the user's own digest in a shared folder";

    ASSERT_TRUE(QFile::remove(digestFile));
    {
        const testing_support::PipeWithoutWriter pipe(digestFile.toStdString());
        ASSERT_TRUE(pipe.made());
        EXPECT_EQ(InstallFromTheUpdateDialog(installer),
                  "The installer was not started: no SHA-256 published for it matches it. The file is " + installer +
                      "\n" + digestFile + ": Not a regular file: a pipe");
        EXPECT_FALSE(pipe.released()) << "the pipe was waited for";
    }
    EXPECT_TRUE(services.shell.empty());

    ASSERT_TRUE(QFile::remove(digestFile));
    if (!testing_support::canGiveFilesAway()) {
        testing_support::SkipRow("another user's digest", "only root can give a file to another user");
        return;
    }
    ASSERT_TRUE(write(digestFile, digest + "  TKV9R0B0.exe\n"));
    const uid_t other = testing_support::otherUserId();
    ASSERT_EQ(::chown(QFile::encodeName(digestFile).constData(), other, other), 0);
    EXPECT_EQ(InstallFromTheUpdateDialog(installer),
              "The installer was not started: no SHA-256 published for it matches it. The file is " + installer +
                  "\n" + digestFile + ": Another user's file or link in a shared folder");
    EXPECT_TRUE(services.shell.empty());
}

// What is run is what was checked: the installer is started from the file
// that was opened and hashed, never from its name again. In a folder a team
// shares (02775, a third user's), or one everyone may write (0777), another
// member swaps her own program in for the user's installer between the check
// and the start: the user's installer runs, made executable through the
// opened file, and her program does not. The user's own installer runs from a
// folder of the user's own and from the team's folder. Another member's
// installer, not executable, is not the user's to make so: it is left as it
// is, not started, and the user is told why. Each runs for real: the
// installer and her program are scripts that write which of them ran. The
// program keeps no descriptor of the installer once it has started it.
TEST_F(WebUpdate, TheInstallerRunIsTheFileWhoseDigestWasChecked)
{
    enum class Whose { User, Member };
    struct Case {
        const char* what;
        mode_t folderMode;    // of the folder that holds the installer; 0: a folder of the user's own
        Whose installer;      // whose the installer is, not executable, as a download leaves it
        bool swapped;         // another member swaps her program in for it between the check and the start
        int error;            // why it could not be started, in the system's words; 0: it started, the program ended
        const char* ran;      // what ran: "installer", "hers", or nothing
    };
    const Case cases[] = {
        {"the user's installer in a folder of the user's own", 0, Whose::User, false, 0, "installer"},
        {"the user's installer in the team's folder", 02775, Whose::User, false, 0, "installer"},
        {"another member's program swapped in for the user's installer after the check, in the team's folder",
         02775, Whose::User, true, 0, "installer"},
        {"another user's program swapped in for the user's installer after the check, in a folder everyone may "
         "write",
         0777, Whose::User, true, 0, "installer"},
        {"another member's installer, which is not executable and not the user's to make so", 02775, Whose::Member,
         false, EACCES, ""},
    };
    const uid_t owner = testing_support::otherUserId(0);
    const uid_t member = testing_support::otherUserId(1);
    const gid_t team = testing_support::teamGroupId();
    forms::setShellSeam({});   // the installers start for real
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const bool shared = c.folderMode != 0;
        if (shared && !testing_support::canGiveFilesAway()) {
            testing_support::SkipRow(c.what, "only root can act as other users");
            continue;
        }
        if (!main->isLoaded())
            LoadMainWindow();   // the row before ended the program
        // Each script writes its word into `ran`, whole once it is there.
        const fs::path ran = testing_support::TestEnvironment::makeTempDir("ran") / "ran";
        const auto script = [&](const char* word) {
            const std::string part = "'" + ran.string() + ".part'";
            return "#!/bin/sh\necho " + std::string(word) + " >" + part + "\nmv " + part + " '" + ran.string() + "'\n";
        };
        fs::path folder = TempFolder("setup").toStdString();
        if (shared) {
            folder = testing_support::ordinaryUserFolder("team");
            ASSERT_EQ(::chown(folder.c_str(), owner, team), 0);
            ASSERT_EQ(::chmod(folder.c_str(), c.folderMode), 0);
        }
        const fs::path installer = folder / "TKV9R0B0.exe";
        const std::string installerText = script("installer");
        std::ofstream(installer, std::ios::binary) << installerText;
        std::ofstream(installer.string() + PublishedDigest::Extension.toStdString(), std::ios::binary)
            << QCryptographicHash::hash(QByteArray::fromStdString(installerText), QCryptographicHash::Sha256)
                   .toHex()
                   .toStdString()
            << "  TKV9R0B0.exe\n";
        ASSERT_EQ(::chmod(installer.c_str(), 0644), 0);
        if (c.installer == Whose::Member) {
            ASSERT_EQ(::chown(installer.c_str(), member, team), 0);
        }
        struct stat checked {};
        ASSERT_EQ(::stat(installer.c_str(), &checked), 0);
        // Her program, which she swaps in for the installer as it is about to start.
        const fs::path staged = folder / "staged";
        std::optional<testing_support::NameSwapper> hand;
        std::optional<testing_support::SwapAtJudgedOpen> swap;
        if (c.swapped) {
            std::ofstream(staged, std::ios::binary) << script("hers");
            ASSERT_EQ(::chmod(staged.c_str(), 0755), 0);
            ASSERT_EQ(::lchown(staged.c_str(), member, team), 0);
            hand.emplace(installer, staged, member, std::vector<gid_t>{team});
            ASSERT_TRUE(hand->ready());
            swap.emplace(*hand, r41::JudgedOpen::ProgramStart);
        }

        const QString path = QString::fromStdString(installer.string());
        const bool refused = c.error != 0;
        QString told;
        QTimer::singleShot(0, [&] {
            told = InstallFromTheUpdateDialog(path, refused);
            QCoreApplication::exit(0);
        });
        QCoreApplication::exec();
        const bool swappedThen = swap && swap->swapped();
        swap.reset();
        hand.reset();

        EXPECT_EQ(swappedThen, c.swapped);
        EXPECT_EQ(told, refused ? "The installer could not be started: " + path + "\n" +
                                      QString::fromLocal8Bit(std::strerror(c.error))
                                : QString());
        EXPECT_EQ(main->isLoaded(), refused) << "the program ends once the installer has started";
        if (c.ran[0] != '\0') {
            EXPECT_TRUE(testing_support::PumpUntil([&] { return fs::exists(ran); }, std::chrono::seconds(30)));
        }
        EXPECT_EQ(testing_support::ReadFile(ran), c.ran[0] != '\0' ? c.ran + std::string("\n") : "");
        struct stat after {};
        ASSERT_EQ(::stat((c.swapped ? staged : installer).c_str(), &after), 0);
        EXPECT_EQ(after.st_ino, checked.st_ino);
        EXPECT_EQ(after.st_mode & 07777, c.installer == Whose::User ? 0744u : 0644u)
            << "made executable only when it is the user's own";
        EXPECT_FALSE(HoldsDescriptorOf(checked)) << "the installer's descriptor was left open";
    }
}

}  // namespace
