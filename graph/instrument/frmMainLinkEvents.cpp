// The main window's handlers of the link control's events other than Connect:
// records arriving, the link lost or closed, a full send queue and a write that
// could not reopen the link.

#include "DeviceModule.h"
#include "DeviceStream.h"
#include "InstrumentDialogs.h"
#include "NoInstrumentReason.h"

#include "MainModuleGlobals.h"
#include "frmMain.h"

#include "forms/App.h"
#include "frmTesmerMessage.h"

void frmMain::WireDeviceEvents()
{
    DeviceLink& link = Device();
    link.Connect = [this] { Device_Connect(); };
    link.DataReceived = [this] { Device_DataReceived(); };
    link.Disconnect = [this] { Device_Disconnect(); };
    if (auto* stream = dynamic_cast<DeviceStream*>(&link)) {
        stream->WriteBufferFull = [this] { Device_WriteBufferFull(); };
        stream->WriteFailed = [this] { Device_WriteFailed(); };
    }
}

void frmMain::Device_DataReceived()
{
    try {
        DeviceModule::ReadDeviceStream();
    } catch (const std::exception&) {
        // A failure while reading records ends this read; the program goes on.
    }
}

void frmMain::Device_Disconnect()
{
    // Lost while open, as opposed to the event that follows the program's own Close.
    const bool bfLost = Device().IsOpen();
    Device().Close();
    sbStatusBar->setText(2, QStringLiteral("1"));
    for (int panel : {3, 4, 6, 5, 7, 8, 9, 10})
        sbStatusBar->setText(panel, QString());
    if (MainModule::gbfTesting)
        GUISetViewing();
    MainModule::gbfScriptRunning = false;
    DeviceModule::DeviceDisconnected();
    InstrumentDialogs::Unload("frmSettings");
    InstrumentDialogs::Unload("frmDeviceProperties");
    // A device host given up for not answering in time is the reason.
    const QString silence = NoInstrumentReason::HostSilence();
    sbStatusBar->setText(1, silence.isEmpty() ? QStringLiteral("Disconnected") : "Disconnected: " + silence);
    if (bfLost && InstrumentDialogs::PromptSetting("NotifyDevice", "0") == 1)
        forms::the<frmTesmerMessage>().message(this, QStringLiteral("Device link disconnected"), 0,
                                               QStringLiteral("Device disconnected"));
    else
        forms::DoEvents();
}

void frmMain::Device_WriteBufferFull()
{
    forms::the<frmTesmerMessage>().message(this, QStringLiteral("Device_WriteBufferFull"), 0,
                                           QStringLiteral("Device Communications"));
}

void frmMain::Device_WriteFailed()
{
    if (InstrumentDialogs::PromptSetting("PromptDevice", "0") == 1)
        mnuTestDevice_Click();
}
