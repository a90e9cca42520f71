#pragma once

#include <QObject>
#include <QSize>

class QMdiSubWindow;

namespace forms {

// Watches an MDI sub-window. Its frame and title bar are no control: a press
// there leaves the focus with the child's control, and activates the child
// when another one is active. It also keeps the size the child was first
// shown at.
class SubWindowFilter : public QObject {
public:
    explicit SubWindowFilter(QMdiSubWindow* sub);

    QSize firstSize() const { return firstSize_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void activateOnPress();

    QMdiSubWindow* sub_;
    QSize firstSize_;
};

}  // namespace forms
