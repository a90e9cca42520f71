#include "frmSendFile.h"

#include "LogWindow.h"
#include "modMain.h"

#include "quillon/QuillonClient.h"

#include "common/WholeFileRead.h"
#include "forms/App.h"
#include "forms/MessageBox.h"
#include "forms/Placement.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>

namespace {

// How often the transfer looks whether the link's send queue has emptied.
constexpr int SendPollMs = 10;

// The largest file sent: the transfer counts its bytes in 32 bits.
constexpr qint64 kLargestFile = std::numeric_limits<std::int32_t>::max();

// Why a file cannot be sent: the system's error number (a folder's as its read
// fails), or that it is too large or no regular file, and what it is.
void ShowRefusal(const QString& path, const r41::ReadRefusal& refusal)
{
    if (refusal.kind != r41::ReadRefusal::Kind::TooLarge && refusal.errorNumber() != 0) {
        forms::MsgBox(QStringLiteral("**Error: File Error %1\r\n").arg(refusal.errorNumber()), forms::MsgStyle::OKOnly,
                      modMain::ProgramTitle);
        return;
    }
    const QString text = refusal.kind == r41::ReadRefusal::Kind::TooLarge
                             ? QStringLiteral("The file is too large to send: %1")
                             : QStringLiteral("The file cannot be sent: %1");
    forms::MsgBox(text.arg(path) + QStringLiteral("\r\n") + r41::readRefusalText(refusal),
                  forms::MsgStyle::Exclamation, modMain::ProgramTitle);
}

}  // namespace

frmSendFile::frmSendFile() : forms::Form(QStringLiteral("frmSendFile"))
{
    setBorderStyle(forms::BorderStyle::FixedDialog);
    // Cancel is the way out while a file is being sent.
    setControlBox(false);
    setCentreOnOwner(true);
    setDesignSize(5400, 1500);
}

void frmSendFile::createControls(QWidget* window)
{
    window->setWindowTitle(QStringLiteral("Send S-Record File"));
    auto* progress = new QProgressBar(window);
    progress->setTextVisible(false);
    forms::placeControl(progress, 120, 120, 5040, 300);
    ProgressBar = progress;
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), window);
    forms::placeControl(cancel, 2040, 600, 1215, 375);
    QObject::connect(cancel, &QPushButton::clicked, cancel, [this] { cmdCancel_Click(); });
    cmdCancel = cancel;
    tmrSend = new forms::Timer(window, [this] { tmrSend_Timer(); }, 0, false);
}

void frmSendFile::Form_Load()
{
    bfCancel_ = false;
}

void frmSendFile::cmdCancel_Click()
{
    bfCancel_ = true;
}

bool frmSendFile::RefuseSecondTransfer() const
{
    if (transferring_)
        forms::MsgBox(QStringLiteral("A file is being sent to the instrument. Wait until it has gone, or cancel it."),
                      forms::MsgStyle::Information, modMain::ProgramTitle);
    return transferring_;
}

void frmSendFile::DownLoadFile(const QString& path)
{
    if (RefuseSecondTransfer())
        return;
    transferring_ = true;
    std::int32_t length = 0;
    OpenFile(path, length);
    if (length > 0)
        SendFile(length);
    CloseFile();
    transferring_ = false;
    unload();
    if (LogWindow& window = forms::the<LogWindow>(); window.isLoaded())
        window.SendHeldKeys();
}

void frmSendFile::OpenFile(const QString& path, std::int32_t& length)
{
    length = 0;
    CloseFile();
    // Opened without waiting for a pipe's writer, and read only when it is a
    // regular file, so neither a pipe nor a device holds the program.
    r41::ReadRefusal refusal;
    std::optional<QByteArray> bytes = r41::readWholeFile(path, kLargestFile, &refusal);
    if (!bytes) {
        ShowRefusal(path, refusal);
        return;
    }
    // The link carries text: a NUL byte would end the piece it is in there.
    if (bytes->contains('\0')) {
        forms::MsgBox(QStringLiteral("The file holds a NUL byte and cannot be sent as text: %1").arg(path),
                      forms::MsgStyle::Exclamation, modMain::ProgramTitle);
        return;
    }
    file_ = std::move(*bytes);
    length = static_cast<std::int32_t>(file_.size());
}

void frmSendFile::CloseFile()
{
    file_.clear();
}

void frmSendFile::SetupProgressBar(std::int32_t amount)
{
    ProgressBar->setValue(0);
    ProgressBar->setRange(0, amount);
    ProgressBar->setValue(0);
}

void frmSendFile::SendFile(std::int32_t length)
{
    SetupProgressBar(length);
    length_ = length;
    sent_ = 0;
    outcome_ = Outcome::Running;
    if (!forms::the<LogWindow>().EnsureDeviceOpen()) {
        Finish(Outcome::LinkClosed);
    } else if (!modMain::g_objDevice->WriteString("lsr\r")) {
        Finish(Outcome::Refused);
    } else {
        // Each pass of the timer sends the next piece once the queue is empty.
        tmrSend->setInterval(SendPollMs);
        tmrSend->setEnabled(true);
        forms::WaitUntil([this] { return outcome_ != Outcome::Running || !isLoaded(); });
        if (!isLoaded())
            return;   // the program ended meanwhile
        tmrSend->setEnabled(false);
    }
    ReportOutcome();
}

void frmSendFile::tmrSend_Timer()
{
    if (outcome_ != Outcome::Running)
        return;
    QuillonClient& device = *modMain::g_objDevice;
    const bool queueEmpty = device.Pending() == 0;
    if (queueEmpty && sent_ == length_)
        return Finish(Outcome::Sent);
    if (bfCancel_)
        return Finish(Outcome::Cancelled);
    if (!device.IsOpen())
        return Finish(Outcome::LinkClosed);
    if (!queueEmpty || sent_ == length_)
        return;
    const std::int32_t piece = std::min(PieceSize, length_ - sent_);
    if (!device.WriteString(std::string(file_.constData() + sent_, static_cast<std::size_t>(piece))))
        return Finish(Outcome::Refused);
    sent_ += piece;
    ProgressBar->setValue(sent_);
}

void frmSendFile::Finish(Outcome outcome)
{
    outcome_ = outcome;
}

// A transfer that did not finish says how much of the file went to the link.
void frmSendFile::ReportOutcome()
{
    const QString sent = QStringLiteral("%1 of %2 bytes were sent.").arg(sent_).arg(length_);
    switch (outcome_) {
    case Outcome::Cancelled:
        forms::MsgBox(QStringLiteral("The transfer was cancelled: ") + sent, forms::MsgStyle::Information,
                      modMain::ProgramTitle);
        break;
    case Outcome::LinkClosed:
        forms::MsgBox(QStringLiteral("The instrument link closed: ") + sent, forms::MsgStyle::Exclamation,
                      modMain::ProgramTitle);
        break;
    case Outcome::Refused:
        forms::MsgBox(QStringLiteral("The instrument link refused the file: ") + sent, forms::MsgStyle::Exclamation,
                      modMain::ProgramTitle);
        break;
    case Outcome::Running:
    case Outcome::Sent:
        break;
    }
}
