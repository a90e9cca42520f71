// The main window's command that shows the admittance loop of the active
// document.
#include "frmMain.h"

#include "DocumentTypes.h"
#include "document/frmDocument.h"
#include "frmGvsB.h"

#include "forms/App.h"

void frmMain::mnuGvsB_Click()
{
    frmDocument* document = ActiveDocument();
    if (!document || document->pgiTestType == TestType::Amplitude)
        return;
    frmGvsB& loop = forms::the<frmGvsB>();
    loop.RefreshGraph();
    loop.showModal(this);
}
