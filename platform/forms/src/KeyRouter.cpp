#include "KeyRouter.h"

#include "DirectChild.h"
#include "forms/Form.h"
#include "forms/Keys.h"
#include "forms/MenuBar.h"

#include <QApplication>
#include <QKeyEvent>
#include <QWidget>

#include <algorithm>

namespace forms {
namespace {

KeyRouter*& routerInstance()
{
    static KeyRouter* router = nullptr;
    return router;
}

// The replacement event being delivered; the router lets it pass untouched.
const QEvent*& replacementInFlight()
{
    static const QEvent* event = nullptr;
    return event;
}

}  // namespace

void KeyRouter::ensureInstalled()
{
    if (routerInstance() || !qApp)
        return;
    routerInstance() = new KeyRouter;
    routerInstance()->setParent(qApp);
    qApp->installEventFilter(routerInstance());
}

void KeyRouter::reinstall()
{
    ensureInstalled();
    if (!routerInstance())
        return;
    qApp->removeEventFilter(routerInstance());
    qApp->installEventFilter(routerInstance());
}

QKeyEvent replacementKey(int keyAscii)
{
    const int keyCode = keyAscii >= 'a' && keyAscii <= 'z' ? keyAscii - ('a' - 'A') : keyAscii;
    return QKeyEvent(QEvent::KeyPress, qtKeyOf(keyCode), Qt::NoModifier, QString(QChar(keyAscii)));
}

void KeyRouter::sendReplacement(QWidget* target, int keyAscii)
{
    QKeyEvent replaced = replacementKey(keyAscii);
    const QEvent* previous = replacementInFlight();
    replacementInFlight() = &replaced;
    QCoreApplication::sendEvent(target, &replaced);
    replacementInFlight() = previous;
}

bool KeyRouter::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    if (type != QEvent::KeyPress && type != QEvent::KeyRelease && type != QEvent::ShortcutOverride)
        return false;
    if (event == replacementInFlight() || !watched->isWidgetType())
        return false;
    auto* target = static_cast<QWidget*>(watched);
    auto* key = static_cast<QKeyEvent*>(event);
    if (type == QEvent::ShortcutOverride) {
        // Claim the menus' keys as plain key presses, ahead of Qt's shortcuts.
        if (menuShortcut(target, key, false)) {
            event->accept();
            return true;
        }
        return false;
    }
    // A later stop of a key that the router is delivering: the form has seen it.
    if (std::find(delivering_.begin(), delivering_.end(), event) != delivering_.end())
        return false;
    if (type == QEvent::KeyRelease) {
        if (previewRelease(target, key))
            return true;
    } else if (menuShortcut(target, key, true) || preview(target, key)) {
        return true;
    }
    return deliverOnwards(target, key);
}

bool KeyRouter::deliverOnwards(QWidget* target, QKeyEvent* event)
{
    // Outside every form no preview can come later on the way.
    if (!formOf(target))
        return false;
    // Qt's own delivery (not a new sending, which would try the shortcuts
    // again), from this receiver up the parents while they ignore the key.
    delivering_.push_back(event);
    QCoreApplication::instance()->notify(target, event);
    delivering_.pop_back();
    // The key went its whole way: the delivery that brought it here ends.
    event->accept();
    return true;
}

bool KeyRouter::menuShortcut(QWidget* target, QKeyEvent* event, bool dispatch)
{
    QWidget* top = target->window();
    if (!top)
        return false;
    auto* menus = directChild<MenuBar>(top);
    if (!menus)
        return false;
    const QKeyCombination combination(event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier),
                                      Qt::Key(event->key()));
    return dispatch ? menus->dispatchShortcut(combination) : menus->hasShortcut(combination);
}

bool KeyRouter::previewRelease(QWidget* target, QKeyEvent* event)
{
    Form* form = formOf(target);
    if (!form || !form->KeyPreview || event->isAutoRepeat())
        return false;
    int keyCode = keyCodeOf(event->key());
    if (keyCode == 0)
        return false;
    form->Form_KeyUp(keyCode, shiftStateOf(event->modifiers()));
    return keyCode == 0;
}

bool KeyRouter::preview(QWidget* target, QKeyEvent* event)
{
    Form* form = formOf(target);
    if (!form || !form->KeyPreview)
        return false;
    return runKeyHandlers(
        *event, [form](int& keyCode, int shift) { form->Form_KeyDown(keyCode, shift); },
        [form](int& keyAscii) { form->Form_KeyPress(keyAscii); },
        [target](int keyAscii) { sendReplacement(target, keyAscii); });
}

}  // namespace forms
