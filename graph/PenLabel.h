#pragma once

#include <QLabel>
#include <QMouseEvent>

#include <functional>

// A pen label of the pen bar: a label that reports mouse presses with the button.
class PenLabel : public QLabel {
public:
    using QLabel::QLabel;

    std::function<void(Qt::MouseButton button)> MouseDown;

protected:
    void mousePressEvent(QMouseEvent* event) override
    {
        if (MouseDown)
            MouseDown(event->button());
        event->accept();
    }
};
