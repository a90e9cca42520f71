/*
 * Runs the web update dialog as four steps kept in giCurrentStep: check, download, hand-over and
 * finished. Form_Load arms a one-shot timer whose tick does the first page check, and each later
 * Next click runs the step giCurrentStep names. The check reads the update page and compares the
 * offered firmware and installer versions with the instrument's and the program's, showing a box
 * for each newer one. The download step fetches the ticked files, checks a firmware file before
 * writing it, and fetches the installer's published digest. The hand-over ticks the matching boxes
 * in frmUpdate and closes this dialog, while bfDownloading and bfStopDownload let Cancel or
 * closing stop a download under way.
 */
#include "frmWebUpgrade.h"

#include "PublishedDigest.h"
#include "UpdateDialogs.h"
#include "frmUpdate.h"

#include "DialogRegistry.h"
#include "MainModuleGlobals.h"
#include "frmMain.h"
#include "instrument/DeviceModule.h"

#include "MainModule.h"
#include "forms/App.h"
#include "forms/Events.h"
#include "forms/Placement.h"
#include "forms/WrappingCaption.h"
#include "frmTesmerMessage.h"

#include "common/WholeFile.h"
#include "flash/UpgradeFile.h"

#include <QFile>

#include <cerrno>
#include <cmath>
#include <string_view>

namespace {

// Step numbers stored in giCurrentStep; frmUpdate also sets step 1 before showing the dialog.
constexpr int kStepCheck = 1, kStepDownload = 2, kStepHandOver = 3, kStepFinished = 4;
// The update page is read with at most 1024 × 1024 bytes allowed.
constexpr qint64 kLargestPage = 1024 * 1024;
const QString kStopQuestion =
    QStringLiteral("Upgrade file download in proress. Are you sure you want to stop this operation?");

QString ConnectionFailureText()
{
    return QStringLiteral("Unable to connect to server ") + QStringLiteral(" Please check your internet connection. ") +
           QStringLiteral("Click Next to re-try.");
}

}  // namespace

frmWebUpgrade::frmWebUpgrade() : forms::Form(QStringLiteral("frmWebUpgrade")), internet_(UpdateDialogs::AgentName())
{
    setBorderStyle(forms::BorderStyle::FixedDialog);
    setMinButton(false);
    setMaxButton(false);
    setShowInTaskbar(false);
    setCentreOnOwner(true);
    setDesignSize(6030, 4695);
    // The page may come without an announced length. Update files keep fileLimits' other settings
    // and are capped at UpdateDialogs::LargestUpdateFile.
    pageLimits.lengthRequired = false;
    pageLimits.maxBytes = kLargestPage;
    fileLimits.maxBytes = UpdateDialogs::LargestUpdateFile;
    // Progress from every fetch and download goes to ShowProgress, which moves the bar only when a
    // length was announced.
    internet_.Progress = [this](qint64 received, qint64 announced) { ShowProgress(received, announced); };
    DialogRegistry::Register(name(), this);
}

void frmWebUpgrade::createControls(QWidget* window)
{
    window->setWindowTitle(QStringLiteral("Web Update"));
    imgWebUpdate = new QLabel(window);
    imgWebUpdate.peek()->setScaledContents(true);
    lblAction = new QLabel(window);
    lblAction.peek()->setWordWrap(true);
    lblAction.peek()->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    forms::placeControl(lblAction.peek(), 2400, 240, 3480, 1200);
    // Two lines for each offer, whose caption grows with the version offered.
    chkFirmwareVersion = new forms::CheckBox(QStringLiteral("R41 &Firmware Version"), window);
    forms::placeControl(chkFirmwareVersion.peek(), 2400, 1500, 3480, 480);
    chkFirmwareVersion.peek()->hide();
    chkSoftwareVersion = new forms::CheckBox(QStringLiteral("Tarnveil &Software Version"), window);
    forms::placeControl(chkSoftwareVersion.peek(), 2400, 2040, 3480, 480);
    chkSoftwareVersion.peek()->hide();
    lblDownload = new QLabel(window);
    forms::placeControl(lblDownload.peek(), 2400, 2580, 3480, 255);
    webProgressBar = new QProgressBar(window);
    webProgressBar.peek()->setRange(0, 100);
    webProgressBar.peek()->setTextVisible(false);
    forms::placeControl(webProgressBar.peek(), 2400, 2940, 3480, 255);
    webProgressBar.peek()->hide();
    cmdNewURL = new QPushButton(QStringLiteral("&Set URL"), window);
    forms::placeControl(cmdNewURL.peek(), 2400, 4200, 1095, 375);
    cmdNewURL.peek()->hide();
    cmdNext = new QPushButton(QStringLiteral("&Next >>"), window);
    forms::placeControl(cmdNext.peek(), 3600, 4200, 1095, 375);
    cmdNext.peek()->hide();
    cmdOkCancel = new QPushButton(QStringLiteral("&Cancel"), window);
    forms::placeControl(cmdOkCancel.peek(), 4800, 4200, 1095, 375);
    // The timer starts disabled; Form_Load arms it so the first page check runs from the event
    // loop rather than inside Form_Load.
    Timer = new forms::Timer(window, [this] { Timer_Timer(); }, 0, false);
    forms::onClick(static_cast<QAbstractButton*>(cmdNext.peek()), [this] { cmdNext_Click(); });
    forms::onClick(static_cast<QAbstractButton*>(cmdOkCancel.peek()), [this] { cmdOkCancel_Click(); });
}

// ---- steps ----

void frmWebUpgrade::Form_Load()
{
    UpdateDialogs::PlacePicture(imgWebUpdate.get(), *this);
    giCurrentStep = kStepCheck;
    // The flags and targets are reset on each load, since the same form object can be loaded
    // again.
    bfDownloading = false;
    bfStopDownload = false;
    firmwareTarget_.clear();
    installerTarget_.clear();
    lblAction->setText(QStringLiteral("Checking the internet for updates.") + QLatin1Char('\r') +
                       QStringLiteral("Please wait."));
    cmdNext->show();
    Timer->setInterval(100);
    Timer->setEnabled(true);
}

void frmWebUpgrade::Timer_Timer()
{
    // Disabled first, so the tick runs the check once per load.
    Timer->setEnabled(false);
    QueryWebForUpdates();
}

void frmWebUpgrade::cmdNext_Click()
{
    switch (giCurrentStep) {
    case kStepCheck:
        cmdNewURL->hide();
        QueryWebForUpdates();
        break;
    case kStepDownload:
        FetchSelectedUpdates();
        break;
    case kStepHandOver:
        InstallUpdates();
        break;
    case kStepFinished:
        unload();
        break;
    default:
        break;
    }
}

void frmWebUpgrade::ShowStep(std::int16_t step, const QString& action, bool nextShown)
{
    giCurrentStep = step;
    lblAction->setText(action);
    cmdNext->setVisible(nextShown);
}

void frmWebUpgrade::QueryWebForUpdates()
{
    // Next is disabled during the check so it cannot start a second one; DoEvents lets that show
    // before the page is read.
    cmdNext->setEnabled(false);
    forms::DoEvents();
    const QString productCode = DeviceModule::state().strUpdateProductCode;
    // Without a product code no firmware is looked for. The installer is looked up only if the
    // dialog survived the first read.
    const QString firmwareName = productCode.isEmpty() ? QString() : GetWebUpdateQuery(productCode);
    const QString installerName = isLoaded() ? GetWebUpdateQuery(UpdatePage::InstallerPrefix) : QString();
    if (!isLoaded())
        return;  // closed while the page was read
    cmdNext->setEnabled(true);
    // NoUrl marks a page that could not be read. The step stays at check, so Next becomes a retry.
    if (installerName == UpdatePage::NoUrl) {
        lblAction->setText(ConnectionFailureText());
        return;
    }
    bool found = false;
    // found is true when either offered file is newer.
    CompareUpdates(firmwareName, installerName, found);
    if (found) {
        ShowStep(kStepDownload, QStringLiteral("Select the updates to download and install."), true);
        // The stored Available value tells frmUpdate whether to stay open after this dialog
        // closes.
        MainModule::AppSettings().set("Upgrade", "Available", "True");
    } else {
        ShowStep(kStepFinished, QStringLiteral("The Software and firmware you are using is up to date."), false);
        cmdOkCancel->setText(QStringLiteral("&Finish"));
        MainModule::AppSettings().set("Upgrade", "Available", "False");
    }
}

QString frmWebUpgrade::GetWebUpdateQuery(const QString& strDevice)
{
    QByteArray page;
    // Each call reads the page afresh, so a check with a product code reads it twice.
    if (!internet_.fetch(QUrl(UpdateDialogs::UpdateAddress()), page, pageLimits).ok())
        return UpdatePage::NoUrl;  // no page: as an empty one
    return UpdatePage::QuotedName(page, strDevice);
}

std::optional<UpdatePage::FileVersion> frmWebUpgrade::GetVersionFromFileName(const QString& name,
                                                                              const QString& prefix)
{
    return UpdatePage::VersionOfName(name, prefix);
}

void frmWebUpgrade::CompareUpdates(const QString& firmwareName, const QString& installerName, bool& found)
{
    // Both checks run even when the first finds an update, since each fills its own target and
    // box. Putting CheckSoftwareFile first in the || keeps it from being skipped.
    found = false;
    if (!firmwareName.isEmpty())
        found = CheckFirmwareFile(firmwareName);
    if (!installerName.isEmpty())
        found = CheckSoftwareFile(installerName) || found;
}

// Newer than the instrument's firmware: offered for download; the box shows
// only while an instrument is connected.
bool frmWebUpgrade::CheckFirmwareFile(const QString& name)
{
    const InstrumentState& instrument = DeviceModule::state();
    const auto offered = GetVersionFromFileName(name, instrument.strUpdateProductCode);
    const auto installed =
        UpdatePage::VersionOf(instrument.dblFirmwareMajor, instrument.dblFirmwareMinor, instrument.dblFirmwareBuild);
    // An unreadable offered or installed version, or an offer that is not newer, means no firmware
    // offer; an equal version is not offered.
    if (!offered || !installed || *offered <= *installed)
        return false;
    // The download target is the page's file name in the update folder; IsFirmwareFile later
    // matches downloads against this path.
    firmwareTarget_ = UpdateDialogs::UpdateFolder() + QLatin1Char('/') + name;
    chkFirmwareVersion->setText(QStringLiteral("Download firmware version ") + UpdatePage::VersionText(*offered));
    // Without an open link the offer still counts as found, but its box stays hidden and is not
    // ticked here.
    if (MainModule::gfrmMain->Device().IsOpen()) {
        chkFirmwareVersion->show();
        chkFirmwareVersion->setChecked(true);
        // frmUpdate's install box is ticked too, so the choice carries back when this dialog hands
        // over.
        forms::the<frmUpdate>().chkFirmwareUpdate->setChecked(true);
    }
    return true;
}

bool frmWebUpgrade::CheckSoftwareFile(const QString& name)
{
    const auto offered = GetVersionFromFileName(name, UpdatePage::InstallerPrefix);
    const UpdatePage::FileVersion program{MainModule::AppMajor, MainModule::AppMinor, MainModule::AppRevision};
    // An equal version is not offered, nor one whose name yields no version.
    if (!offered || *offered <= program)
        return false;
    installerTarget_ = UpdateDialogs::UpdateFolder() + QLatin1Char('/') + name;
    chkSoftwareVersion->setText(QStringLiteral("Download software version ") + UpdatePage::VersionText(*offered));
    chkSoftwareVersion->show();
    chkSoftwareVersion->setChecked(true);
    forms::the<frmUpdate>().chkSoftwareUpdate->setChecked(true);
    return true;
}

// ---- downloads ----

void frmWebUpgrade::FetchSelectedUpdates()
{
    cmdNext->setEnabled(false);
    // With neither box ticked, the dialog goes straight to the finished step.
    if (!chkFirmwareVersion->isChecked() && !chkSoftwareVersion->isChecked()) {
        ShowStep(kStepFinished, QStringLiteral("No updates have been selected. Click Cancel to continue."), false);
        return;
    }
    lblAction->setText(QStringLiteral("Downloading the selected updates. Please wait."));
    // Each box is disabled just before its file is fetched, so it cannot change during the
    // download.
    chkFirmwareVersion->setEnabled(false);
    downloadFailure_.clear();
    bool failed = false;
    if (chkFirmwareVersion->isChecked())
        failed = !FetchUpdate(firmwareTarget_, "FirmwareUpgrade", QStringLiteral("Getting Firmware upgrade"));
    if (!isLoaded())
        return;  // closed during the download
    chkSoftwareVersion->setEnabled(false);
    if (chkSoftwareVersion->isChecked()) {
        const bool fetched = FetchUpdate(installerTarget_, "SoftwareUpgrade", QStringLiteral("Getting Software upgrade"));
        // The digest is fetched only after the installer arrived, and its own failure does not
        // fail the step. RunInstaller later refuses an installer without a matching digest.
        if (fetched)
            FetchPublishedDigest(installerTarget_);
        failed = !fetched || failed;
    }
    if (!isLoaded())
        return;
    // A stop asked for by the user counts as a failure even when both files arrived.
    if (bfStopDownload || failed) {
        ShowDownloadError();
        return;
    }
    ShowStep(kStepHandOver, QStringLiteral("Click next to install the updates"), true);
    cmdNext->setEnabled(true);
}

void frmWebUpgrade::ShowDownloadError()
{
    // Only the first failure's reason is shown, on its own line.
    const QString reason = downloadFailure_.isEmpty() ? QString() : QLatin1Char('\n') + downloadFailure_;
    ShowStep(kStepFinished, QStringLiteral("An error occured during update download. Click Cancel to continue.") + reason,
             false);
}

bool frmWebUpgrade::FetchUpdate(const QString& target, const char* settingsSection, const QString& caption)
{
    if (target.isEmpty())
        return false;
    lblDownload->setText(caption);
    // iErrNo starts at 1, so an early return from DownLoadFile reads as failure.
    std::int16_t iErrNo = 1;
    // The url argument is only the file name; UpdateDialogs::FileAddress turns it into the
    // address.
    DownLoadFile(MainModule::GetFileNamePart(target), target, iErrNo);
    if (!isLoaded())
        return false;
    lblDownload->clear();
    if (iErrNo != 0)
        return false;
    // The stored name is what frmUpgrade and frmUpdate read as the file to install.
    MainModule::AppSettings().set(settingsSection, "FileName", target.toStdString());
    return true;
}

// The installer's SHA-256, published beside it, is kept beside the download;
// without one the installer is not run.
void frmWebUpgrade::FetchPublishedDigest(const QString& target)
{
    const QString digestFile = PublishedDigest::DigestFileOf(target);
    // The file limits are kept, but the size is capped at MaxDigestFileBytes.
    internet::Limits limits = fileLimits;
    limits.maxBytes = PublishedDigest::MaxDigestFileBytes;
    const QString name = MainModule::GetFileNamePart(target) + PublishedDigest::Extension;
    if (!internet_.download(UpdateDialogs::FileAddress(name), digestFile, limits).ok())
        QFile::remove(digestFile);  // one kept for an earlier installer does not belong to this one
}

void frmWebUpgrade::DownLoadFile(const QString& url, const QString& filename, std::int16_t& iErrNo)
{
    iErrNo = 1;
    // Once a stop has been asked for, later files are not fetched at all.
    if (bfStopDownload)
        return;
    bfDownloading = true;
    webProgressBar->setValue(webProgressBar->minimum());
    webProgressBar->show();
    QString refused;
    // Firmware goes through DownloadFirmware, which checks the file before writing it; any other
    // file is downloaded straight to its target.
    const internet::Result result = IsFirmwareFile(filename) ? DownloadFirmware(url, filename, refused)
                                                             : internet_.download(UpdateDialogs::FileAddress(url),
                                                                                  filename, fileLimits);
    bfDownloading = false;
    if (!isLoaded())
        return;
    // The message is shown for an incomplete transfer or a refused firmware file; other failures
    // only reach downloadFailure_.
    if (result.failure == internet::Failure::Incomplete || !refused.isEmpty())
        forms::the<frmTesmerMessage>().message(MainModule::gfrmMain, QStringLiteral("File:") + url +
                                                   QStringLiteral(" did not download correctly") + refused,
                                               16, QStringLiteral("Download Error"));
    if (!isLoaded())
        return;
    webProgressBar->setValue(100);
    webProgressBar->hide();
    // Success needs both a good transfer and no refusal. A refused firmware file leaves result ok,
    // so refused decides.
    iErrNo = result.ok() && refused.isEmpty() ? 0 : 1;
    if (iErrNo != 0 && downloadFailure_.isEmpty())
        downloadFailure_ = !result.ok() ? result.reason : url + refused;
}

bool frmWebUpgrade::IsFirmwareFile(const QString& filename) const
{
    // An empty target matches nothing, so with no firmware offer every download goes the plain
    // way.
    return !firmwareTarget_.isEmpty() && filename == firmwareTarget_;
}

// An upgrade file is read whole and checked (its records, its SHA-256, the
// instrument's product code and the version its name offered) before it
// replaces the file on disk.
internet::Result frmWebUpgrade::DownloadFirmware(const QString& url, const QString& filename, QString& refused)
{
    internet::Limits limits = fileLimits;
    // The cap here is flash::kMaxUpgradeFileBytes rather than LargestUpdateFile.
    limits.maxBytes = static_cast<qint64>(flash::kMaxUpgradeFileBytes);
    QByteArray bytes;
    internet::Result result = internet_.fetch(UpdateDialogs::FileAddress(url), bytes, limits);
    if (!result.ok())
        return result;
    flash::UpgradeImage image;
    std::string reason;
    // When no version can be read from the name, offered is empty and the file is refused.
    const auto offered = GetVersionFromFileName(url, DeviceModule::state().strUpdateProductCode);
    if (!flash::readUpgradeFile(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())), image,
                                reason))
        refused = QStringLiteral(": not a valid upgrade file (%1)").arg(QString::fromStdString(reason));
    else if (QString::fromStdString(image.header.productCode) != DeviceModule::state().strUpdateProductCode ||
             !offered || UpdatePage::FileVersion{image.header.major, image.header.minor, image.header.build} != *offered)
        refused = QStringLiteral(": it holds %1 %2, not the firmware offered")
                      .arg(QString::fromStdString(image.header.productCode),
                           QString::fromStdString(flash::versionText(image.header.major, image.header.minor,
                                                                     image.header.build)));
    // A refused file returns the ok fetch result and nothing is written; the caller tells by
    // refused.
    if (!refused.isEmpty())
        return result;
    if (!r41::writeWholeFile(filename, bytes)) {
        // errno is saved straight after the write fails, before other calls can change it.
        const int error = errno;
        result.failure = internet::Failure::File;
        result.reason = QStringLiteral("%1 cannot be written: %2")
                            .arg(MainModule::GetFileNamePart(filename), r41::writeFailureReason(filename, error));
    }
    return result;
}

void frmWebUpgrade::ShowProgress(qint64 received, qint64 announced)
{
    // Without an announced length there is no percentage, and the bar keeps its value.
    if (!isLoaded() || announced <= 0)
        return;
    // For example, 512 of 2048 bytes gives 25. The value is capped at the bar's maximum of 100
    // when more arrives than was announced.
    const int percent = static_cast<int>(std::lround(100.0 * static_cast<double>(received) / static_cast<double>(announced)));
    webProgressBar->setValue(std::min(percent, webProgressBar->maximum()));
}

// ---- hand-over and closing ----

void frmWebUpgrade::InstallUpdates()
{
    // The ticked downloads become frmUpdate's install choice. After this unload, frmUpdate's
    // cmdNext_Click reads Available as True and stays open.
    hide();
    frmUpdate& update = forms::the<frmUpdate>();
    update.optInstall->setChecked(true);
    update.chkSoftwareUpdate->setChecked(chkSoftwareVersion->isChecked());
    update.chkFirmwareUpdate->setChecked(chkFirmwareVersion->isChecked());
    unload();
}

void frmWebUpgrade::cmdOkCancel_Click()
{
    // Outside a download, Cancel just closes the dialog; during one, it asks first.
    if (!bfDownloading) {
        unload();
        return;
    }
    // Only the answer 6 stops the download: internet_ is told to stop, and bfStopDownload keeps
    // later files from starting.
    if (forms::the<frmTesmerMessage>().message(MainModule::gfrmMain, kStopQuestion, 4,
                                               QStringLiteral("Internet Updates")) == 6) {
        bfStopDownload = true;
        internet_.stop();
    }
}

void frmWebUpgrade::Form_QueryUnload(bool& cancel, forms::UnloadMode)
{
    // Closing is only questioned during a download.
    if (!bfDownloading)
        return;
    // Any answer other than 1 keeps the dialog open.
    if (forms::the<frmTesmerMessage>().message(MainModule::gfrmMain, kStopQuestion, 1,
                                               QStringLiteral("Internet Updates")) != 1) {
        cancel = true;
        return;
    }
    bfStopDownload = true;
    // A stopped download leaves nothing to install, so frmUpdate's install boxes are cleared.
    frmUpdate& update = forms::the<frmUpdate>();
    update.chkFirmwareUpdate->setChecked(false);
    update.chkSoftwareUpdate->setChecked(false);
}

// A page read or download still under way stops before the window goes.
void frmWebUpgrade::Form_Unload(bool&)
{
    // The timer is disabled so no check starts after unload.
    Timer->setEnabled(false);
    if (internet_.busy())
        internet_.stop();
}
