/*
 * Sends a script file to the instrument behind a progress dialog. DownLoadFile calls OpenFile,
 * which reads and checks the file and rewrites its line ends. Only content that passes goes on to
 * SendFile, which announces the length with "loadscript" and then writes the content in pieces.
 * SendFile polls bfCancelled and the link between pieces. Each way the transfer ends is returned
 * as an Outcome for the caller.
 */
#include "frmSendScript.h"

#include "DialogRegistry.h"
#include "MainModuleGlobals.h"
#include "frmMain.h"

#include "common/FileReader.h"
#include "common/NumberText.h"
#include "common/WholeFile.h"
#include "forms/App.h"
#include "forms/Events.h"
#include "forms/Placement.h"
#include "frmTesmerMessage.h"

#include "ScriptLineEnds.h"

#include <sys/stat.h>

namespace {

// While the link still sends the last piece, the download waits this long
// between looks, so the wait does not spin.
constexpr std::int32_t kDrainWaitMs = 2;

QString FileErrorText(int number)
{
    // The text ends in CR LF, unlike the other refusals, which end with the file name.
    return QStringLiteral("**Error: File Error ") + QString::number(number) + QStringLiteral("\r\n");
}

}  // namespace

frmSendScript::frmSendScript() : forms::Form(QStringLiteral("frmSendScript"))
{
    setBorderStyle(forms::BorderStyle::FixedDialog);
    setMinButton(false);
    setMaxButton(false);
    setShowInTaskbar(false);
    setCentreOnOwner(true);
    setDesignSize(4800, 1500);
    DialogRegistry::Register(name(), this);
}

void frmSendScript::createControls(QWidget* window)
{
    window->setWindowTitle(QStringLiteral("Send Test Script"));
    ProgressBar = new QProgressBar(window);
    forms::placeControl(ProgressBar.peek(), 240, 240, 4200, 300);
    ProgressBar.peek()->setTextVisible(false);
    cmdCancel = new QPushButton(QStringLiteral("Cancel"), window);
    forms::placeControl(cmdCancel.peek(), 1800, 720, 1095, 375);
    forms::onClick(static_cast<QAbstractButton*>(cmdCancel.peek()), [this] { cmdCancel_Click(); });
}

frmSendScript::Outcome frmSendScript::DownLoadFile(const QString& a_FileName)
{
    QString refusal;
    const std::optional<std::string> content = OpenFile(a_FileName, refusal);
    if (!content) {
        // The refusal is shown before returning, so nothing reaches the link for a refused file.
        forms::the<frmTesmerMessage>().message(MainModule::gfrmMain, refusal, 0, QStringLiteral("File Open Error"));
        return Outcome::FileRefused;
    }
    return SendFile(*content);
}

std::optional<std::string> frmSendScript::OpenFile(const QString& a_FileName, QString& refusal)
{
    // Opened without waiting, so a named pipe cannot hold the program, and read
    // only when it is a regular file no longer than the instrument takes.
    r41::FileReader file(r41::nativePath(a_FileName), ferrow::kMaxScriptSize);
    // The size from before the read is kept to compare with a fresh fstat afterwards.
    const off_t size = file.info().st_size;
    std::optional<std::string> content = file.readAll();
    if (!content) {
        const r41::ReadRefusal& why = file.refusal();
        if (why.kind == r41::ReadRefusal::Kind::NotRegularFile)
            refusal = QStringLiteral("The script is not a regular file: ") + a_FileName;
        else if (why.kind == r41::ReadRefusal::Kind::TooLarge)
            refusal = QStringLiteral("The script is too long for the instrument (%1 bytes, %2 at most): ")
                          .arg(why.size)
                          .arg(ferrow::kMaxScriptSize) +
                      a_FileName;
        else
            refusal = FileErrorText(why.error);
        return std::nullopt;
    }
    struct stat after {};
    // Three checks in one: fstat failing, the size changing, or fewer or more bytes read than the
    // size first reported all refuse the file.
    if (::fstat(file.descriptor(), &after) != 0 || after.st_size != size ||
        content->size() != static_cast<std::size_t>(size)) {
        refusal = QStringLiteral("The script file changed while it was read: ") + a_FileName;
        return std::nullopt;
    }
    // Empty and NUL-holding files are refused only after the read is known to be complete.
    if (content->empty()) {
        refusal = QStringLiteral("The script file is empty: ") + a_FileName;
        return std::nullopt;
    }
    if (content->find('\0') != std::string::npos) {
        refusal = QStringLiteral("The script file holds a NUL character: ") + a_FileName;
        return std::nullopt;
    }
    // The instrument is sent the lines the checker read: a bare LF ends a line as CR does.
    ferrow::EndLinesWithCarriageReturn(content->data(), content->size());
    return content;
}

void frmSendScript::SetupProgressBar(std::int32_t a_lAmount)
{
    // The progress range is counted in bytes, from 0 to the script's length.
    ProgressBar->setMinimum(0);
    ProgressBar->setMaximum(a_lAmount);
    ProgressBar->setValue(0);
}

frmSendScript::Outcome frmSendScript::SendFile(const std::string& content)
{
    DeviceLink& link = MainModule::gfrmMain->Device();
    const auto length = static_cast<std::int32_t>(content.size());
    SetupProgressBar(length);
    // The length is announced before any piece, so the count sent is the length after line-end
    // conversion; a failed write stops before the progress moves.
    if (!link.WriteString("loadscript " + r41::signedNumberText(length) + "\r"))
        return Outcome::WriteFailed;
    std::size_t total = 0;
    while (total < content.size()) {
        // Pending events run here, so a Cancel click can be handled between pieces.
        forms::DoEvents();
        if (bfCancelled)
            return Outcome::Cancelled;
        if (!link.IsOpen())
            return Outcome::LinkClosed;
        // A new piece is written only once the link reports nothing pending; otherwise the loop
        // waits briefly and checks cancel and the link again.
        if (link.Pending() != 0) {
            link.Wait(kDrainWaitMs);
            continue;
        }
        // The last piece is whatever remains when that is shorter than PieceLength.
        const std::size_t piece = std::min(PieceLength, content.size() - total);
        if (!link.WriteString(content.substr(total, piece)))
            return Outcome::WriteFailed;
        total += piece;
        // The bar shows the bytes handed to the link so far.
        ProgressBar->setValue(static_cast<int>(total));
    }
    return Outcome::Complete;
}
