#pragma once

#include <QLabel>
#include <QMouseEvent>

#include <functional>

// A label that reports mouse presses with the button, and double clicks: the
// pen bar's pen labels, the preferences' colour boxes, the view options'
// colour swatches and the about box's labels.
class ClickLabel : public QLabel {
public:
    using QLabel::QLabel;

    std::function<void(Qt::MouseButton button)> MouseDown;
    std::function<void()> DblClick;

protected:
    void mousePressEvent(QMouseEvent* event) override
    {
        if (MouseDown)
            MouseDown(event->button());
        event->accept();
    }
    void mouseDoubleClickEvent(QMouseEvent* event) override
    {
        if (DblClick)
            DblClick();
        event->accept();
    }
};
