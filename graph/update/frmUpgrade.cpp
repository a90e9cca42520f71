/*
 * Drives the four-page firmware wizard. Pages are panels built once in createControls and swapped
 * by ShowPage, which also records the page in giCurrentPage for the record reader. The Next and
 * Cancel arrays are indexed by page, the Back array by page minus one, and cmdNext_Click moves the
 * flow from page to page. The flash control is made lazily by UpGrade and reports progress through
 * the two callbacks attached in SetFlashControl. Form_Load registers the wizard with DeviceModule;
 * unloading or destruction removes it only if it is still the registered one.
 */
#include "frmUpgrade.h"

#include "UpdateDialogs.h"

#include "DialogRegistry.h"
#include "MainModuleGlobals.h"
#include "frmMain.h"
#include "instrument/DeviceModule.h"

#include "MainModule.h"
#include "flash/UpGrade.h"
#include "forms/Events.h"
#include "forms/Placement.h"
#include "frmTesmerMessage.h"

#include <QFileInfo>

namespace {

// Pages 0 to 3, matching PageFile to PageDone; ShowPage walks all of them.
constexpr int kPages = 4;
// The left edge, in design units, at which showPage places the page being shown.
constexpr int kShownLeft = 2280;
// The single link name handed both to SetConfiguration and to Program, so both refer to the same
// link.
const QString kLinkName = QStringLiteral("Quillon");
const QString kUpgradeErrorTitle =
    QStringLiteral("**Error During Upgrade: Please take note of this string and report to technical support");

DeviceLink& WizardLink()
{
    return MainModule::gfrmMain->Device();
}

// For example, 2, 5 and 117 give "V2.5 Build 117".
QString FileVersionText(std::int32_t major, std::int32_t minor, std::int32_t build)
{
    return QStringLiteral("V%1.%2 Build %3").arg(major).arg(minor).arg(build);
}

}  // namespace

frmUpgrade::frmUpgrade() : forms::Form(QStringLiteral("frmUpgrade"))
{
    setBorderStyle(forms::BorderStyle::FixedDialog);
    setMinButton(false);
    setMaxButton(false);
    setShowInTaskbar(false);
    setCentreOnOwner(true);
    setDesignSize(6030, 4695);
    DialogRegistry::Register(name(), this);
}

frmUpgrade::~frmUpgrade()
{
    // The registration is cleared only when it still points here, so another registered wizard is
    // not erased.
    if (DeviceModule::UpgradeWizard() == this)
        DeviceModule::SetUpgradeWizard(nullptr);
}

flash::FlashControl& frmUpgrade::UpGrade()
{
    // Made on first use. A control put in earlier by SetFlashControl is kept.
    if (!upgrade_)
        SetFlashControl(std::make_unique<flash::UpGrade>());
    return *upgrade_;
}

void frmUpgrade::SetFlashControl(std::unique_ptr<flash::FlashControl> control)
{
    // control must not be null, as it is dereferenced at once. The callbacks capture this and are
    // attached to every control put in, including a test one. The previous control is destroyed on
    // replacement.
    upgrade_ = std::move(control);
    upgrade_->ProgressRange = [this](std::int16_t count) { UpGrade_ProgressRange(count); };
    upgrade_->ProgressValue = [this](std::int16_t value) { UpGrade_ProgressValue(value); };
}

// ---- controls ----

QWidget* frmUpgrade::CreatePage(QWidget* window, int page, const QString& text)
{
    // Each page is a full-height panel created hidden. picWizard holds it at the page index so
    // ShowPage can find it.
    auto* panel = new QWidget(window);
    forms::placeControl(panel, kShownLeft, 0, 3735, 4695);
    forms::hidePage(panel);
    auto* heading = new QLabel(text, panel);
    heading->setWordWrap(true);
    forms::placeControl(heading, 120, 120, 3495, 900);
    picWizard.setElement(page, panel);
    return panel;
}

// "Version:" and "Notes:" with the labels of one page.
void frmUpgrade::CreateFileInfo(QWidget* page, int index, int top)
{
    auto* version = new QLabel(QStringLiteral("Version:"), page);
    forms::placeControl(version, 120, top, 900, 255);
    // The version label is stored as element index of lblVersion, which ShowFileInfo fills for
    // that page.
    lblVersion.setElement(index, new QLabel(page));
    forms::placeControl(lblVersion[index], 1080, top, 2535, 255);
    auto* notes = new QLabel(QStringLiteral("Notes:"), page);
    forms::placeControl(notes, 120, top + 360, 900, 255);
    auto* information = new QLabel(page);
    information->setWordWrap(true);
    information->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    lblInformation.setElement(index, information);
    // The notes label runs down to 3720, above the buttons at 4200. For a top of 1680 its height
    // is 3720 - 1680 - 360 = 1680; for page 2's top of 2280 it is 1080.
    forms::placeControl(information, 1080, top + 360, 2535, 3720 - top - 360);
}

// Back (pages 1 and 2), Next (pages 0 to 2) and Cancel (pages 0 to 2).
void frmUpgrade::CreateButtons(QWidget* page, int pageNumber)
{
    // The first page has no Back button, so the Back array starts at index 0 for page 1. Page 2's
    // Back is cmdBack[1], which cmdNext_Click disables during programming.
    if (pageNumber > PageFile) {
        cmdBack.setElement(pageNumber - 1, new QPushButton(QStringLiteral("<< &Back"), page));
        forms::placeControl(cmdBack[pageNumber - 1], 120, 4200, 1095, 375);
    }
    cmdNext.setElement(pageNumber, new QPushButton(QStringLiteral("&Next >>"), page));
    forms::placeControl(cmdNext[pageNumber], 1320, 4200, 1095, 375);
    // Every Next starts disabled and is enabled only when its page's step succeeds: a valid file,
    // a found instrument or an opened link.
    cmdNext[pageNumber]->setEnabled(false);
    cmdCancel.setElement(pageNumber, new QPushButton(QStringLiteral("&Cancel"), page));
    forms::placeControl(cmdCancel[pageNumber], 2520, 4200, 1095, 375);
}

void frmUpgrade::createControls(QWidget* window)
{
    window->setWindowTitle(QStringLiteral("Firmware Upgrade"));
    imgUpgrade = new QLabel(window);
    imgUpgrade.peek()->setScaledContents(true);
    // These hooks are set before any page is built, so the buttons CreateButtons puts into these
    // arrays are wired with their own index.
    cmdNext.setOnCreate([this](QPushButton* button, int index) {
        forms::onClick(static_cast<QAbstractButton*>(button), [this, index] { cmdNext_Click(index); });
    });
    cmdBack.setOnCreate([this](QPushButton* button, int index) {
        forms::onClick(static_cast<QAbstractButton*>(button), [this, index] { cmdBack_Click(index); });
    });
    cmdCancel.setOnCreate([this](QPushButton* button, int index) {
        forms::onClick(static_cast<QAbstractButton*>(button), [this, index] { cmdCancel_Click(index); });
    });

    QWidget* file = CreatePage(window, PageFile,
                               QStringLiteral("Select the version of firmware you wish to install on your Morvane "
                                              "Instruments R-41 hardware and click Next to continue."));
    txtFirmware = new QLineEdit(file);
    forms::placeControl(txtFirmware.peek(), 120, 1200, 3015, 315);
    cmdBrowse = new QPushButton(QStringLiteral("..."), file);
    cmdBrowse.peek()->setToolTip(QStringLiteral("Browse to file"));
    forms::placeControl(cmdBrowse.peek(), 3180, 1200, 435, 315);
    forms::onClick(static_cast<QAbstractButton*>(cmdBrowse.peek()), [this] { cmdBrowse_Click(); });
    CreateFileInfo(file, 0, 1680);
    CreateButtons(file, PageFile);

    QWidget* instrument = CreatePage(window, PageInstrument,
                                     QStringLiteral("Select the serial number of the instrument that you wish to "
                                                    "upgrade and click Next to continue."));
    lstDevice = new QComboBox(instrument);
    // The placeholder shows while the list is empty, before FillInstrumentList adds serial
    // numbers.
    lstDevice.peek()->setPlaceholderText(QStringLiteral("None"));
    forms::placeControl(lstDevice.peek(), 120, 1200, 3495, 315);
    CreateFileInfo(instrument, 1, 1680);
    CreateButtons(instrument, PageInstrument);

    QWidget* program = CreatePage(window, PageProgram,
                                  QStringLiteral("WARNING: Do not unplug the instrument during FLASH programming. "
                                                 "Click Next to continue."));
    ProgressBar = new QProgressBar(program);
    ProgressBar.peek()->setTextVisible(false);
    // Hidden until UpGrade_ProgressRange receives a non-zero count.
    ProgressBar.peek()->hide();
    forms::placeControl(ProgressBar.peek(), 120, 1080, 3495, 255);
    auto* current = new QLabel(QStringLiteral("Version:"), program);
    forms::placeControl(current, 120, 1440, 900, 255);
    // Only element 1 of lblCurrentVersion is made; ShowCurrentVersion and cmdBack_Click use that
    // element.
    lblCurrentVersion.setElement(1, new QLabel(program));
    forms::placeControl(lblCurrentVersion[1], 1080, 1440, 2535, 255);
    auto* upgradedTo = new QLabel(QStringLiteral("To be upgraded to:"), program);
    forms::placeControl(upgradedTo, 120, 1860, 3495, 255);
    // Page 2 repeats the file's version and notes (index 2) below the instrument's current
    // version. ReadUpgradeFileInfo and ProgramInstrument fill them.
    CreateFileInfo(program, 2, 2280);
    CreateButtons(program, PageProgram);

    QWidget* done = CreatePage(window, PageDone,
                               QStringLiteral("The firmware of the instrument has been upgraded successfully and the "
                                              "system has been restarted. Click Finish to return to Tarnveil."));
    cmdFinish = new QPushButton(QStringLiteral("&Finish"), done);
    forms::placeControl(cmdFinish.peek(), 1320, 4200, 1095, 375);
    forms::onClick(static_cast<QAbstractButton*>(cmdFinish.peek()), [this] { cmdFinish_Click(); });
}

// ---- lifecycle ----

void frmUpgrade::Form_Load()
{
    UpdateDialogs::PlacePicture(imgUpgrade.get(), *this);
    ShowPage(PageFile);
    // The last firmware file stored under FirmwareUpgrade/FileName, or the update folder when none
    // was stored; ReadUpgradeFileInfo then reads whatever the box names.
    txtFirmware->setText(QString::fromStdString(MainModule::AppSettings().get(
        "FirmwareUpgrade", "FileName", UpdateDialogs::UpdateFolder().toStdString())));
    ReadUpgradeFileInfo();
    // Registering last means DeviceModule sees the wizard only after page 0 is shown and
    // giCurrentPage is 0.
    DeviceModule::SetUpgradeWizard(this);
}

// The wizard cannot close while the flash control works, whatever asks.
void frmUpgrade::Form_QueryUnload(bool& cancel, forms::UnloadMode)
{
    // upgrade_ is tested directly, so a close before any use does not create the flash control.
    if (upgrade_ && upgrade_->Busy())
        cancel = true;
}

void frmUpgrade::Form_Unload(bool&)
{
    // Reset so that CurrentPage reads 0 after closing and a later load starts from page 0.
    giCurrentPage = 0;
    if (DeviceModule::UpgradeWizard() == this)
        DeviceModule::SetUpgradeWizard(nullptr);
}

void frmUpgrade::ShowPage(int page)
{
    // Besides visibility, only the shown page is enabled, so the buttons and fields on hidden
    // pages take no input.
    for (int i = 0; i < kPages; ++i) {
        QWidget* panel = picWizard[i];
        if (i == page)
            forms::showPage(panel, kShownLeft);
        else
            forms::hidePage(panel);
        panel->setEnabled(i == page);
    }
    // This is the value CurrentPage returns to the record reader.
    giCurrentPage = static_cast<std::int16_t>(page);
}

void frmUpgrade::ShowFileInfo(int index, const QString& version, const QString& notes)
{
    lblVersion[index]->setText(version);
    lblInformation[index]->setText(notes);
}

void frmUpgrade::ShowCurrentVersion(const QString& strVersion)
{
    // The record reader may call this after the wizard has closed; nothing is written then.
    if (isLoaded())
        lblCurrentVersion[1]->setText(strVersion);
}

// ---- the file ----

void frmUpgrade::ReadUpgradeFileInfo()
{
    // A busy control is not disturbed, and the labels keep their old text.
    if (UpGrade().Busy())
        return;
    if (txtFirmware->text().isEmpty())
        txtFirmware->setText(QStringLiteral("Upgrade.rfw"));
    if (!UpGrade().OpenFile(txtFirmware->text())) {
        ShowFileInfo(0, QString(), QStringLiteral("File not found") + OpenFailure());
        cmdNext[0]->setEnabled(false);
        return;
    }
    std::int32_t major = 0, minor = 0, build = 0;
    QString notes;
    if (UpGrade().GetFileInfo(major, minor, build, notes)) {
        const QString version = FileVersionText(major, minor, build);
        // The same version and notes go to all three pages, so pages 1 and 2 show the file chosen
        // on page 0.
        for (int i = 0; i < 3; ++i)
            ShowFileInfo(i, version, notes);
        cmdNext[0]->setEnabled(true);
    } else {
        ShowFileInfo(0, QString(), QStringLiteral("Not valid upgrade file"));
        cmdNext[0]->setEnabled(false);
    }
    // The file is closed again after reading; ProgramInstrument reopens it by the name in the box.
    UpGrade().CloseFile();
}

void frmUpgrade::cmdBrowse_Click()
{
    QString start = QString::fromStdString(MainModule::AppSettings().get(
        "FirmwareUpgrade", "FileName", UpdateDialogs::UpdateFolder().toStdString()));
    // A stored name that holds a dot is taken as a file path and cut to its folder. A name without
    // a dot is used as the folder.
    if (start.contains(QLatin1Char('.')))
        start = MainModule::GetPathPart(start);
    forms::CommonDialog& dialog = MainModule::gfrmMain->dlgCommonDialog;
    dialog.CancelError = true;
    dialog.Filter = QStringLiteral("R41 upgrade files(*.rfw)|*.rfw");
    dialog.InitDir = start;
    // FileName is emptied, so the dialog opens in the folder with no file preselected.
    dialog.FileName = QString();
    dialog.DialogTitle = QStringLiteral("Open Upgrade File");
    dialog.Flags = 0x280000;
    if (!dialog.ShowOpen())
        return;  // cancelled: nothing changes
    txtFirmware->setText(dialog.FileName);
    // Stored before the file is read, so even a file found invalid is remembered for the next
    // load.
    MainModule::AppSettings().set("FirmwareUpgrade", "FileName", dialog.FileName.toStdString());
    ReadUpgradeFileInfo();
}

// ---- the instrument ----

// Every instance the link knows is asked, so an instrument need not sit at
// the lowest ones.
void frmUpgrade::FillInstrumentList()
{
    lstDevice->clear();
    // Next stays disabled until at least one serial number is added.
    cmdNext[1]->setEnabled(false);
    // DoEvents is handed to the scan so events run during it. The wizard can be closed meanwhile,
    // so isLoaded is checked for each serial number before the list is touched.
    for (const std::string& serial : ScanSerialNumbers(WizardLink(), [] { forms::DoEvents(); })) {
        if (!isLoaded())
            return;
        lstDevice->addItem(QString::fromLatin1(serial.data(), static_cast<qsizetype>(serial.size())));
        cmdNext[1]->setEnabled(true);
    }
    if (lstDevice->count() > 0)
        lstDevice->setCurrentIndex(0);
}

void frmUpgrade::cmdNext_Click(int Index)
{
    switch (Index) {
    case PageFile:
        // The program's own link is closed and DeviceModule waits before the scan. Because the
        // wait may let the wizard close, isLoaded is checked before going on.
        WizardLink().Close();
        DeviceModule::WaitForInstrument(6, 2);
        if (!isLoaded())
            return;
        FillInstrumentList();
        if (isLoaded())
            ShowPage(PageInstrument);
        break;
    case PageInstrument:
        WizardLink().Close();
        // The page shows before the link opens, so that the instrument's
        // version record, which follows the opening, comes to this page.
        ShowPage(PageProgram);
        DeviceModule::WaitForInstrument(11, 10);
        if (!isLoaded())
            return;
        // The serial number is kept for ProgramInstrument, which passes it to the flash control
        // before programming.
        chosenSerial_ = lstDevice->currentText();
        // The link is configured for that one serial number, encoded as Latin-1 as in the list.
        WizardLink().SetConfiguration(kLinkName.toStdString(), 1, 0, 0, chosenSerial_.toLatin1().toStdString());
        WizardLink().Open();
        // If the link did not open, Next on page 2 stays disabled, and the user can only go back
        // or cancel.
        if (!isLoaded() || !WizardLink().IsOpen())
            return;
        DeviceModule::WaitForInstrument(11, 10);
        if (isLoaded())
            cmdNext[2]->setEnabled(true);
        break;
    case PageProgram: {
        // All three buttons on page 2 are disabled so no second click can act while programming
        // runs. Form_QueryUnload also refuses closing while the control is busy.
        cmdBack[1]->setEnabled(false);
        cmdNext[2]->setEnabled(false);
        cmdCancel[2]->setEnabled(false);
        // The instance is read while the link is open. The link is then closed so the flash
        // control can reach the instrument, and it is not reopened afterwards.
        const std::int16_t instance = WizardLink().GetInstance();
        WizardLink().Close();
        DeviceModule::WaitForInstrument(11, 10);
        const bool programmed = ProgramInstrument(instance);
        if (!isLoaded())
            return;
        if (programmed)
            ShowPage(PageDone);
        else
            unload();
        break;
    }
    default:
        break;
    }
}

void frmUpgrade::cmdBack_Click(int)
{
    // Leaving page 2 disables its Next and clears the shown version. Coming back then needs Next
    // on page 1 again, which reopens the link.
    if (giCurrentPage == PageProgram) {
        cmdNext[2]->setEnabled(false);
        lblCurrentVersion[1]->clear();
    }
    if (giCurrentPage > PageFile)
        ShowPage(giCurrentPage - 1);
}

void frmUpgrade::cmdCancel_Click(int)
{
    unload();
}

void frmUpgrade::cmdFinish_Click()
{
    unload();
}

// ---- programming ----

// Programs the file named in the box into the instrument at the instance;
// every failure is shown with its reason.
bool frmUpgrade::ProgramInstrument(std::int16_t instance)
{
    flash::FlashControl& control = UpGrade();
    // A busy control is refused without a message.
    if (control.Busy())
        return false;
    if (!control.OpenFile(txtFirmware->text())) {
        ShowFailure(QStringLiteral("File not found: ") + txtFirmware->text() + OpenFailure());
        return false;
    }
    std::int32_t major = 0, minor = 0, build = 0;
    QString notes;
    // An invalid file header is shown on page 2, but programming is still attempted.
    if (control.GetFileInfo(major, minor, build, notes))
        ShowFileInfo(2, FileVersionText(major, minor, build), notes);
    else
        ShowFileInfo(2, QString(), QStringLiteral("Not valid upgrade file"));
    control.ExpectSerialNumber(chosenSerial_);
    const std::int16_t code = control.Program(kLinkName, instance);
    // A non-zero code is a failure. Its text comes from the control, or a generic text with the
    // code when the control gives none.
    if (code != 0) {
        QString text;
        if (!control.GetErrorText(code, text))
            text = QStringLiteral("The instrument could not be programmed (error %1).").arg(code);
        ShowFailure(text);
    }
    // The file is closed both on success and after a failed Program, but not when it could not be
    // opened.
    control.CloseFile();
    return code == 0;
}

void frmUpgrade::ShowFailure(const QString& text)
{
    forms::the<frmTesmerMessage>().message(this, text, 48, kUpgradeErrorTitle);
}

QString frmUpgrade::OpenFailure()
{
    QString text;
    // The text for NoFile is asked for whatever the open failure was, and it goes on a new line
    // after the caller's message.
    return UpGrade().GetErrorText(flash::UpGrade::NoFile, text) ? QLatin1Char('\n') + text : QString();
}

void frmUpgrade::UpGrade_ProgressRange(std::int16_t count)
{
    if (!isLoaded())
        return;
    // A count of 0 hides the bar; any other count resets it to 0 of count and shows it.
    if (count != 0) {
        ProgressBar->setMaximum(count);
        ProgressBar->setValue(0);
        ProgressBar->show();
    } else {
        ProgressBar->hide();
    }
}

void frmUpgrade::UpGrade_ProgressValue(std::int16_t value)
{
    if (!isLoaded())
        return;
    ProgressBar->setValue(value);
    // DoEvents lets the bar repaint between progress steps while programming runs.
    forms::DoEvents();
}
