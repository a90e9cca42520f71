#pragma once

#include <QString>

namespace forms {

// Result codes of the message boxes.
namespace MsgResult {
constexpr int OK = 1, Cancel = 2, Abort = 3, Retry = 4, Ignore = 5, Yes = 6, No = 7;
}

// Style codes: a button set (0 OK, 1 OK/Cancel, 2 Abort/Retry/Ignore,
// 3 Yes/No/Cancel, 4 Yes/No, 5 Retry/Cancel) plus an icon (16 stop,
// 32 question, 48 exclamation, 64 information) plus a default button
// (0 first, 256 second, 512 third).
namespace MsgStyle {
constexpr int OKOnly = 0, OKCancel = 1, AbortRetryIgnore = 2, YesNoCancel = 3, YesNo = 4, RetryCancel = 5;
constexpr int Critical = 16, Question = 32, Exclamation = 48, Information = 64;
constexpr int DefaultButton2 = 256, DefaultButton3 = 512;
}

// The system message box, modal over the active window. Returns the result
// code of the button pressed; closing it gives the Cancel (or sole) button's.
int MsgBox(const QString& prompt, int style = 0, const QString& title = {});

}  // namespace forms
