#pragma once

#include <memory>
#include <vector>

#include <QString>

// Where the installed printers come from: the system's print service, or a
// fixed list that writes PDF files (tests and machines without printers).
namespace printing {

struct PrinterDescription {
    QString deviceName;
    QString driverName;
    QString port;
    bool isDefault = false;
    bool supportsLandscape = true;
    bool supportsColour = true;
    QString pdfOutput;  // when set, the printer writes its pages to this PDF file
};

class PrinterSource {
public:
    virtual ~PrinterSource() = default;
    virtual std::vector<PrinterDescription> installedPrinters() const = 0;
};

// The printers of the system's print service (CUPS through Qt).
class SystemPrinterSource : public PrinterSource {
public:
    std::vector<PrinterDescription> installedPrinters() const override;
};

// A fixed printer list.
class FixedPrinterSource : public PrinterSource {
public:
    explicit FixedPrinterSource(std::vector<PrinterDescription> printers) : printers_(std::move(printers)) {}
    std::vector<PrinterDescription> installedPrinters() const override { return printers_; }

private:
    std::vector<PrinterDescription> printers_;
};

}  // namespace printing
