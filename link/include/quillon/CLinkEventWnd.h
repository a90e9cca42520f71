#pragma once

#include <QEvent>
#include <QObject>

#include <memory>
#include <mutex>

class CQuillonCtrl;

// WM_LINK_NOTIFY: what the worker threads post to the host thread.
constexpr int WM_LINK_NOTIFY = 1125;  // the user message base (1024) + 101

enum LinkNotify : int {
    LinkNotifyDataReceived = 0,
    LinkNotifyDisconnect = 1,
    LinkNotifyWorkerStopped = 2,
};

// One posted WM_LINK_NOTIFY.
class LinkNotifyEvent : public QEvent {
public:
    explicit LinkNotifyEvent(int wParam) : QEvent(Type()), wParam(wParam) {}
    static QEvent::Type Type();
    const int wParam;
    const int lParam = 0;
};

// Where the workers post: a handle that stays valid after the window is gone,
// so a late post is dropped instead of reaching a destroyed object.
class LinkNotifyTarget {
public:
    void Attach(QObject* window);
    void Detach();
    // Posts WM_LINK_NOTIFY with wParam to the window, from any thread.
    // False when there is no window any more.
    bool Post(int wParam);
    // Waits for a post in progress to finish (host thread).
    void Synchronise();

private:
    std::mutex m_mutex;
    QObject* m_window = nullptr;
};

// The control's hidden notification window: a receiver on the host thread
// (the thread that constructs the control). Events posted to it are delivered
// by that thread's event loop, nested loops and processEvents included, and it
// fires the control's events there.
class CLinkEventWnd : public QObject {
public:
    CLinkEventWnd(CQuillonCtrl* control, std::shared_ptr<LinkNotifyTarget> target);
    ~CLinkEventWnd() override;

protected:
    bool event(QEvent* e) override;

private:
    void OnLinkNotify(int wParam);

    CQuillonCtrl* m_control;  // not owned
    std::shared_ptr<LinkNotifyTarget> m_target;
};
