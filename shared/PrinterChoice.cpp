/*
 * Ties a drop-down list and the set-up dialog to the printer collection's current printer.
 * FillPrinterList stores each printer's collection index as its item's data, and
 * ChooseListedPrinter reads that index back to look the printer up, so the data holds only while
 * the collection keeps the order it had at filling. RunPrinterSetup copies the current printer
 * into the dialog and, on confirmation, copies the chosen settings into whichever printer is
 * current afterwards.
 */
#include "PrinterChoice.h"

#include "printing/PrinterSetupDialog.h"
#include "printing/Printers.h"

#include <QComboBox>
#include <QSignalBlocker>

using printing::Printer;
using printing::Printers;

namespace PrinterChoice {

namespace {

// The set-up dialog's flags: its printer set-up form, with a device context returned.
constexpr long kSetupFlags = 320;

void CopyIntoSetup(const Printer& printer, printing::PrinterSetupDialog& setup)
{
    setup.printerName = printer.deviceName();
    setup.driverName = printer.driverName();
    setup.port = printer.port();
    setup.copies = printer.copies();
    setup.orientation = printer.orientation();
    setup.colorMode = printer.colorMode();
    setup.duplex = printer.duplex();
    setup.paperBin = printer.paperBin();
    setup.paperSize = printer.paperSize();
    setup.printQuality = printer.printQuality();
    setup.flags = kSetupFlags;
}

// Only page and output settings come back; name, driver and port are not copied, because the
// chosen printer is found by name in RunPrinterSetup.
void TakeFromSetup(const printing::PrinterSetupDialog& setup, Printer& printer)
{
    printer.setCopies(setup.copies);
    printer.setOrientation(setup.orientation);
    printer.setColorMode(setup.colorMode);
    printer.setDuplex(setup.duplex);
    printer.setPaperBin(setup.paperBin);
    printer.setPaperSize(setup.paperSize);
    printer.setPrintQuality(setup.printQuality);
}

}  // namespace

void FillPrinterList(QComboBox& list)
{
    const std::shared_ptr<Printer> current = Printers::current();
    int chosen = -1;
    {
        // Filling selects the first item by itself; only the current
        // printer's item is a choice.
        const QSignalBlocker quiet(&list);
        list.clear();
        const auto printers = Printers::all();
        for (int i = 0; i < static_cast<int>(printers.size()); ++i) {
            list.addItem(printers[static_cast<std::size_t>(i)]->deviceName(), i);
            // The chosen < 0 test keeps the first item when two printers have the same device
            // name.
            if (current && printers[static_cast<std::size_t>(i)]->deviceName() == current->deviceName() && chosen < 0)
                chosen = i;
        }
        // Clearing the selection while signals are blocked makes the later setCurrentIndex a real
        // change, so it signals even when the current printer is item 0.
        list.setCurrentIndex(-1);
    }
    if (chosen >= 0)
        list.setCurrentIndex(chosen);
}

std::shared_ptr<Printer> ChooseListedPrinter(const QComboBox& list)
{
    if (list.currentIndex() < 0)
        return nullptr;
    std::shared_ptr<Printer> printer = Printers::item(list.currentData().toInt());
    // A null printer leaves the current printer as it was and is returned as it is.
    if (printer)
        Printers::setCurrent(printer);
    return printer;
}

bool RunPrinterSetup(QWidget* owner)
{
    std::shared_ptr<Printer> current = Printers::current();
    if (!current)
        return false;
    printing::PrinterSetupDialog setup;
    CopyIntoSetup(*current, setup);
    // Done before the dialog is shown, so it holds even when the user cancels.
    current->setTrackDefault(false);
    if (!setup.show(owner))
        return false;
    // Names are compared upper-cased, so a choice differing only in case keeps the current
    // printer; a name matching no listed printer also leaves it current.
    const QString chosen = setup.printerName.toUpper();
    if (chosen != current->deviceName().toUpper()) {
        for (const std::shared_ptr<Printer>& printer : Printers::all())
            if (printer->deviceName().toUpper() == chosen) {
                Printers::setCurrent(printer);
                break;
            }
    }
    // Read again after the possible switch, so the settings go to the printer chosen in the
    // dialog.
    if (std::shared_ptr<Printer> printer = Printers::current())
        TakeFromSetup(setup, *printer);
    return true;
}

}  // namespace PrinterChoice
