/*
 * Reaches the desktop's clipboard, shell, program starts and bell. Each can be replaced by a seam
 * held in a function-local static: while a seam is set, it takes the place of the Qt call, and
 * setting an empty one brings the Qt call back.
 */
#include "forms/Services.h"

#include "OpenedProgramStart.h"

#include "common/Folders.h"
#include "common/JudgedOpenSeam.h"
#include "common/WholeFile.h"

#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>

#include <cerrno>

namespace forms {
namespace {

ShellSeam& shellSeam()
{
    static ShellSeam seam;
    return seam;
}

SoundSeam& soundSeam()
{
    static SoundSeam seam;
    return seam;
}

ClipboardSeam& clipboardSeam()
{
    static ClipboardSeam seam;
    return seam;
}

bool performShell(const ShellRequest& request)
{
    if (shellSeam()) {
        if (shellSeam()(request))
            return true;
        // A seam that declines the request leaves errno as ECANCELED; on the Qt paths only an
        // opened-program start sets errno.
        errno = ECANCELED;
        return false;
    }
    switch (request.kind) {
    case ShellRequest::Kind::OpenDocument:
        return QDesktopServices::openUrl(QUrl::fromLocalFile(request.target));
    case ShellRequest::Kind::OpenWebAddress:
        return QDesktopServices::openUrl(QUrl(request.target));
    case ShellRequest::Kind::StartProgram:
        return QProcess::startDetached(request.target, request.arguments);
    case ShellRequest::Kind::StartOpenedProgram:
        // The start's result is kept in errno, where 0 means it started.
        errno = startDetachedFrom(request.descriptor, request.target, request.arguments);
        return errno == 0;
    }
    return false;
}

}  // namespace

QString clipboardText()
{
    // A seam can replace reading and writing separately: reading depends only on its text member.
    if (clipboardSeam().text)
        return clipboardSeam().text();
    return QGuiApplication::clipboard()->text();
}

std::optional<QString> clipboardText(qsizetype maxLength)
{
    QString text = clipboardText();
    // A text exactly maxLength long is still returned.
    if (text.size() > maxLength)
        return std::nullopt;
    return text;
}

void setClipboardText(const QString& text)
{
    if (clipboardSeam().setText) {
        clipboardSeam().setText(text);
        return;
    }
    QGuiApplication::clipboard()->setText(text);
}

void clearClipboard()
{
    if (clipboardSeam().setText) {
        // Through a seam, clearing is writing an empty text.
        clipboardSeam().setText(QString());
        return;
    }
    QGuiApplication::clipboard()->clear();
}

QString documentsFolder()
{
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    // Empty when there is no such location, when the folders cannot be made, or when the path is
    // not a directory.
    if (folder.isEmpty() || !r41::makeFolders(r41::nativePath(folder)) || !QFileInfo(folder).isDir())
        return QString();
    return folder;
}

bool shellOpenDocument(const QString& path)
{
    if (path.isEmpty())
        return false;
    // A relative path is made absolute against the current directory before it is handed on.
    return performShell({ShellRequest::Kind::OpenDocument, QFileInfo(path).absoluteFilePath(), {}});
}

bool shellOpenWebAddress(const QString& address)
{
    // Only web and mail addresses: anything else (a local program, a script
    // URL) is not opened through this door.
    const QUrl url(address, QUrl::StrictMode);
    // The scheme is compared lowercased, so an uppercase HTTP is also accepted; the URL is passed
    // on in Qt's own string form.
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != "http" && scheme != "https" && scheme != "mailto"))
        return false;
    return performShell({ShellRequest::Kind::OpenWebAddress, url.toString(), {}});
}

bool startProgram(const QString& program, const QStringList& arguments)
{
    if (program.isEmpty())
        return false;
    return performShell({ShellRequest::Kind::StartProgram, program, arguments});
}

bool startOpenedProgram(int descriptor, const QString& program, const QStringList& arguments)
{
    // Reported before the request, whether a seam or the system then performs it.
    r41::beforeJudgedOpen(r41::JudgedOpen::ProgramStart);
    return performShell({ShellRequest::Kind::StartOpenedProgram, program, arguments, descriptor});
}

void playSystemSound(const QString& alias)
{
    if (soundSeam()) {
        // The seam receives the alias; without one the alias is ignored.
        soundSeam()(alias);
        return;
    }
    // The desktop has no alias sounds of its own; every alias rings the bell.
    QApplication::beep();
}

void setShellSeam(ShellSeam seam)
{
    shellSeam() = std::move(seam);
}

void setSoundSeam(SoundSeam seam)
{
    soundSeam() = std::move(seam);
}

void setClipboardSeam(ClipboardSeam seam)
{
    clipboardSeam() = std::move(seam);
}

}  // namespace forms
