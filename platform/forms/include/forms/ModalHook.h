#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <optional>

class QDialog;

namespace forms {

class Form;

// Every modal interaction of a program passes through one place: modal forms,
// the system message box, the input box, the common dialogs and the printer
// set-up dialog. Normally the real window is shown; when an interceptor is
// installed (tests), it answers instead, or operates the modal form while its
// modal loop runs, or operates the dialog window and closes it.
enum class ModalKind { Form, MessageBox, InputBox, OpenFile, SaveFile, Colour, PrinterSetup };

const char* modalKindName(ModalKind kind);

struct ModalRequest {
    ModalKind kind = ModalKind::Form;
    QString title;
    QString text;            // message or prompt; a modal form's own text
    Form* form = nullptr;    // the form, for ModalKind::Form
    int style = 0;           // message-box style code, for ModalKind::MessageBox
    QDialog* dialog = nullptr;  // the dialog window: the system message box's, the printer set-up's
};

struct ModalAnswer {
    bool cancelled = false;
    int button = 0;          // message-box result code
    QString text;            // input text, file name or folder
    QStringList files;       // several chosen files (open dialog)
    std::uint32_t colour = 0;

    static ModalAnswer cancel();
    static ModalAnswer withButton(int result);
    static ModalAnswer withText(const QString& text);
    static ModalAnswer withFiles(const QStringList& files);
    static ModalAnswer withColour(std::uint32_t colour);
};

// For a dialog kind the interceptor returns the answer. For a modal form it is
// called from inside the form's modal loop and operates the form itself (its
// return value is not used). For a request that carries its dialog window, it
// may instead operate the window and close it with accept() or reject(): an
// accepted window counts as confirmed whatever the interceptor returns.
using ModalInterceptor = std::function<std::optional<ModalAnswer>(const ModalRequest&)>;

void setModalInterceptor(ModalInterceptor interceptor);  // empty: real windows
const ModalInterceptor& modalInterceptor();
bool modalIntercepted();

// Asks the interceptor for a dialog answer; empty when none is installed.
std::optional<ModalAnswer> interceptModal(const ModalRequest& request);

// On the offscreen platform with no interceptor, a modal would wait for ever:
// the program stops with the modal's kind, title and text instead.
void refuseUnattendedModal(const ModalRequest& request);

}  // namespace forms
