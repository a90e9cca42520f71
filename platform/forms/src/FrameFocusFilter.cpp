#include "FrameFocusFilter.h"

#include <QEvent>
#include <QMdiArea>
#include <QMdiSubWindow>

namespace forms {

FrameFocusFilter::FrameFocusFilter(QWidget* window, QMdiArea* area) : QObject(window), window_(window), area_(area)
{
    window->installEventFilter(this);
}

bool FrameFocusFilter::eventFilter(QObject* watched, QEvent* event)
{
    // The window is the active one already; Qt gives the focus out once every
    // widget of it has heard of the activation.
    if (watched == window_ && event->type() == QEvent::WindowActivate) {
        const QWidget* remembered = window_->focusWidget();
        if (!remembered || !remembered->isVisible())
            focusCurrentChild();
    }
    return false;
}

void FrameFocusFilter::focusCurrentChild()
{
    QMdiSubWindow* current = area_ ? area_->currentSubWindow() : nullptr;
    if (!current || !current->isVisible())
        return;
    QWidget* control = current->isMinimized() || !current->widget() ? nullptr : current->widget()->focusWidget();
    (control && control->isVisible() ? control : current)->setFocus(Qt::ActiveWindowFocusReason);
}

}  // namespace forms
