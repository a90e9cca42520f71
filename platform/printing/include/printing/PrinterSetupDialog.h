#pragma once

#include <functional>

#include <QString>

class QWidget;

// The printer set-up dialog object: the caller writes the current printer's
// settings into it, shows it, and after a confirmed show reads back the
// printer the user chose and its settings.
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

    // Test seam: when set, show() calls it instead of opening the window.
    using ShowHook = std::function<bool(PrinterSetupDialog&, QWidget* owner)>;
    static void setShowHook(ShowHook hook);
};

}  // namespace printing
