#include "MainModuleGlobals.h"
#include "frmMain.h"

#ifdef TARNVEIL_WITH_QUILLON
#include "QuillonInstrumentLink.h"
#endif

#include "common/RuntimeFolder.h"
#include "forms/App.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    // Qt reads the runtime folder as the application is made.
    r41::dropRelativeRuntimeFolder();
    QApplication application(argc, argv);
    application.setQuitOnLastWindowClosed(false);
    frmMain& main = forms::the<frmMain>();
#ifdef TARNVEIL_WITH_QUILLON
    // Without the link control the program runs with no instrument, and says why
    // where it says that no instrument is there.
    main.SetDevice(QuillonInstrumentLink::create());
#endif
    main.QuitOnUnload = true;
    MainModule::Main(application.arguments().mid(1));
    return application.exec();
}
