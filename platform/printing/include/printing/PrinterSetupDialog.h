#pragma once

#include <QString>

class QWidget;

// The printer set-up dialog object: the caller writes the current printer's
// settings into it, shows it, and after a confirmed show reads back the
// printer the user chose and its settings. Like every modal, it goes through
// the forms runtime's modal hook (forms/ModalHook.h, ModalKind::PrinterSetup):
// a test answers it (cancel, or any other answer for OK with the settings as
// they stand) or operates its window (PrinterSetupWindow) and closes it.
namespace printing {

class PrinterSetupDialog {
public:
    // Shows the set-up window for `owner` (modal); true when the user confirmed.
    bool show(QWidget* owner);

    QString printerName;
    QString driverName;
    QString port;
    int copies = 1;
    int orientation = 1;
    int duplex = 1;
    int colorMode = 2;
    int paperBin = 15;
    int paperSize = 9;
    int printQuality = 300;
    long flags = 0;
};

}  // namespace printing
