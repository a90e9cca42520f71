#include "forms/Placement.h"

#include "forms/Screen.h"
#include "forms/Twips.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <algorithm>

namespace forms {
namespace {

QRect availableAreaNear(const QRect& frame)
{
    const QScreen* screen = QGuiApplication::screenAt(frame.center());
    return screen ? screen->availableGeometry() : Screen::availablePixels();
}

}  // namespace

QRect visibleOnScreen(const QRect& frame)
{
    const QRect area = availableAreaNear(frame);
    QRect placed = frame;
    placed.setWidth(std::min(frame.width(), area.width()));
    placed.setHeight(std::min(frame.height(), area.height()));
    const int x = std::clamp(placed.x(), area.left(), area.right() + 1 - placed.width());
    const int y = std::clamp(placed.y(), area.top(), area.bottom() + 1 - placed.height());
    placed.moveTo(x, y);
    return placed;
}

void keepOnScreen(QWidget* window)
{
    const QRect frame = window->frameGeometry();
    const QRect placed = visibleOnScreen(frame);
    if (placed.topLeft() != frame.topLeft())
        window->move(placed.topLeft());
    if (placed.size() != frame.size())
        window->resize(window->size() - (frame.size() - placed.size()));
}

void placeControl(QWidget* control, double left, double top, double width, double height)
{
    control->setGeometry(twipsToPixels(left), twipsToPixels(top), twipsToPixels(width), twipsToPixels(height));
}

}  // namespace forms
