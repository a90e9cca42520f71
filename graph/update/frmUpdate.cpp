/*
 * Implements the Updates dialog, where the user either checks the internet or installs updates
 * already on disk; cmdNext_Click routes the choice. The web choice opens frmWebUpgrade modally.
 * When that dialog hands back, this one may stay open with the install option and the boxes it
 * ticked. The install choice runs the firmware wizard and then the software installer, in that
 * order, each only while this form is still loaded. The software step closes all documents, asks
 * for the installer file, checks it against its published SHA-256, starts it and ends the program.
 */
#include "frmUpdate.h"

#include "PublishedDigest.h"
#include "UpdateDialogs.h"
#include "frmUpgrade.h"
#include "frmWebUpgrade.h"

#include "DialogRegistry.h"
#include "DocumentCollection.h"
#include "MainModuleGlobals.h"
#include "frmMain.h"

#include "MainModule.h"
#include "forms/App.h"
#include "forms/Events.h"
#include "forms/Placement.h"
#include "forms/Services.h"
#include "frmTesmerMessage.h"

#include <QFileInfo>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

const QString kInstallTitle = QStringLiteral("Software install");

// The installer path last stored under SoftwareUpgrade/FileName, by a download or by the browse
// dialog; empty when none is stored.
QString StoredInstaller()
{
    return QString::fromStdString(MainModule::AppSettings().get("SoftwareUpgrade", "FileName", ""));
}

// Makes the opened installer executable for its owner, as a download leaves
// it without that bit: through the descriptor, and only when it is the user's
// own file, which only its owner may change so.
void MakeOwnersExecutable(const r41::FileReader& installer)
{
    const struct stat& file = installer.info();
    // Both conditions must hold: a file owned by someone else, or one already executable for its
    // owner, is left as it is. Masking with 07777 keeps the permission, setuid, setgid and sticky
    // bits and drops the file-type bits of st_mode before S_IXUSR is added.
    if (file.st_uid == ::geteuid() && (file.st_mode & S_IXUSR) == 0)
        ::fchmod(installer.descriptor(), (file.st_mode & 07777) | S_IXUSR);
}

}  // namespace

frmUpdate::frmUpdate() : forms::Form(QStringLiteral("frmUpdate"))
{
    setBorderStyle(forms::BorderStyle::FixedDialog);
    setMinButton(false);
    setMaxButton(false);
    setShowInTaskbar(false);
    setCentreOnOwner(true);
    setDesignSize(6030, 4695);
    DialogRegistry::Register(name(), this);
}

void frmUpdate::createControls(QWidget* window)
{
    window->setWindowTitle(QStringLiteral("Updates"));
    imgUpdate = new QLabel(window);
    imgUpdate.peek()->setScaledContents(true);
    lblUpdate = new QLabel(QStringLiteral("Select the update operation required. Click Next to continue."), window);
    lblUpdate.peek()->setWordWrap(true);
    forms::placeControl(lblUpdate.peek(), 2400, 240, 3480, 600);
    optWebUpdate = new QRadioButton(QStringLiteral("&Check the internet for updates"), window);
    forms::placeControl(optWebUpdate.peek(), 2400, 1080, 3480, 300);
    optInstall = new QRadioButton(QStringLiteral("&Install an update"), window);
    forms::placeControl(optInstall.peek(), 2400, 1560, 3480, 300);
    chkFirmwareUpdate = new QCheckBox(QStringLiteral("Instrument &Firmware update"), window);
    forms::placeControl(chkFirmwareUpdate.peek(), 2760, 2040, 3120, 300);
    chkSoftwareUpdate = new QCheckBox(QStringLiteral("Tarnveil &Software update"), window);
    forms::placeControl(chkSoftwareUpdate.peek(), 2760, 2400, 3120, 300);
    cmdNext = new QPushButton(QStringLiteral("&Next >>"), window);
    forms::placeControl(cmdNext.peek(), 3600, 4200, 1095, 375);
    cmdCancel = new QPushButton(QStringLiteral("&Cancel"), window);
    forms::placeControl(cmdCancel.peek(), 4800, 4200, 1095, 375);

    optWebUpdate.peek()->setChecked(true);
    // The install boxes start disabled because the web option starts checked; the two option click
    // handlers below toggle them.
    chkFirmwareUpdate.peek()->setEnabled(false);
    chkSoftwareUpdate.peek()->setEnabled(false);
    forms::onClick(optWebUpdate.peek(), [this] { optWebUpdate_Click(); });
    forms::onClick(optInstall.peek(), [this] { optInstall_Click(); });
    forms::onClick(static_cast<QAbstractButton*>(cmdNext.peek()), [this] { cmdNext_Click(); });
    forms::onClick(static_cast<QAbstractButton*>(cmdCancel.peek()), [this] { cmdCancel_Click(); });
}

void frmUpdate::Form_Load()
{
    UpdateDialogs::PlacePicture(imgUpdate.get(), *this);
}

void frmUpdate::optWebUpdate_Click()
{
    chkFirmwareUpdate->setEnabled(false);
    chkSoftwareUpdate->setEnabled(false);
}

void frmUpdate::optInstall_Click()
{
    chkFirmwareUpdate->setEnabled(true);
    chkSoftwareUpdate->setEnabled(true);
}

void frmUpdate::cmdNext_Click()
{
    if (optWebUpdate->isChecked()) {
        frmWebUpgrade& web = forms::the<frmWebUpgrade>();
        // The web dialog starts at its first step, the page check.
        web.giCurrentStep = 1;
        web.showModal(this);
        // The modal call returns only after the web dialog closes, and this form may have been
        // unloaded meanwhile; its controls must not be touched then.
        if (!isLoaded())
            return;
        // After a page check that found something newer the dialog stays, with
        // what was downloaded ticked for installing.
        if (MainModule::AppSettings().get("Upgrade", "Available", "True") != "True")
            unload();
        return;
    }
    // Firmware comes first. The wizard runs modally, and only afterwards is the software installer
    // considered, because that step ends the program.
    if (chkFirmwareUpdate->isChecked())
        forms::the<frmUpgrade>().showModal(this);
    // isLoaded is checked again because the firmware wizard's modal run can let this form be
    // unloaded.
    if (isLoaded() && chkSoftwareUpdate->isChecked())
        InstallSoftware();
    if (isLoaded())
        unload();
}

void frmUpdate::InstallSoftware()
{
    // Unless the shutdown question returns 1, nothing is closed or started.
    if (forms::the<frmTesmerMessage>().message(MainModule::gfrmMain,
                                               QStringLiteral("Click OK to shutdown Tarnveil and run the installer"),
                                               1 + 48, kInstallTitle) != 1)
        return;
    // All documents are closed first, so the installer never runs while one is open. The count
    // below shows whether any stayed open.
    MainModule::gfrmMain->mnuWindowCloseAll_Click();
    if (MainModule::gcolDocuments && MainModule::gcolDocuments->Count() > 0)
        return;  // a document stayed open: the program goes on
    // The browse dialog runs even when an installer was just downloaded, so the user confirms or
    // changes the file. A cancelled browse leaves the program running with its documents already
    // closed.
    if (BrowseForInstaller() && RunInstaller())
        forms::endProgram(0);
}

bool frmUpdate::RunInstaller()
{
    const QString installer = StoredInstaller();
    // A missing setting, or a path that is not a regular file, fails quietly without a message.
    if (installer.isEmpty() || !QFileInfo(installer).isFile())
        return false;
    QString why;
    // The descriptor opened here is used for the hash, the permission change and the start. The
    // reason put in why is shown when no published digest matches.
    const std::unique_ptr<r41::FileReader> checked = PublishedDigest::OpenMatching(installer, &why);
    if (!checked) {
        forms::the<frmTesmerMessage>().message(
            MainModule::gfrmMain,
            QStringLiteral("The installer was not started: no SHA-256 published for it matches it. The file is ") +
                installer + QLatin1Char('\n') + why,
            48, kInstallTitle);
        return false;
    }
    MakeOwnersExecutable(*checked);
    if (forms::startOpenedProgram(checked->descriptor(), installer))
        return true;
    // errno is copied at once, since building the message strings may change it.
    const int error = errno;
    forms::the<frmTesmerMessage>().message(MainModule::gfrmMain,
                                           QStringLiteral("The installer could not be started: ") + installer +
                                               QLatin1Char('\n') + QString::fromLocal8Bit(std::strerror(error)),
                                           48, kInstallTitle);
    return false;
}

bool frmUpdate::BrowseForInstaller()
{
    QString start = StoredInstaller();
    // Only when the setting has never been written does the dialog start at Setup.exe in the
    // update folder; a stored empty name is kept.
    if (!MainModule::AppSettings().contains("SoftwareUpgrade", "FileName"))
        start = UpdateDialogs::UpdateFolder() + QStringLiteral("/Setup.exe");
    forms::CommonDialog& dialog = MainModule::gfrmMain->dlgCommonDialog;
    dialog.CancelError = true;
    dialog.Filter = QStringLiteral("Executable files(*.exe)|*.exe");
    dialog.InitDir = MainModule::GetPathPart(start);
    dialog.FileName = MainModule::GetFileNamePart(start);
    dialog.DialogTitle = QStringLiteral("Open Upgrade File");
    dialog.Flags = 0x280000;
    forms::DoEvents();
    // With CancelError set, a cancel makes ShowOpen return false, and the stored name is then left
    // unchanged.
    if (!dialog.ShowOpen())
        return false;
    // The chosen file becomes the one RunInstaller reads back through StoredInstaller.
    MainModule::AppSettings().set("SoftwareUpgrade", "FileName", dialog.FileName.toStdString());
    return true;
}
