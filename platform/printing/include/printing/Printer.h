#pragma once

#include <memory>

#include <QFont>
#include <QPainter>
#include <QPicture>
#include <QPrinter>
#include <QSize>
#include <QString>

#include "printing/PrinterSource.h"

// One printer with its job settings, as the programs use it: device name,
// driver and port; copies, orientation (1 portrait, 2 landscape), colour mode
// (1 monochrome, 2 colour), duplex (1 simplex, 2 long edge, 3 short edge),
// paper bin, paper size (the codes of PaperSizes.h), print quality (dots per
// inch, or -1 draft to -4 high) and whether it follows the system default.
//
// Printing starts the document with the first line or picture; endDoc() sends
// it. Coordinates are printer pixels of the printable area.
namespace printing {

class Printer {
public:
    explicit Printer(PrinterDescription description);
    ~Printer();

    const QString& deviceName() const { return description_.deviceName; }
    const QString& driverName() const { return description_.driverName; }
    const QString& port() const { return description_.port; }
    const PrinterDescription& description() const { return description_; }

    int copies() const { return copies_; }
    bool setCopies(int copies);  // 1 to 999
    int orientation() const { return orientation_; }
    // False (and unchanged) when the value is not 1 or 2 or the printer cannot print it.
    bool setOrientation(int orientation);
    int colorMode() const { return colorMode_; }
    bool setColorMode(int mode);
    int duplex() const { return duplex_; }
    bool setDuplex(int duplex);
    int paperBin() const { return paperBin_; }
    void setPaperBin(int bin) { paperBin_ = bin; }
    int paperSize() const { return paperSize_; }
    void setPaperSize(int code) { paperSize_ = code; }
    int printQuality() const { return printQuality_; }
    void setPrintQuality(int quality) { printQuality_ = quality; }
    bool trackDefault() const { return trackDefault_; }
    void setTrackDefault(bool on) { trackDefault_ = on; }

    void setFontName(const QString& name) { font_.setFamily(name); }
    void setFontBold(bool bold) { font_.setBold(bold); }
    void setFontSize(double points) { font_.setPointSizeF(points); }
    const QFont& font() const { return font_; }

    // Printable area in printer pixels with the current settings.
    QSize printableSize() const;
    int resolution() const;

    // Prints one line of text below the previous one (a new page when full).
    bool printLine(const QString& text);
    // Draws a picture stretched over `target` (printer pixels); the picture's
    // bounding rectangle is what gets stretched.
    bool playPicture(const QPicture& picture, const QRect& target);
    // Ends and sends the document; false when it could not be written.
    bool endDoc();
    // Abandons the document without sending it.
    void killDoc();
    bool printing() const { return painter_.isActive(); }

private:
    bool ensureJob();
    void configure(QPrinter& printer) const;

    PrinterDescription description_;
    int copies_ = 1;
    int orientation_ = 1;
    int colorMode_ = 2;
    int duplex_ = 1;
    int paperBin_ = 15;  // automatic
    int paperSize_;
    int printQuality_ = 300;
    bool trackDefault_ = true;
    QFont font_;

    std::unique_ptr<QPrinter> job_;
    QPainter painter_;
    double currentY_ = 0.0;
    bool jobFailed_ = false;
};

}  // namespace printing
