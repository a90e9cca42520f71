#include "MainModuleGlobals.h"
#include "frmMain.h"

#ifdef TARNVEIL_WITH_QUILLON
#include "NoInstrumentReason.h"
#include "QuillonInstrumentLink.h"
#endif

#include "forms/App.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    application.setQuitOnLastWindowClosed(false);
    frmMain& main = forms::the<frmMain>();
#ifdef TARNVEIL_WITH_QUILLON
    // Without the link control the program runs with no instrument, and says why
    // where it says that no instrument is there.
    std::string why;
    std::unique_ptr<QuillonInstrumentLink> link = QuillonInstrumentLink::create(&why);
    if (!link)
        NoInstrumentReason::SetLinkControlFailure(why);
    main.SetDevice(std::move(link));
#endif
    main.QuitOnUnload = true;
    MainModule::Main(application.arguments().mid(1));
    return application.exec();
}
