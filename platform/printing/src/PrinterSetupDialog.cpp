#include "printing/PrinterSetupDialog.h"

#include "printing/PrinterSetupWindow.h"

namespace printing {
namespace {

PrinterSetupDialog::ShowHook& hook()
{
    static PrinterSetupDialog::ShowHook h;
    return h;
}

}  // namespace

void PrinterSetupDialog::setShowHook(ShowHook h)
{
    hook() = std::move(h);
}

bool PrinterSetupDialog::show(QWidget* owner)
{
    if (hook())
        return hook()(*this, owner);
    PrinterSetupWindow window(*this, owner);
    if (window.exec() != QDialog::Accepted)
        return false;
    window.apply(*this);
    return true;
}

}  // namespace printing
