#include "QuillonInstrumentLink.h"
#include "fmrMain.h"

#include "SettingsFailureReport.h"
#include "frmDirSelect.h"
#include "frmTesmerMessage.h"

#include "common/RuntimeFolder.h"
#include "forms/App.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    // Qt reads the runtime folder as the application is made.
    r41::dropRelativeRuntimeFolder();
    QApplication application(argc, argv);
    application.setQuitOnLastWindowClosed(false);
    forms::App::setTitle(fmrMain::AppTitle);
    // The folder picker of this program has a Cancel button.
    forms::the<frmDirSelect>().setWithCancel(true);
    fmrMain& main = forms::the<fmrMain>();
    SettingsFailureReport::Install([&main](const QString& strText, const QString& strTitle) {
        forms::the<frmTesmerMessage>().message(&main, strText, 48, strTitle, true);
    });
    // Without the link control the program runs with no instrument, and says why
    // where it asks for the instrument.
    main.SetDevice(QuillonInstrumentLink::create());
    main.QuitOnUnload = true;
    forms::App::setMainForm(&main);
    main.show();
    return application.exec();
}
