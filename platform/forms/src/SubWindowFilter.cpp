#include "SubWindowFilter.h"

#include <QEvent>
#include <QMdiArea>
#include <QMdiSubWindow>

namespace forms {

SubWindowFilter::SubWindowFilter(QMdiSubWindow* sub) : QObject(sub), sub_(sub)
{
    sub->setFocusPolicy(Qt::NoFocus);
    sub->installEventFilter(this);
}

bool SubWindowFilter::eventFilter(QObject*, QEvent* event)
{
    if (event->type() == QEvent::Show && !firstSize_.isValid())
        firstSize_ = sub_->size();
    else if (event->type() == QEvent::MouseButtonPress)
        activateOnPress();
    return false;
}

// In a window without the focus the press only points the focus at the
// child's control: the focus, and the activation with it, come there once
// the window manager gives the window the focus.
void SubWindowFilter::activateOnPress()
{
    QMdiArea* area = sub_->mdiArea();
    if (!area || area->activeSubWindow() == sub_)
        return;
    if (sub_->isActiveWindow()) {
        area->setActiveSubWindow(sub_);
    } else if (QWidget* content = sub_->widget()) {
        QWidget* control = content->focusWidget();
        (control ? control : content)->setFocus(Qt::MouseFocusReason);
    }
}

}  // namespace forms
