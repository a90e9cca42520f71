// The window's file commands: choosing the S-record file, sending it (also
// between a soft reset and the start of the new program) and sending a text
// file.
#include "LogWindow.h"

#include "frmSendFile.h"
#include "modMain.h"

#include "common/SettingsStore.h"

namespace {

// LastLoad's value until a file has been chosen.
const QString NoDownloadFile = QStringLiteral("C:\\Projects");

QString LastLoad()
{
    return QString::fromStdString(modMain::ProgramSettings().get("Files", "LastLoad", NoDownloadFile.toStdString()));
}

}  // namespace

void LogWindow::mnuSendS_Click()
{
    const QString lastLoad = LastLoad();
    dlgCommonDialog.CancelError = true;
    dlgCommonDialog.FileName = lastLoad == NoDownloadFile ? QString() : lastLoad;
    dlgCommonDialog.Filter = QStringLiteral("All files (*.mot)|*.mot");
    if (dlgCommonDialog.ShowOpen())
        modMain::ProgramSettings().set("Files", "LastLoad", dlgCommonDialog.FileName.toStdString());
}

void LogWindow::mnuSendLast_Click()
{
    frmSendFile& dialog = forms::the<frmSendFile>();
    if (dialog.RefuseSecondTransfer())
        return;
    QString path = LastLoad();
    if (path == NoDownloadFile) {
        mnuSendS_Click();
        path = LastLoad();
    }
    dialog.show(this);
    dialog.DownLoadFile(path);
}

void LogWindow::mnuSendTextFile_Click()
{
    frmSendFile& dialog = forms::the<frmSendFile>();
    if (dialog.RefuseSecondTransfer())
        return;
    dlgCommonDialog.CancelError = true;
    dlgCommonDialog.Filter = QStringLiteral("All files (*.txt)|*.txt");
    if (dlgCommonDialog.ShowOpen())
        dialog.DownLoadFile(dlgCommonDialog.FileName);
}

// Soft reset, the S-record file, then "y" to start the new program, and the
// link opened afresh when the instrument dropped it meanwhile.
void LogWindow::mnuSendAndRun_Click()
{
    if (forms::the<frmSendFile>().RefuseSecondTransfer())
        return;
    mnuSoftReset_Click();
    if (!isLoaded() || !Device().IsOpen())
        return;
    mnuSendLast_Click();
    if (!Delay(250))
        return;
    Device().WriteString("y\r");
    AppendToConsole(*EdtConsole, "\r\n", 2, ConsoleLimit);
    if (Delay(2500))
        mnuOpenClose_Click();
}
