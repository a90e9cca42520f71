/*
 * Keeps one printer's job settings and turns them into a Qt printer job when the first line or
 * picture is printed. ensureJob opens the job and a painter on it, printLine and playPicture draw
 * through that painter, and endDoc or killDoc closes it. currentY_ is the top of the next text
 * line on the page, and jobFailed_ carries a failed start over to endDoc.
 */
#include "printing/Printer.h"

#include <QFontMetricsF>
#include <QLocale>
#include <QPageLayout>

#include "printing/PaperSizes.h"

namespace printing {
namespace {

// Used when the quality is a draft-to-high code (zero or below) rather than dots per inch; -4, for
// example, prints at 300.
constexpr int kDefaultResolution = 300;

// Letter in the United States and Canada and A4 elsewhere, from the default locale's territory.
int defaultPaperSize()
{
    const QLocale::Country c = QLocale().territory();
    return (c == QLocale::UnitedStates || c == QLocale::Canada) ? kPaperLetter : kPaperA4;
}

}  // namespace

// A printer without colour starts in monochrome (1), so colorMode never reports a mode that
// setColorMode would refuse.
Printer::Printer(PrinterDescription description)
    : description_(std::move(description)), paperSize_(defaultPaperSize()), font_(QStringLiteral("Sans Serif"), 10)
{
    if (!description_.supportsColour)
        colorMode_ = 1;
}

Printer::~Printer()
{
    killDoc();
}

bool Printer::setCopies(int copies)
{
    if (copies < 1 || copies > 999)
        return false;
    copies_ = copies;
    return true;
}

bool Printer::setOrientation(int orientation)
{
    if (orientation != 1 && orientation != 2)
        return false;
    if (orientation == 2 && !description_.supportsLandscape)
        return false;
    orientation_ = orientation;
    return true;
}

bool Printer::setColorMode(int mode)
{
    if (mode != 1 && mode != 2)
        return false;
    if (mode == 2 && !description_.supportsColour)
        return false;
    colorMode_ = mode;
    return true;
}

bool Printer::setDuplex(int duplex)
{
    if (duplex < 1 || duplex > 3)
        return false;
    duplex_ = duplex;
    return true;
}

int Printer::resolution() const
{
    return printQuality_ > 0 ? printQuality_ : kDefaultResolution;
}

// A description with a PDF path writes to that file instead of the named device; an unknown paper
// code prints on A4 through pageSizeOfCode.
void Printer::configure(QPrinter& printer) const
{
    if (!description_.pdfOutput.isEmpty()) {
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(description_.pdfOutput);
    } else {
        printer.setPrinterName(description_.deviceName);
    }
    printer.setResolution(resolution());
    printer.setCopyCount(copies_);
    printer.setPageSize(pageSizeOfCode(paperSize_));
    printer.setPageOrientation(orientation_ == 2 ? QPageLayout::Landscape : QPageLayout::Portrait);
    printer.setColorMode(colorMode_ == 2 ? QPrinter::Color : QPrinter::GrayScale);
    printer.setDuplex(duplex_ == 2   ? QPrinter::DuplexLongSide
                      : duplex_ == 3 ? QPrinter::DuplexShortSide
                                     : QPrinter::DuplexNone);
    printer.setDocName(QStringLiteral("Document"));
}

// While a document is open, the job's own layout is read. Otherwise a throwaway printer configured
// the same way answers, so settings changed mid-document only take effect in the next document.
QSize Printer::printableSize() const
{
    if (job_)
        return job_->pageLayout().paintRectPixels(job_->resolution()).size();
    QPrinter probe(QPrinter::PrinterResolution);
    configure(probe);
    return probe.pageLayout().paintRectPixels(probe.resolution()).size();
}

// An active painter means the document is already open, so successive lines and pictures land in
// one document.
bool Printer::ensureJob()
{
    if (painter_.isActive())
        return true;
    job_ = std::make_unique<QPrinter>(QPrinter::PrinterResolution);
    configure(*job_);
    currentY_ = 0.0;
    // On failure the job is dropped and jobFailed_ stays set for endDoc to report.
    jobFailed_ = !painter_.begin(job_.get());
    if (jobFailed_) {
        job_.reset();
        return false;
    }
    return true;
}

bool Printer::printLine(const QString& text)
{
    if (!ensureJob())
        return false;
    painter_.setFont(font_);
    painter_.setPen(Qt::black);
    const QFontMetricsF fm(font_, job_.get());
    const double pageHeight = job_->pageLayout().paintRectPixels(job_->resolution()).height();
    // Because of the currentY_ > 0 test, a page's first line always goes on that page even when it
    // is taller than the page, so a huge font cannot loop through empty pages.
    if (currentY_ > 0.0 && currentY_ + fm.height() > pageHeight) {
        if (!job_->newPage())
            return false;
        currentY_ = 0.0;
    }
    // drawText places text by its baseline, hence the added ascent; the next line starts one line
    // spacing lower.
    painter_.drawText(QPointF(0.0, currentY_ + fm.ascent()), text);
    currentY_ += fm.lineSpacing();
    return true;
}

bool Printer::playPicture(const QPicture& picture, const QRect& target)
{
    if (!ensureJob())
        return false;
    const QRect source = picture.boundingRect();
    if (source.isEmpty() || target.isEmpty())
        return false;
    // A picture replays at its own resolution: scale it back to pixels first.
    const double dpiX = static_cast<double>(picture.logicalDpiX()) / job_->logicalDpiX();
    const double dpiY = static_cast<double>(picture.logicalDpiY()) / job_->logicalDpiY();
    painter_.save();
    painter_.translate(target.topLeft());
    // With a picture recorded at 96 dpi on a 300 dpi job, for example, the ratio is 0.32, and
    // stretching a 1000-pixel-wide source over 3000 pixels then scales by 0.96.
    painter_.scale(dpiX * target.width() / source.width(), dpiY * target.height() / source.height());
    // Drawing at minus the source's top-left puts the corner of the bounding rectangle exactly on
    // the target's corner.
    painter_.drawPicture(-source.topLeft(), picture);
    painter_.restore();
    return true;
}

bool Printer::endDoc()
{
    // With no open document, true means nothing failed; the flag is cleared so that a failed start
    // is reported only once.
    if (!painter_.isActive()) {
        const bool failed = jobFailed_;
        jobFailed_ = false;
        return !failed;
    }
    const bool ok = painter_.end();
    const bool written = job_->printerState() != QPrinter::Error;
    job_.reset();
    currentY_ = 0.0;
    return ok && written;
}

void Printer::killDoc()
{
    if (!painter_.isActive())
        return;
    // Aborting before the painter ends keeps the pages from being sent.
    job_->abort();
    painter_.end();
    job_.reset();
    currentY_ = 0.0;
}

}  // namespace printing
