#include "quillon/CLinkEventWnd.h"

#include "quillon/CQuillonCtrl.h"

#include <QCoreApplication>

QEvent::Type LinkNotifyEvent::Type()
{
    static const QEvent::Type type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

void LinkNotifyTarget::Attach(QObject* window)
{
    std::lock_guard lock(m_mutex);
    m_window = window;
}

void LinkNotifyTarget::Detach()
{
    std::lock_guard lock(m_mutex);
    m_window = nullptr;
}

bool LinkNotifyTarget::Post(int wParam)
{
    // Posting under the lock: the window cannot be detached (and destroyed)
    // between the check and the post.
    std::lock_guard lock(m_mutex);
    if (!m_window)
        return false;
    QCoreApplication::postEvent(m_window, new LinkNotifyEvent(wParam));
    return true;
}

CLinkEventWnd::CLinkEventWnd(CQuillonCtrl* control, std::shared_ptr<LinkNotifyTarget> target)
    : m_control(control), m_target(std::move(target))
{
    m_target->Attach(this);
}

CLinkEventWnd::~CLinkEventWnd()
{
    // Once detached no worker can post here; what is still queued for this
    // object is discarded by QObject's destructor.
    m_target->Detach();
}

void LinkNotifyTarget::Synchronise()
{
    std::lock_guard lock(m_mutex);
}

bool CLinkEventWnd::event(QEvent* e)
{
    // The event object was made by a worker under the posting lock; taking the
    // lock once here orders its creation before its use for everyone, the
    // thread checker included (Qt's own queue lock is not instrumented).
    m_target->Synchronise();
    if (e->type() != LinkNotifyEvent::Type())
        return QObject::event(e);
    OnLinkNotify(static_cast<LinkNotifyEvent*>(e)->wParam);
    return true;
}

void CLinkEventWnd::OnLinkNotify(int wParam)
{
    switch (wParam) {
    case LinkNotifyDataReceived:
        m_control->FireDataReceived();
        break;
    case LinkNotifyDisconnect:
        m_control->FireDisconnect();
        break;
    default:
        // LinkNotifyWorkerStopped and anything else: the control destroys this
        // window itself once its workers are joined.
        break;
    }
}
