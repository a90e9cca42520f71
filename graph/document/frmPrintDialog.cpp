// The print dialog: printer choice, orientation, printer set-up and printing
// one chart over the printable area of a page.
#include "frmPrintDialog.h"

#include "MainModuleGlobals.h"
#include "PrinterChoice.h"

#include "common/SettingsStore.h"
#include "forms/App.h"
#include "forms/Events.h"
#include "forms/Screen.h"
#include "forms/Placement.h"
#include "frmTesmerMessage.h"
#include "printing/Printers.h"

#include <array>

namespace {

// Orientation and colour-mode codes as the printer object takes and returns them.
constexpr int kPortrait = 1, kLandscape = 2;
constexpr int kMonochrome = 1, kColour = 2;

// Paper size names by code 1 to 41.
constexpr std::array<const char*, 41> kPaperNames{
    "Letter, 8 1/2 x 11 in.",
    "Letter Small, 8 1/2 x 11 in.",
    "Tabloid, 11 x 17 in.",
    "Ledger, 17 x 11 in.",
    "Legal, 8 1/2 x 14 in.",
    "Statement, 5 1/2 x 8 1/2 in.",
    "Executive, 7 1/2 x 10 1/2 in.",
    "A3, 297 x 420 mm",
    "A4, 210 x 297 mm",
    "A4 Small, 210 x 297 mm",
    "A5, 148 x 210 mm",
    "B4, 250 x 354 mm",
    "B5, 182 x 257 mm",
    "Folio, 8 1/2 x 13 in.",
    "Quarto, 215 x 275 mm",
    "10 x 14 in.",
    "11 x 17 in.",
    "Note, 8 1/2 x 11 in.",
    "Envelope #9, 3 7/8 x 8 7/8 in.",
    "Envelope #10, 4 1/8 x 9 1/2 in.",
    "Envelope #11, 4 1/2 x 10 3/8 in.",
    "Envelope #12, 4 1/2 x 11 in.",
    "Envelope #14, 5 x 11 1/2 in.",
    "C size sheet",
    "D size sheet",
    "E size sheet",
    "Envelope DL, 110 x 220 mm",
    "Envelope C5, 162 x 229 mm",
    "Envelope C3, 324 x 458 mm",
    "Envelope C4, 229 x 324 mm",
    "Envelope C6, 114 x 162 mm",
    "Envelope C65, 114 x 229 mm",
    "Envelope B4, 250 x 353 mm",
    "Envelope B5, 176 x 250 mm",
    "Envelope B6, 176 x 125 mm",
    "Envelope, 110 x 230 mm",
    "Envelope Monarch, 3 7/8 x 7 1/2 in.",
    "Envelope, 3 5/8 x 6 1/2 in.",
    "U.S. Standard Fanfold, 14 7/8 x 11 in.",
    "German Standard Fanfold, 8 1/2 x 12 in.",
    "German Legal Fanfold, 8 1/2 x 13 in.",
};
// The one code outside the table that PaperSizeName still names.
constexpr std::int16_t kUserDefinedPaper = 256;

// Null when no printer is installed; every caller checks for that before using it.
std::shared_ptr<printing::Printer> currentPrinter()
{
    return printing::Printers::current();
}

}  // namespace

frmPrintDialog::frmPrintDialog() : forms::Form(QStringLiteral("frmPrintDialog"))
{
    setBorderStyle(forms::BorderStyle::FixedDialog);
    setMinButton(false);
    setMaxButton(false);
    setShowInTaskbar(false);
    setCentreOnOwner(true);
    setDesignSize(6000, 3510);
    KeyPreview = true;
}

// Only the pointer is kept; Form_Load and PrintGraph use it, so the chart must outlive those
// calls.
void frmPrintDialog::SetGraph(chart::SciGraph* sgGraph)
{
    gGraphToPrint = sgGraph;
}

QString frmPrintDialog::PaperSizeName(std::int16_t code)
{
    // For example, code 9 gives the ninth name, while 0, 42 or a negative code gives "Unknown".
    if (code >= 1 && code <= static_cast<int>(kPaperNames.size()))
        return QString::fromLatin1(kPaperNames[static_cast<size_t>(code - 1)]);
    if (code == kUserDefinedPaper)
        return QStringLiteral("User-defined");
    return QStringLiteral("Unknown");
}

// ---- controls ----

void frmPrintDialog::createControls(QWidget* window)
{
    // Form_Load replaces this caption with the graph's main title when a graph has been set.
    window->setWindowTitle(QStringLiteral("Dialog Caption"));
    auto* printer = new QGroupBox(QStringLiteral("Printer"), window);
    forms::placeControl(printer, 120, 60, 5775, 1095);
    auto* nameLabel = new QLabel(QStringLiteral("Name:"), printer);
    forms::placeControl(nameLabel, 120, 300, 735, 255);
    comboPrinterList = new QComboBox(printer);
    forms::placeControl(comboPrinterList.peek(), 960, 240, 4695, 315);
    auto* statusLabel = new QLabel(QStringLiteral("Status:"), printer);
    forms::placeControl(statusLabel, 120, 720, 735, 255);
    lblPrinterStatus = new QLabel(printer);
    forms::placeControl(lblPrinterStatus.peek(), 960, 720, 4695, 255);

    auto* paper = new QGroupBox(QStringLiteral("Paper"), window);
    forms::placeControl(paper, 120, 1200, 3255, 735);
    lblPaperSize = new QLabel(paper);
    forms::placeControl(lblPaperSize.peek(), 120, 300, 3015, 255);

    auto* orientation = new QGroupBox(QStringLiteral("Orientation"), window);
    forms::placeControl(orientation, 3480, 1200, 2415, 1095);
    OptPortrait = new QRadioButton(QStringLiteral("Portrait"), orientation);
    forms::placeControl(OptPortrait.peek(), 120, 300, 2055, 255);
    OptLandscape = new QRadioButton(QStringLiteral("Landscape"), orientation);
    forms::placeControl(OptLandscape.peek(), 120, 660, 2055, 255);
    OptPortrait->setChecked(true);

    auto* style = new QGroupBox(QStringLiteral("Print Style"), window);
    fraPrintStyle = style;
    forms::placeControl(style, 120, 1980, 3255, 735);
    OptPrintStyleColour = new QRadioButton(QStringLiteral("Colour"), style);
    forms::placeControl(OptPrintStyleColour.peek(), 120, 300, 1335, 255);
    OptPrintStyleMono = new QRadioButton(QStringLiteral("Monochrome"), style);
    forms::placeControl(OptPrintStyleMono.peek(), 1560, 300, 1575, 255);
    OptPrintStyleColour->setChecked(true);
    // The print style group starts hidden and disabled, yet ShowCurrentPrinter still checks its
    // options from the printer's colour mode.
    for (QWidget* hidden : std::initializer_list<QWidget*>{style, OptPrintStyleColour.peek(), OptPrintStyleMono.peek()}) {
        hidden->setVisible(false);
        hidden->setEnabled(false);
    }

    btnSetup = new QPushButton(QStringLiteral("&Setup..."), window);
    forms::placeControl(btnSetup.peek(), 120, 2880, 1215, 375);
    btnCancel = new QPushButton(QStringLiteral("&Cancel"), window);
    forms::placeControl(btnCancel.peek(), 3360, 2880, 1215, 375);
    BtnOK = new QPushButton(QStringLiteral("&OK"), window);
    forms::placeControl(BtnOK.peek(), 4680, 2880, 1215, 375);

    // bfFillingList_ blocks this handler while ShowPrinterSettings selects an entry in code, so
    // that selection does not choose the printer again.
    forms::onClick(comboPrinterList.peek(), [this] {
        if (!bfFillingList_)
            comboPrinterList_Click();
    });
    forms::onClick(OptPortrait.peek(), [this] { OptPortrait_Click(); });
    forms::onClick(OptLandscape.peek(), [this] { OptLandscape_Click(); });
    forms::onClick(OptPrintStyleColour.peek(), [this] { OptPrintStyleColour_Click(); });
    forms::onClick(OptPrintStyleMono.peek(), [this] { OptPrintStyleMono_Click(); });
    forms::onClick(static_cast<QAbstractButton*>(btnSetup.peek()), [this] { btnSetup_Click(); });
    forms::onClick(static_cast<QAbstractButton*>(btnCancel.peek()), [this] { btnCancel_Click(); });
    forms::onClick(static_cast<QAbstractButton*>(BtnOK.peek()), [this] { BtnOK_Click(); });
}

// ---- loading and closing ----

void frmPrintDialog::Form_Load()
{
    FillPrinterList();
    // OK and Setup stay disabled while no printer is installed.
    const bool printerInstalled = currentPrinter() != nullptr;
    BtnOK->setEnabled(printerInstalled);
    btnSetup->setEnabled(printerInstalled);
    if (!printerInstalled)
        lblPrinterStatus->setText(QStringLiteral("No printer is installed"));
    if (gGraphToPrint)
        setCaption(gGraphToPrint->MainTitle());
    // "Portrate" is the stored word for portrait, used by both this default and Form_Unload. Any
    // other stored value selects landscape.
    const std::string orientation = MainModule::RunningTitleSettings().get("Print", "Orientation", "Portrate");
    (orientation == "Portrate" ? OptPortrait : OptLandscape)->setChecked(true);
}

void frmPrintDialog::Form_Unload(bool&)
{
    // Stored on every unload, including Cancel, Escape and after printing.
    MainModule::RunningTitleSettings().set("Print", "Orientation",
                                           OptLandscape->isChecked() ? "Landscape" : "Portrate");
}

void frmPrintDialog::Form_KeyPress(int& KeyAscii)
{
    if (KeyAscii == 27) {
        KeyAscii = 0;
        unload();
    }
}

void frmPrintDialog::btnCancel_Click()
{
    hide();
    unload();
}

// ---- printers ----

void frmPrintDialog::FillPrinterList()
{
    PrinterChoice::FillPrinterList(*comboPrinterList);
}

void frmPrintDialog::comboPrinterList_Click()
{
    // The printer's details are refreshed only when the choice took effect.
    if (PrinterChoice::ChooseListedPrinter(*comboPrinterList))
        ShowCurrentPrinter();
}

void frmPrintDialog::ShowCurrentPrinter()
{
    const std::shared_ptr<printing::Printer> printer = currentPrinter();
    if (!printer)
        return;
    // The printer's port is shown as its status.
    lblPrinterStatus->setText(printer->port());
    // An orientation or colour code other than the two known ones leaves the options as they were.
    if (printer->orientation() == kPortrait)
        OptPortrait->setChecked(true);
    else if (printer->orientation() == kLandscape)
        OptLandscape->setChecked(true);
    if (printer->colorMode() == kMonochrome)
        OptPrintStyleMono->setChecked(true);
    else if (printer->colorMode() == kColour)
        OptPrintStyleColour->setChecked(true);
    // The paper code is narrowed to 16 bits and then named through PaperSizeName.
    lblPaperSize->setText(PaperSizeName(static_cast<std::int16_t>(printer->paperSize())));
}

// The list entry of the current printer (the last of that name), then its settings.
void frmPrintDialog::ShowPrinterSettings()
{
    const std::shared_ptr<printing::Printer> printer = currentPrinter();
    if (!printer)
        return;
    QComboBox* list = comboPrinterList.get();
    int entry = -1;
    // The last entry with the printer's device name is chosen; when none matches, entry stays -1.
    for (int i = 0; i < list->count(); ++i) {
        if (list->itemText(i) == printer->deviceName())
            entry = i;
    }
    bfFillingList_ = true;
    forms::setListIndex(list, entry);
    bfFillingList_ = false;
    ShowCurrentPrinter();
}

void frmPrintDialog::OptPortrait_Click()
{
    if (const std::shared_ptr<printing::Printer> printer = currentPrinter())
        printer->setOrientation(kPortrait);
}

void frmPrintDialog::OptLandscape_Click()
{
    const std::shared_ptr<printing::Printer> printer = currentPrinter();
    // setOrientation reports whether the printer accepted landscape; a refusal falls through to
    // the portrait fallback below.
    if (!printer || printer->setOrientation(kLandscape))
        return;
    // The printer cannot print landscape: portrait it is.
    printer->setOrientation(kPortrait);
    OptPortrait->setChecked(true);
}

void frmPrintDialog::OptPrintStyleColour_Click()
{
    if (const std::shared_ptr<printing::Printer> printer = currentPrinter())
        printer->setColorMode(kColour);
}

void frmPrintDialog::OptPrintStyleMono_Click()
{
    if (const std::shared_ptr<printing::Printer> printer = currentPrinter())
        printer->setColorMode(kMonochrome);
}

void frmPrintDialog::btnSetup_Click()
{
    // The displayed settings are refreshed only when the set-up dialog reports a change.
    if (PrinterChoice::RunPrinterSetup(window()))
        ShowPrinterSettings();
}

// ---- printing ----

void frmPrintDialog::BtnOK_Click()
{
    // OK is disabled and the hourglass shown while printing; the dialog is unloaded afterwards
    // either way.
    BtnOK->setEnabled(false);
    forms::Screen::setMousePointer(forms::Screen::PointerHourglass);
    // The printer is fetched before printing so the error message can name it.
    const std::shared_ptr<printing::Printer> printer = currentPrinter();
    const bool printed = PrintGraph();
    // SGresetimage is called whether or not printing succeeded.
    if (gGraphToPrint)
        gGraphToPrint->SGresetimage(0, 0);
    forms::Screen::setMousePointer(forms::Screen::PointerDefault);
    if (!printed) {
        const QString name = printer ? printer->deviceName() : QStringLiteral("no printer");
        forms::the<frmTesmerMessage>().message(MainModule::gfrmMain,
                                               QStringLiteral("The graph could not be printed on ") + name, 16,
                                               QStringLiteral("Print Error"));
    }
    hide();
    unload();
}

bool frmPrintDialog::PrintGraph()
{
    const std::shared_ptr<printing::Printer> printer = currentPrinter();
    if (!printer || !gGraphToPrint)
        return false;
    // A blank line is printed first; if that fails, the chart is never prepared or played.
    bool ok = printer->printLine(QStringLiteral(" "));
    const QSize area = printer->printableSize();
    if (ok) {
        // The chart image is prepared at the printable size and played into a rectangle of that
        // same size at the page origin.
        gGraphToPrint->SGprepareimage(area.width(), area.height(), 0, 0);
        ok = printer->playPicture(gGraphToPrint->SGgetmeta(), QRect(QPoint(0, 0), area));
    }
    if (!ok) {
        // A job started before the failure is abandoned, not sent half done.
        printer->killDoc();
        return false;
    }
    // The result of ending the document is the print outcome.
    return printer->endDoc();
}
