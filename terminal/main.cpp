#include "LogWindow.h"
#include "modMain.h"

#include "NoInstrumentReason.h"

#include "common/RuntimeFolder.h"
#include "forms/App.h"

#include <QApplication>

#include <cstdio>

int main(int argc, char* argv[])
{
    // Qt reads the runtime folder as the application is made.
    r41::dropRelativeRuntimeFolder();
    QApplication application(argc, argv);
    application.setQuitOnLastWindowClosed(false);
    LogWindow& window = forms::the<LogWindow>();
    // Without the link control the window still runs, with no instrument, and the
    // instrument selection says why.
    if (r41::automation::failed(window.Device().Create())) {
        const std::string& why = window.Device().CreationFailure();
        std::fprintf(stderr, "pellion: the link control could not be created: %s\n", why.c_str());
        NoInstrumentReason::SetLinkControlFailure(why);
    }
    modMain::gbfEndsProgram = true;
    modMain::Main(application.arguments().mid(1));
    const int code = application.exec();
    window.Device().Destroy();
    return code;
}
