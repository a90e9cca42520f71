#include "frmMainLinkEvents.h"

#include "DeviceModule.h"
#include "DeviceStream.h"
#include "InstrumentDialogs.h"

#include "MainModuleGlobals.h"
#include "frmMain.h"

#include "forms/App.h"
#include "frmTesmerMessage.h"

namespace frmMainLinkEvents {

void Attach(frmMain& main)
{
    DeviceLink& link = main.Device();
    frmMain* window = &main;
    link.DataReceived = [window] { Device_DataReceived(*window); };
    link.Disconnect = [window] { Device_Disconnect(*window); };
    if (auto* stream = dynamic_cast<DeviceStream*>(&link)) {
        stream->WriteBufferFull = [window] { Device_WriteBufferFull(*window); };
        stream->WriteFailed = [window] { Device_WriteFailed(*window); };
    }
}

void Device_DataReceived(frmMain&)
{
    try {
        DeviceModule::ReadDeviceStream();
    } catch (const std::exception&) {
        // A failure while reading records ends this read; the program goes on.
    }
}

void Device_Disconnect(frmMain& main)
{
    // Lost while open, as opposed to the event that follows the program's own Close.
    const bool bfLost = main.Device().IsOpen();
    main.Device().Close();
    main.sbStatusBar->setText(2, QStringLiteral("1"));
    for (int panel : {3, 4, 6, 5, 7, 8, 9, 10})
        main.sbStatusBar->setText(panel, QString());
    if (MainModule::gbfTesting)
        main.GUISetViewing();
    MainModule::gbfScriptRunning = false;
    DeviceModule::DeviceDisconnected();
    InstrumentDialogs::Unload("frmSettings");
    InstrumentDialogs::Unload("frmDeviceProperties");
    main.sbStatusBar->setText(1, QStringLiteral("Disconnected"));
    if (bfLost && InstrumentDialogs::PromptSetting("NotifyDevice", "0") == 1)
        forms::the<frmTesmerMessage>().message(&main, QStringLiteral("Device link disconnected"), 0,
                                               QStringLiteral("Device disconnected"));
    else
        forms::DoEvents();
}

void Device_WriteBufferFull(frmMain& main)
{
    forms::the<frmTesmerMessage>().message(&main, QStringLiteral("Device_WriteBufferFull"), 0,
                                           QStringLiteral("Device Communications"));
}

void Device_WriteFailed(frmMain& main)
{
    if (InstrumentDialogs::PromptSetting("PromptDevice", "0") == 1)
        main.mnuTestDevice_Click();
}

}  // namespace frmMainLinkEvents
