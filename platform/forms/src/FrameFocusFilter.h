#pragma once

#include <QObject>
#include <QPointer>

class QMdiArea;
class QWidget;

namespace forms {

// Watches a multiple-document frame's window. When the window is activated
// again (a dialog closed, the user came back from another program), Qt gives
// the focus back to the control that last had it there; when that control is
// hidden now, it gives it to the first control it finds instead, in whichever
// child that lies, and that child would become the current one by itself. A
// minimised child's controls are hidden, and a child activated while
// minimised may have pointed the focus at one of them. So the focus goes back
// to the current child then: to its control when that is in sight, else to
// its window (its icon). A control in sight, also one a click pointed the
// focus at, keeps it.
class FrameFocusFilter : public QObject {
public:
    FrameFocusFilter(QWidget* window, QMdiArea* area);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void focusCurrentChild();

    QWidget* window_;
    QPointer<QMdiArea> area_;
};

}  // namespace forms
