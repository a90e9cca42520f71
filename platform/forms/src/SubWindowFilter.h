#pragma once

#include <QObject>

class QMdiSubWindow;

namespace forms {

// Watches an MDI sub-window. Its frame and title bar are no control: a press
// there leaves the focus with the child's control, and activates the child
// when another one is active.
class SubWindowFilter : public QObject {
public:
    explicit SubWindowFilter(QMdiSubWindow* sub);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void activateOnPress();

    QMdiSubWindow* sub_;
};

}  // namespace forms
