#pragma once

#include <memory>
#include <vector>

#include "printing/Printer.h"
#include "printing/PrinterSource.h"

// The printer collection and the program's one current printer.
//
// The collection is read from the printer source when first used; a program
// (or a test) may install another source first, e.g. a FixedPrinterSource of
// PDF-writing printers. The current printer starts as the source's default
// printer (else the first one) and stays whatever the program makes it until
// the program ends.
namespace printing {

class Printers {
public:
    // Replaces the source and reads the collection again; the current printer
    // becomes the new default.
    static void setSource(std::unique_ptr<PrinterSource> source);
    // Reads the installed printers again from the source: a printer still
    // installed keeps its object and settings, new printers are added and
    // removed ones dropped, in the source's order. The current printer stays
    // current while it is installed; otherwise the default becomes current.
    static void refresh();

    static int count();
    // Printer i (0-based); nullptr when out of range.
    static std::shared_ptr<Printer> item(int index);
    static std::vector<std::shared_ptr<Printer>> all();

    // nullptr when no printer is installed.
    static std::shared_ptr<Printer> current();
    static void setCurrent(std::shared_ptr<Printer> printer);
};

}  // namespace printing
