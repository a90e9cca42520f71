/*
 * Asks the user for a line of text under a title and returns it, or an empty string when
 * cancelled. An answer from interceptModal, when present, replaces the dialog.
 */
#include "forms/InputBox.h"

#include "forms/ModalHook.h"

#include <QApplication>
#include <QInputDialog>

namespace forms {

QString InputBox(const QString& prompt, const QString& title, const QString& defaultText, bool* cancelled)
{
    // An empty title falls back to the application's name.
    const QString caption = title.isEmpty() ? QApplication::applicationName() : title;
    bool ok = false;
    QString text;
    if (auto answer = interceptModal({ModalKind::InputBox, caption, prompt, nullptr, 0})) {
        ok = !answer->cancelled;
        text = answer->text;
    } else {
        text = QInputDialog::getText(QApplication::activeWindow(), caption, prompt, QLineEdit::Normal, defaultText, &ok);
    }
    // The cancelled flag is optional; a null pointer skips it.
    if (cancelled)
        *cancelled = !ok;
    return ok ? text : QString();
}

}  // namespace forms
