#pragma once

#include <QString>
#include <QStringList>

class QuillonClient;
namespace r41 {
class SettingsStore;
}

// The terminal's start-up: the program title, the command line and the link
// control that the dialogs send through.
namespace modMain {

// The program title, also the settings application name.
inline const QString ProgramTitle = QStringLiteral("Pellion");
constexpr int AppMajor = 1, AppMinor = 0, AppRevision = 0;

// The outcome of the command line: true when its last word longer than two
// characters was a valid option.
extern bool g_fOptionsGiven;
// The window's link control, for the dialogs (set by Main).
extern QuillonClient* g_objDevice;
// Unloading the window ends the program (set by the program, not by tests).
extern bool gbfEndsProgram;

// Starts the program: title, window, then the command line (the words after
// the program's name), which opens the link.
void Main(const QStringList& arguments);

// Reads "-d=", "-i=" and "-o=" into the window, then opens the link.
void ParseCommandLine(const QString& text);

// Splits at every single blank: consecutive blanks give empty words.
void SplitWords(const QString& text, QStringList& words);

// The end of the program: every window goes.
void EndProgram();

// The program's own settings (application name ProgramTitle).
r41::SettingsStore ProgramSettings();

}  // namespace modMain
