/*
 * Translates between Qt key codes, the forms' key codes, shift states and character codes, and
 * runs the KeyDown then KeyPress steps that a form preview and a single control share. Each
 * control gets at most one ControlKeyFilter, which onKeyDown and onKeyPress fill in. A replacement
 * character is sent as a new key event, which that filter lets through untouched.
 */
#include "forms/Keys.h"

#include "DirectChild.h"
#include "KeyRouter.h"

#include <QApplication>
#include <QKeyEvent>
#include <QWidget>

namespace forms {
namespace {

struct KeyPair {
    int qt;
    int code;
};

// Several Qt keys share a code (Backtab and Tab, Enter and Return, for example), so qtKeyOf,
// searching in order, maps a code back to the first entry.
constexpr KeyPair NamedKeys[] = {
    {Qt::Key_Backspace, KeyCode::Back}, {Qt::Key_Tab, KeyCode::Tab},       {Qt::Key_Backtab, KeyCode::Tab},
    {Qt::Key_Return, KeyCode::Return},  {Qt::Key_Enter, KeyCode::Return}, {Qt::Key_Shift, KeyCode::Shift},
    {Qt::Key_Control, KeyCode::Control}, {Qt::Key_Alt, KeyCode::Menu},    {Qt::Key_Escape, KeyCode::Escape},
    {Qt::Key_Space, KeyCode::Space},    {Qt::Key_PageUp, KeyCode::PageUp}, {Qt::Key_PageDown, KeyCode::PageDown},
    {Qt::Key_End, KeyCode::End},        {Qt::Key_Home, KeyCode::Home},     {Qt::Key_Left, KeyCode::Left},
    {Qt::Key_Up, KeyCode::Up},          {Qt::Key_Right, KeyCode::Right},   {Qt::Key_Down, KeyCode::Down},
    {Qt::Key_Insert, KeyCode::Insert},  {Qt::Key_Delete, KeyCode::Delete},
};

// One control's key handlers, run after the form's preview.
class ControlKeyFilter : public QObject {
public:
    explicit ControlKeyFilter(QWidget* control) : QObject(control) { control->installEventFilter(this); }

    std::function<void(int&, int)> keyDown;
    std::function<void(int&)> keyPress;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // The replacement this filter is sending passes straight through, so the handlers do not
        // run on their own output.
        if (event->type() != QEvent::KeyPress || event == replacing_)
            return false;
        auto* target = static_cast<QWidget*>(watched);
        return runKeyHandlers(*static_cast<QKeyEvent*>(event), keyDown, keyPress,
                              [this, target](int keyAscii) { replace(target, keyAscii); });
    }

private:
    void replace(QWidget* target, int keyAscii)
    {
        QKeyEvent replaced = replacementKey(keyAscii);
        // The guard is set only while the replacement is being delivered.
        replacing_ = &replaced;
        QCoreApplication::sendEvent(target, &replaced);
        replacing_ = nullptr;
    }

    const QEvent* replacing_ = nullptr;
};

// An existing filter is reused, so a control's KeyDown and KeyPress handlers live on one object.
ControlKeyFilter* filterOf(QWidget* control)
{
    if (auto* existing = directChild<ControlKeyFilter>(control))
        return existing;
    return new ControlKeyFilter(control);
}

}  // namespace

int keyCodeOf(int qtKey)
{
    // Letters and digits have the same values in both code sets.
    if ((qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z) || (qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9))
        return qtKey;
    if (qtKey >= Qt::Key_F1 && qtKey <= Qt::Key_F24)
        return KeyCode::F1 + (qtKey - Qt::Key_F1);
    for (const KeyPair& pair : NamedKeys)
        if (pair.qt == qtKey)
            return pair.code;
    // Zero means the key has no code; runKeyHandlers then skips KeyDown.
    return 0;
}

int qtKeyOf(int keyCode)
{
    if ((keyCode >= 'A' && keyCode <= 'Z') || (keyCode >= '0' && keyCode <= '9'))
        return keyCode;
    if (keyCode >= KeyCode::F1 && keyCode < KeyCode::F1 + 24)
        return Qt::Key_F1 + (keyCode - KeyCode::F1);
    for (const KeyPair& pair : NamedKeys)
        if (pair.code == keyCode)
            return pair.qt;
    // Characters from 33 to 255 are passed through as their own key value.
    if (keyCode > 32 && keyCode < 256)
        return keyCode;     // punctuation keys carry their character
    return Qt::Key_unknown;
}

int shiftStateOf(Qt::KeyboardModifiers modifiers)
{
    int state = 0;
    if (modifiers & Qt::ShiftModifier)
        state |= ShiftState::Shift;
    if (modifiers & Qt::ControlModifier)
        state |= ShiftState::Ctrl;
    if (modifiers & Qt::AltModifier)
        state |= ShiftState::Alt;
    return state;
}

int keyAsciiOf(const QKeyEvent& event)
{
    switch (event.key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // These keys get fixed control characters whatever text the event carries.
        return 13;
    case Qt::Key_Escape:
        return 27;
    case Qt::Key_Backspace:
        return 8;
    case Qt::Key_Tab:
        return 9;
    default:
        break;
    }
    const QString text = event.text();
    // Only characters below 256 count; anything wider yields no KeyPress.
    if (!text.isEmpty() && text.at(0).unicode() < 256)
        return text.at(0).unicode();
    // Ctrl with a letter and no text gives the control code: Ctrl+C becomes 3.
    if ((event.modifiers() & Qt::ControlModifier) && event.key() >= Qt::Key_A && event.key() <= Qt::Key_Z)
        return event.key() - Qt::Key_A + 1;
    return 0;
}

bool runKeyHandlers(const QKeyEvent& event, const std::function<void(int&, int)>& keyDown,
                    const std::function<void(int&)>& keyPress, const std::function<void(int)>& replace)
{
    if (keyDown) {
        int keyCode = keyCodeOf(event.key());
        if (keyCode != 0) {
            keyDown(keyCode, shiftStateOf(event.modifiers()));
            // Setting the code to 0 in KeyDown drops the key before KeyPress runs.
            if (keyCode == 0)
                return true;
        }
    }
    const int original = keyAsciiOf(event);
    // Without a handler or a character, the original key goes on unchanged.
    if (!keyPress || original == 0)
        return false;
    int keyAscii = original;
    keyPress(keyAscii);
    // An unchanged character lets the original through; 0 drops it, and any other value is sent as
    // a replacement.
    if (keyAscii == original)
        return false;
    if (keyAscii != 0)
        replace(keyAscii);
    return true;
}

void onKeyDown(QWidget* control, std::function<void(int&, int)> handler)
{
    filterOf(control)->keyDown = std::move(handler);
}

void onKeyPress(QWidget* control, std::function<void(int&)> handler)
{
    filterOf(control)->keyPress = std::move(handler);
}

// A press and then a release are sent directly to the target.
void sendKey(QWidget* target, int qtKey, Qt::KeyboardModifiers modifiers, const QString& text)
{
    QKeyEvent press(QEvent::KeyPress, qtKey, modifiers, text);
    QCoreApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, qtKey, modifiers, text);
    QCoreApplication::sendEvent(target, &release);
}

}  // namespace forms
