/*
 * Shows a modal message box described by one style number and returns the result code of the
 * button chosen. The low four bits pick the button set, the 0x70 bits the icon and the 0x300 bits
 * which button is the default. An installed modal interceptor may answer first, either with a
 * result of its own or by pressing a button of the box; otherwise the box runs with exec().
 */
#include "forms/MessageBox.h"

#include "MessageBoxFit.h"
#include "forms/ModalHook.h"

#include <QApplication>
#include <QMessageBox>

#include <vector>

namespace forms {
namespace {

struct ButtonChoice {
    QMessageBox::StandardButton button;
    int result;
};

// Any set not listed gives a single OK button.
std::vector<ButtonChoice> buttonsOf(int set)
{
    using B = QMessageBox;
    switch (set) {
    case MsgStyle::OKCancel:
        return {{B::Ok, MsgResult::OK}, {B::Cancel, MsgResult::Cancel}};
    case MsgStyle::AbortRetryIgnore:
        return {{B::Abort, MsgResult::Abort}, {B::Retry, MsgResult::Retry}, {B::Ignore, MsgResult::Ignore}};
    case MsgStyle::YesNoCancel:
        return {{B::Yes, MsgResult::Yes}, {B::No, MsgResult::No}, {B::Cancel, MsgResult::Cancel}};
    case MsgStyle::YesNo:
        return {{B::Yes, MsgResult::Yes}, {B::No, MsgResult::No}};
    case MsgStyle::RetryCancel:
        return {{B::Retry, MsgResult::Retry}, {B::Cancel, MsgResult::Cancel}};
    default:
        return {{B::Ok, MsgResult::OK}};
    }
}

QMessageBox::Icon iconOf(int style)
{
    // Only the icon bits are compared, so the button and default bits never change the icon.
    switch (style & 0x70) {
    case MsgStyle::Critical:
        return QMessageBox::Critical;
    case MsgStyle::Question:
        return QMessageBox::Question;
    case MsgStyle::Exclamation:
        return QMessageBox::Warning;
    case MsgStyle::Information:
        return QMessageBox::Information;
    default:
        return QMessageBox::NoIcon;
    }
}

}  // namespace

int MsgBox(const QString& prompt, int style, const QString& title)
{
    // An empty title falls back to the application's name.
    const QString caption = title.isEmpty() ? QApplication::applicationName() : title;
    const std::vector<ButtonChoice> choices = buttonsOf(style & 0x0F);
    QMessageBox box(iconOf(style), caption, prompt, QMessageBox::NoButton, QApplication::activeWindow());
    // Messages may carry text from outside (an instrument's record): never read it as markup.
    box.setTextFormat(Qt::PlainText);
    // The fitter is a child of the box and goes with it.
    new MessageBoxFit(&box);
    for (const ButtonChoice& choice : choices)
        box.addButton(choice.button);
    // The default index is clamped to the last button. Style bits 0x200 give index 2, and on
    // Yes/No min(2, 1) = 1, which selects No.
    const size_t defaultIndex = std::min<size_t>(static_cast<size_t>((style & 0x300) >> 8), choices.size() - 1);
    box.setDefaultButton(choices[defaultIndex].button);

    QMessageBox::StandardButton pressed = QMessageBox::NoButton;
    ModalRequest request{ModalKind::MessageBox, caption, prompt, nullptr, style};
    request.dialog = &box;
    if (auto answer = interceptModal(request)) {
        // An interceptor either answers or presses a button of the window.
        if (!box.clickedButton())
            return answer->cancelled ? MsgResult::Cancel : answer->button;
        pressed = box.standardButton(box.clickedButton());
    } else {
        pressed = static_cast<QMessageBox::StandardButton>(box.exec());
    }
    for (const ButtonChoice& choice : choices)
        if (choice.button == pressed)
            return choice.result;
    // A button outside the set, such as a close without any press, gives the sole button's result
    // on a one-button box, else Cancel.
    return choices.size() == 1 ? choices.front().result : MsgResult::Cancel;
}

}  // namespace forms
