/*
 * Turns each printer Qt reports into a description and marks the one named as the system default;
 * landscape support keeps its default of true.
 */
#include "printing/PrinterSource.h"

#include <QPrinterInfo>

namespace printing {

std::vector<PrinterDescription> SystemPrinterSource::installedPrinters() const
{
    std::vector<PrinterDescription> out;
    const QString defaultName = QPrinterInfo::defaultPrinterName();
    for (const QPrinterInfo& info : QPrinterInfo::availablePrinters()) {
        PrinterDescription d;
        d.deviceName = info.printerName();
        d.driverName = info.makeAndModel();
        // Without a location, the printer's name serves as its port.
        d.port = info.location().isEmpty() ? info.printerName() : info.location();
        d.isDefault = info.printerName() == defaultName;
        d.supportsColour = info.supportedColorModes().contains(QPrinter::Color);
        out.push_back(d);
    }
    return out;
}

}  // namespace printing
