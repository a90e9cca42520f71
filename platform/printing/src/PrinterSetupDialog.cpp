/*
 * Shows the set-up window through the modal hook when a test answers it, otherwise in a real modal
 * loop, and copies the choices back only when confirmed.
 */
#include "printing/PrinterSetupDialog.h"

#include "forms/ModalHook.h"
#include "printing/PrinterSetupWindow.h"

namespace printing {

bool PrinterSetupDialog::show(QWidget* owner)
{
    PrinterSetupWindow window(*this, owner);
    forms::ModalRequest request{forms::ModalKind::PrinterSetup, window.windowTitle(), printerName};
    request.dialog = &window;
    if (const auto answer = forms::interceptModal(request)) {
        // A hook answer counts as refusal only when it is cancelled and the window was not
        // accepted.
        if (answer->cancelled && window.result() != QDialog::Accepted)
            return false;
    } else if (window.exec() != QDialog::Accepted) {
        return false;
    }
    window.apply(*this);
    return true;
}

}  // namespace printing
