#include "FormWindowFilter.h"

#include "forms/Form.h"

#include <QEvent>

namespace forms {

FormWindowFilter::FormWindowFilter(Form* form, QObject* window) : QObject(window), form_(form)
{
    window->installEventFilter(this);
}

bool FormWindowFilter::eventFilter(QObject* watched, QEvent* event)
{
    // A window that is being destroyed later no longer speaks for its form.
    if (form_->windowIfLoaded() != watched)
        return false;
    switch (event->type()) {
    case QEvent::Close:
        event->ignore();
        form_->closeRequested();
        return true;
    case QEvent::WindowActivate:
        form_->windowActivated();
        break;
    case QEvent::Resize:
        form_->windowResized();
        break;
    case QEvent::Hide:
        if (!event->spontaneous())   // not a minimise by the window system
            form_->windowHidden();
        break;
    default:
        break;
    }
    return false;
}

}  // namespace forms
