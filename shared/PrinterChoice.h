#pragma once

#include "printing/Printer.h"

#include <memory>

class QComboBox;
class QWidget;

// The printer choice of the programs' print dialogs: a drop-down list of the
// installed printers and the printer set-up that chooses a printer with its
// settings. Both act on the program's current printer (printing::Printers).
namespace PrinterChoice {

// Clears the list, adds every installed printer's device name in the order of
// the printer collection with its collection index as the item's data, and
// selects the current printer's item, which raises the list's click handler
// for it. Nothing is selected (and no handler runs) when no item matches.
void FillPrinterList(QComboBox& list);

// Makes the printer of the chosen item current and returns it; null (and
// nothing changes) when no item is chosen or its printer is gone.
std::shared_ptr<printing::Printer> ChooseListedPrinter(const QComboBox& list);

// The printer set-up, owned by owner: the current printer's settings go into
// the set-up dialog, which stops following the system's default printer;
// when the user confirms, the printer chosen there becomes current and takes
// the chosen copies, orientation, colour mode, duplex, paper bin, paper size
// and print quality (a setting the printer refuses stays as it was). False
// when the set-up was cancelled or no printer is installed: nothing changes.
bool RunPrinterSetup(QWidget* owner);

}  // namespace PrinterChoice
