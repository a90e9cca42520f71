// The control's about box.
#include "quillon/CQuillonCtrl.h"

#include <QApplication>
#include <QMessageBox>

void CQuillonCtrl::AboutBox()
{
    // Only a host with widgets can show a dialog.
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        return;
    QMessageBox box;
    box.setWindowTitle("About Quillon Control");
    box.setText("Quillon Control, Version 1.0");
    box.setInformativeText("The link between the R41 programs and the instrument.");
    box.setStandardButtons(QMessageBox::Ok);
    box.exec();
}
