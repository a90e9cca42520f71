#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace forms {

// Clipboard text.
QString clipboardText();
// The clipboard's text when it is no longer than maxLength characters;
// nullopt when it is longer (an empty text when it holds none).
std::optional<QString> clipboardText(qsizetype maxLength);
void setClipboardText(const QString& text);
void clearClipboard();

// The user's documents folder (XDG), created when missing by the writer's
// rules (common/Folders.h); empty when the desktop names none or it cannot be
// made.
QString documentsFolder();

// What the shell is asked to do. Documents and web addresses open with the
// desktop's handler (xdg-open); programs start detached, with their arguments
// passed as a list, never through a command interpreter.
struct ShellRequest {
    enum class Kind { OpenDocument, OpenWebAddress, StartProgram, StartOpenedProgram } kind;
    QString target;         // a file path, a web address or a program (an opened one: the name it was opened by)
    QStringList arguments;  // for StartProgram and StartOpenedProgram
    int descriptor = -1;    // for StartOpenedProgram: the program's file, as its caller opened it
};

bool shellOpenDocument(const QString& path);
bool shellOpenWebAddress(const QString& address);   // http, https or mailto only
bool startProgram(const QString& program, const QStringList& arguments = {});

// What is run is what was checked: starts the program whose file the caller
// opened, and checked, at `descriptor`, and runs that very file, never what
// stands at its name by the time it starts, which another hand may have
// swapped for a program of its own in a folder others may write. `program` is
// the name it was opened by, the program's first argument. Detached, its
// arguments a list, no shell, as startProgram starts programs. The descriptor
// stays the caller's, to close; it is not left open in the program (but in
// the interpreter of a script, "#!", which reads the script through it) nor
// in any other program this one starts. False, with errno saying why, when
// the file cannot be run: not executable (EACCES), on a file system mounted
// noexec (EACCES), open for writing somewhere ("Text file busy", ETXTBSY); a
// seam that refuses the start gives ECANCELED.
bool startOpenedProgram(int descriptor, const QString& program, const QStringList& arguments = {});

// System sounds by alias ("SystemHand", "SystemExclamation", ...), played
// asynchronously. An unknown alias plays the default sound.
void playSystemSound(const QString& alias);

// Seams: tests record the requests instead of acting on them. An empty
// function restores the real action.
using ShellSeam = std::function<bool(const ShellRequest&)>;
using SoundSeam = std::function<void(const QString& alias)>;
void setShellSeam(ShellSeam seam);
void setSoundSeam(SoundSeam seam);

// Seam: a clipboard of the test's own in place of the system's (one that
// loses what is written, for example). Empty functions restore the system's.
struct ClipboardSeam {
    std::function<QString()> text;
    std::function<void(const QString&)> setText;
};
void setClipboardSeam(ClipboardSeam seam);

}  // namespace forms
