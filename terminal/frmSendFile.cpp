#include "frmSendFile.h"

#include "LogWindow.h"
#include "modMain.h"

#include "quillon/QuillonClient.h"

#include "forms/App.h"
#include "forms/MessageBox.h"
#include "forms/Placement.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// How often the transfer looks whether the link's send queue has emptied.
constexpr int SendPollMs = 10;

// Reads a whole file; the platform's error number when it cannot be read, or
// the file is larger than the transfer counts.
struct FileRead {
    int error = 0;
    bool tooLarge = false;
    QByteArray bytes;
};

FileRead ReadWholeFile(const QString& path)
{
    FileRead read;
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        read.error = errno;
        return read;
    }
    struct stat status {};
    if (::fstat(fd, &status) != 0)
        read.error = errno;
    else if (S_ISDIR(status.st_mode))
        read.error = EISDIR;
    else if (status.st_size > std::numeric_limits<std::int32_t>::max())
        read.tooLarge = true;
    char block[65536];
    while (read.error == 0 && !read.tooLarge) {
        const ssize_t got = ::read(fd, block, sizeof block);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            read.error = errno;
        else if (got == 0)
            break;
        else if (read.bytes.size() + got > std::numeric_limits<std::int32_t>::max())
            read.tooLarge = true;
        else
            read.bytes.append(block, got);
    }
    ::close(fd);
    if (read.error != 0 || read.tooLarge)
        read.bytes.clear();
    return read;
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
    FileRead read = ReadWholeFile(path);
    if (read.error != 0) {
        forms::MsgBox(QStringLiteral("**Error: File Error %1\r\n").arg(read.error), forms::MsgStyle::OKOnly,
                      modMain::ProgramTitle);
        return;
    }
    // The link carries text: a NUL byte would end the piece it is in there.
    if (read.tooLarge || read.bytes.contains('\0')) {
        forms::MsgBox(read.tooLarge ? QStringLiteral("The file is too large to send: %1").arg(path)
                                    : QStringLiteral("The file holds a NUL byte and cannot be sent as text: %1").arg(path),
                      forms::MsgStyle::Exclamation, modMain::ProgramTitle);
        return;
    }
    file_ = std::move(read.bytes);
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
