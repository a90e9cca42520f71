#include "LogWindow.h"
#include "modMain.h"

#include "forms/App.h"

#include <QApplication>

#include <cstdio>

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    application.setQuitOnLastWindowClosed(false);
    LogWindow& window = forms::the<LogWindow>();
    // Without the link control the window still runs, with no instrument.
    if (r41::automation::failed(window.Device().Create()))
        std::fprintf(stderr, "pellion: the Quillon link control could not be created\n");
    modMain::gbfEndsProgram = true;
    modMain::Main(application.arguments().mid(1));
    const int code = application.exec();
    window.Device().Destroy();
    return code;
}
