// The main window's instrument commands and link events: the test state of
// the window, the link's Connect event and the first-instrument search. The
// Test menu's dialogs (settings, instrument selection, script download,
// analysis, instrument information) belong to their own windows; until they
// are registered, their commands do nothing.
#include "frmMain.h"

#include "DialogRegistry.h"
#include "MainModuleGlobals.h"
#include "document/frmDocument.h"
#include "instrument/DeviceModule.h"

#include "common/SettingsStore.h"
#include "forms/App.h"
#include "frmTesmerMessage.h"

#include <QToolBar>

namespace {

constexpr int kRepeatButton = 21;

void showModeless(const char* name, forms::Form* owner)
{
    if (forms::Form* dialog = DialogRegistry::Find(QString::fromLatin1(name)))
        dialog->show(owner);
}

bool showDialogModal(const char* name, forms::Form* owner)
{
    forms::Form* dialog = DialogRegistry::Find(QString::fromLatin1(name));
    if (!dialog)
        return false;
    dialog->showModal(owner);
    return true;
}

void unloadDialog(const char* name)
{
    if (forms::Form* dialog = DialogRegistry::Find(QString::fromLatin1(name)); dialog && dialog->isLoaded())
        dialog->unload();
}

}  // namespace

void frmMain::SetRepeatStatus(bool bfRepeat)
{
    mnuTestRepeat->setChecked(bfRepeat);
    tbToolBar->button(kRepeatButton).setValue(bfRepeat ? 1 : 0);
}

void frmMain::GUISetPlotting()
{
    frmDocument* document = ActiveDocument();
    if (!document)
        return;
    DeviceModule::state().strTestDocumentKey = document->gstrKey;
    MainModule::gbfTesting = true;
    tbPenBar->widget()->setEnabled(false);
    sbStatusBar->setText(1, QStringLiteral("Testing"));
    chart::SciGraph& chart = *document->sgGraph;
    chart.setTXAxisLabel(document->SetVersion());
    if (!chart.SubTitle().isEmpty())
        chart.setSubTitle(frmDocument::TestInformationLine(chart.TXAxisLabel()));
}

void frmMain::GUISetViewing()
{
    tbPenBar->widget()->setEnabled(true);
    MainModule::gbfTesting = false;
    sbStatusBar->setText(1, QStringLiteral("Connected"));
    if (frmDocument* document = ActiveDocument())
        document->SetViewing();
}

bool frmMain::QuestionTestCancel()
{
    const int answer = forms::the<frmTesmerMessage>().message(
        this, QStringLiteral("This action will stop the test, click Cancel to continue testing"), 1,
        QStringLiteral("Abort test?"));
    if (answer == 1) {
        mnuTestStopTest_Click();
        forms::DoEvents();
        GUISetViewing();
        forms::DoEvents();
        return false;
    }
    Device().EnableDataReceived();
    forms::DoEvents();
    return true;
}

void frmMain::OpenFirstDeviceFound()
{
    for (std::int16_t instance = 0; instance <= 9; ++instance) {
        Device().SetConfiguration("Quillon", 1, 0, instance, "");
        if (Device().Open())
            return;
        Device().Close();
    }
}

void frmMain::Device_Connect()
{
    sbStatusBar->setText(1, QStringLiteral("Connected"));
    unloadDialog("frmDevice");
    const r41::SettingsStore settings(MainModule::gsAppName.toStdString());
    if (settings.get("Prompts", "OpenSettings", "1") == "1")
        showModeless("frmSettings", this);
}

void frmMain::mnuTestStart_Click() {}

void frmMain::mnuTestStopTest_Click()
{
    if (!Device().IsOpen())
        OpenFirstDeviceFound();
    Device().WriteString("y\r");
    MainModule::gbfScriptRunning = false;
    if (frmDocument* document = ActiveDocument())
        document->gbfSendZoom = true;
}

void frmMain::mnuTestRepeat_Click()
{
    const bool repeat = !mnuTestRepeat->checked();
    Device().WriteString(repeat ? "repeat 1\r" : "repeat 0\r");
    DeviceModule::state().bfRepeat = repeat;
    DeviceModule::SaveTestSettings();
    SetRepeatStatus(repeat);
}

void frmMain::mnuTestSettings_Click() {}

void frmMain::mnuTestDevice_Click()
{
    if (MainModule::gbfTesting && QuestionTestCancel())
        return;
    if (DialogRegistry::Find(QStringLiteral("frmDevice"))) {
        Device().Close();
        showDialogModal("frmDevice", this);
    }
}

void frmMain::mnuRunTestScript_Click() {}

void frmMain::mnuReRunLastTestScript_Click() {}

void frmMain::RunScriptFile(const QString&) {}

void frmMain::mnuAnalysis_Click() {}

void frmMain::mnuDeviceProperties_Click() {}

void frmMain::ShowScriptMessages()
{
    showDialogModal("frmMessages", this);
}
