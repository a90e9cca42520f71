// View > Graph View Options, its tool bar button and the chart pop-up entry:
// the graph view options dialog for the document's kind.
#include "frmMain.h"

#include "DocumentTypes.h"
#include "GraphViewXRGB.h"
#include "document/frmDocument.h"
#include "frmOptions.h"

#include "forms/App.h"
#include "forms/MessageBox.h"
#include "frmTesmerMessage.h"

void frmMain::mnuViewOptions_Click()
{
    frmDocument* document = ActiveDocument();
    if (!document)
        return;
    if (document->giDocumentVersion > 1) {
        forms::the<frmTesmerMessage>().message(this, QStringLiteral("New data format. Please check for updates."),
                                               forms::MsgStyle::Information, QStringLiteral("View changes not possible"));
        return;
    }
    ShowGraphViewOptions(*document);
}

void frmMain::ShowGraphViewOptions(frmDocument& document)
{
    if (document.pgiTestType == TestType::Reactance)
        forms::the<GraphViewXRGB>().ShowFor(document, this);
    else
        forms::the<frmOptions>().ShowFor(document, this);
}
