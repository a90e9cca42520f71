#pragma once

#include <QString>

class QDate;
class QLineEdit;
class QTime;

namespace forms {
class Form;
}
namespace r41 {
class SettingsStore;
}

// Shared helpers of the dialogs: form positions kept relative to the main
// window, the overwrite question, removing double quotes.
//
// Positions are kept in the settings under the running title (forms::App::
// title()): section <form name> holds "Top", "Left" and "WindowState"; section
// "MainPos" + <form name> the main window's "Top" and "Left" at that time.
namespace GeneralFunctions {

void RestoreFormPosition(forms::Form& form);
void SaveFormPosition(forms::Form& form);

// A stored number; a value that is not a number, or is beyond the range of a
// double, counts as missing, so the fallback (number text) is read instead.
double SettingNumber(const r41::SettingsStore& store, const char* section, const char* key, const char* fallback);

// Places a program's main window as the section stores it: "Left", "Top",
// "Width" and "Height" in twips (0, 0, 10000 and 8000 when missing), then
// "State" as the window state (2, maximised, when missing).
void RestoreWindowPlacement(forms::Form& form, const r41::SettingsStore& store, const char* section);

// True when the file may be written: it does not exist, or the user answered
// Yes to the overwrite question. A path that cannot be examined is asked about
// as well.
bool ConfirmOverwrite(const QString& path);

// Removes every double quote from the text, in place, and returns it.
QString StripQuotes(QString& text);

// The filters of a text box whose text becomes part of a file name: a typed
// character that no file name may hold is dropped (KeyAscii set to 0), and
// text that arrives otherwise (pasted, dropped) loses those characters.
void FileNameKeyFilter(int& KeyAscii);
void FileNameTextFilter(QLineEdit& text);

// A date in the system's short date form and a time in its long time form
// (hours, minutes and seconds as the system writes them, without a time zone).
QString ShortDateText(const QDate& date);
QString LongTimeText(const QTime& time);

// The folder exports and reports go to when none is set: "Morvane/Export" in
// the user's documents folder.
QString DefaultExportFolder();

}  // namespace GeneralFunctions
