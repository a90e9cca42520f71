/*
 * Builds the set-up form from the settings and the installed printers, preselecting each control
 * from its value; apply reads the controls back into the same fields.
 */
#include "printing/PrinterSetupWindow.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QPageSize>
#include <QRadioButton>
#include <QSpinBox>

#include "printing/PaperSizes.h"
#include "printing/PrinterSetupDialog.h"
#include "printing/Printers.h"

namespace printing {
namespace {

// A value with no matching item leaves the box on its current item, usually the first; for
// example, colour mode 5 leaves Monochrome selected.
void selectData(QComboBox* box, int value)
{
    const int i = box->findData(value);
    if (i >= 0)
        box->setCurrentIndex(i);
}

}  // namespace

PrinterSetupWindow::PrinterSetupWindow(const PrinterSetupDialog& s, QWidget* owner)
    : QDialog(owner),
      printers_(new QComboBox),
      copies_(new QSpinBox),
      portrait_(new QRadioButton(tr("Portrait"))),
      landscape_(new QRadioButton(tr("Landscape"))),
      colour_(new QComboBox),
      duplex_(new QComboBox),
      paper_(new QComboBox),
      quality_(new QComboBox)
{
    setWindowTitle(tr("Print Setup"));
    for (const auto& p : Printers::all())
        printers_->addItem(p->deviceName());
    // MatchFixedString compares case-insensitively, so "plotter" finds Plotter; an unknown name
    // leaves the first printer selected.
    const int current = printers_->findText(s.printerName, Qt::MatchFixedString);
    if (current >= 0)
        printers_->setCurrentIndex(current);

    // The range is set first so that setValue clamps; 0 copies, for example, shows as 1.
    copies_->setRange(1, 999);
    copies_->setValue(s.copies);
    (s.orientation == 2 ? landscape_ : portrait_)->setChecked(true);
    colour_->addItem(tr("Monochrome"), 1);
    colour_->addItem(tr("Colour"), 2);
    selectData(colour_, s.colorMode);
    duplex_->addItem(tr("None"), 1);
    duplex_->addItem(tr("Long edge"), 2);
    duplex_->addItem(tr("Short edge"), 3);
    selectData(duplex_, s.duplex);
    // Each code from 1 to 41 carries itself as item data. Codes that share a size show the same
    // name, and apply returns the chosen code, not the size.
    for (int code = 1; code <= kLastPaperCode; ++code)
        paper_->addItem(pageSizeOfCode(code).name(), code);
    selectData(paper_, s.paperSize);
    for (int dpi : {150, 300, 600, 1200})
        quality_->addItem(tr("%1 dpi").arg(dpi), dpi);
    // Draft and High carry the negative quality codes; any other value, such as 72 dpi, leaves 150
    // dpi selected.
    quality_->addItem(tr("Draft"), -1);
    quality_->addItem(tr("High"), -4);
    selectData(quality_, s.printQuality);

    auto* orientation = new QHBoxLayout;
    orientation->addWidget(portrait_);
    orientation->addWidget(landscape_);
    auto* form = new QFormLayout(this);
    form->addRow(tr("Name:"), printers_);
    form->addRow(tr("Copies:"), copies_);
    form->addRow(tr("Orientation:"), orientation);
    form->addRow(tr("Colour:"), colour_);
    form->addRow(tr("Two-sided:"), duplex_);
    form->addRow(tr("Paper size:"), paper_);
    form->addRow(tr("Quality:"), quality_);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    form->addRow(buttons);
}

void PrinterSetupWindow::apply(PrinterSetupDialog& s) const
{
    // With an empty printer list, the caller's printer name is kept instead of being overwritten
    // with an empty one.
    if (printers_->currentIndex() >= 0)
        s.printerName = printers_->currentText();
    s.copies = copies_->value();
    s.orientation = landscape_->isChecked() ? 2 : 1;
    s.colorMode = colour_->currentData().toInt();
    s.duplex = duplex_->currentData().toInt();
    s.paperSize = paper_->currentData().toInt();
    s.printQuality = quality_->currentData().toInt();
}

}  // namespace printing
