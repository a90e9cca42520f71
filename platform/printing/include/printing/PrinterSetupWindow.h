#pragma once

#include <QDialog>

class QComboBox;
class QRadioButton;
class QSpinBox;

// The window behind PrinterSetupDialog::show: printer, copies, orientation,
// colour, duplex, paper size and quality, over the installed printers.
namespace printing {

class PrinterSetupDialog;

class PrinterSetupWindow : public QDialog {
public:
    PrinterSetupWindow(const PrinterSetupDialog& settings, QWidget* owner);

    // Writes the window's choices into `settings`.
    void apply(PrinterSetupDialog& settings) const;

    QComboBox* printerList() const { return printers_; }
    QSpinBox* copiesBox() const { return copies_; }
    QRadioButton* landscapeOption() const { return landscape_; }

private:
    QComboBox* printers_;
    QSpinBox* copies_;
    QRadioButton* portrait_;
    QRadioButton* landscape_;
    QComboBox* colour_;
    QComboBox* duplex_;
    QComboBox* paper_;
    QComboBox* quality_;
};

}  // namespace printing
