/*
 * The settings dialog lets the operator pick a printer from a list, run the system's printer setup
 * and set the folder reports are saved to. Form_Load fills the printer list and shows the folder
 * fmrMain::ExportFolder resolves at that moment. OK stores the field's text as the program's own
 * export setting and hides the dialog. Closing it from the control menu also only hides it, so it
 * is never unloaded that way.
 */
#include "frmSettings.h"

#include "fmrMain.h"

#include "PrinterChoice.h"
#include "frmDirSelect.h"

#include "forms/App.h"
#include "printing/Printers.h"
#include "forms/Events.h"
#include "forms/Placement.h"

#include <QDir>
#include <QGroupBox>


frmSettings::frmSettings() : Form(QStringLiteral("frmSettings"))
{
    setBorderStyle(forms::BorderStyle::FixedDialog);
    setControlBox(false);
    setShowInTaskbar(false);
    setCentreOnOwner(true);
    setDesignSize(6600, 3240);
}

void frmSettings::createControls(QWidget* window)
{
    window->setWindowTitle(QStringLiteral("Settings"));
    auto* printer = new QGroupBox(QStringLiteral("Printer"), window);
    forms::placeControl(printer, 120, 120, 6360, 1200);
    forms::placeControl(new QLabel(QStringLiteral("Name:"), printer), 120, 360, 840, 285);
    comboPrinterList = new QComboBox(printer);
    forms::placeControl(comboPrinterList.peek(), 1080, 300, 3600, 375);
    forms::placeControl(new QLabel(QStringLiteral("Status:"), printer), 120, 780, 840, 285);
    lblPrinterStatus = new QLabel(printer);
    // The port text is shown as written, never read as rich text.
    lblPrinterStatus.peek()->setTextFormat(Qt::PlainText);
    forms::placeControl(lblPrinterStatus.peek(), 1080, 780, 3600, 285);
    cmdPrintSetup = new QPushButton(QStringLiteral("Print Setup"), printer);
    forms::placeControl(cmdPrintSetup.peek(), 4860, 300, 1335, 375);

    forms::placeControl(new QLabel(QStringLiteral("Export Folder:"), window), 120, 1560, 1440, 285);
    txtExportFolder = new QLineEdit(window);
    forms::placeControl(txtExportFolder.peek(), 1680, 1500, 4200, 345);
    cmdBrowse = new QPushButton(QStringLiteral("..."), window);
    forms::placeControl(cmdBrowse.peek(), 6000, 1500, 480, 345);
    OKButton = new QPushButton(QStringLiteral("OK"), window);
    forms::placeControl(OKButton.peek(), 5040, 2280, 1440, 435);
    // Plain buttons of a plain window: none reacts to Enter or Esc.

    forms::onClick(comboPrinterList.peek(), [this] { comboPrinterList_Click(); });
    forms::onClick(cmdPrintSetup.peek(), [this] { cmdPrintSetup_Click(); });
    forms::onClick(cmdBrowse.peek(), [this] { cmdBrowse_Click(); });
    forms::onClick(OKButton.peek(), [this] { OKButton_Click(); });
}

void frmSettings::Form_Load()
{
    FillPrinterList();
    // This may be the main program's folder or the default one; pressing OK then stores it as the
    // program's own setting.
    txtExportFolder->setText(fmrMain::ExportFolder());
}

void frmSettings::Form_QueryUnload(bool& cancel, forms::UnloadMode mode)
{
    // Only a close from the control menu is turned into a hide; unloads of any other mode go
    // ahead.
    if (mode == forms::UnloadMode::ControlMenu) {
        hide();
        cancel = true;
    }
}

void frmSettings::FillPrinterList()
{
    PrinterChoice::FillPrinterList(*comboPrinterList);
}

void frmSettings::comboPrinterList_Click()
{
    // When no listed printer results, the status keeps its earlier text.
    if (const auto printer = PrinterChoice::ChooseListedPrinter(*comboPrinterList))
        lblPrinterStatus->setText(printer->port());
}

void frmSettings::cmdPrintSetup_Click()
{
    if (!PrinterChoice::RunPrinterSetup(window()))
        return;
    // The list is built anew, with the printers installed meanwhile.
    printing::Printers::refresh();
    // The list is refilled only after the printer collection has been refreshed, or the new
    // printers would be missing.
    FillPrinterList();
}

void frmSettings::cmdBrowse_Click()
{
    frmDirSelect& picker = forms::the<frmDirSelect>();
    picker.showModal(this);
    // The path is taken only when the picker ends with Status 1; otherwise the field is left
    // unchanged.
    if (picker.Status == 1)
        txtExportFolder->setText(QDir::toNativeSeparators(picker.Dir1->path()));
}

void frmSettings::OKButton_Click()
{
    // An empty field stores an empty path, and ExportFolder then falls back to the main program's
    // folder or the default one.
    fmrMain::AppSettings().set("Export", "Path", txtExportFolder->text().toStdString());
    hide();
}
