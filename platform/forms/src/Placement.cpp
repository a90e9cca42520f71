/*
 * Keeps windows within the available area of a screen, turns twip measures into pixel geometry for
 * controls, and shows or hides pages by moving them sideways within their parent. Window placement
 * runs from availableAreaNear, which picks the area, through movedInto or fittedInto, which
 * compute the frame, to placeFrame, which applies it.
 */
#include "forms/Placement.h"

#include "forms/Screen.h"
#include "forms/Twips.h"

#include <QGuiApplication>
#include <QScreen>
#include <QVariant>
#include <QWidget>

#include <algorithm>

namespace forms {
namespace {

constexpr const char* PageProperty = "r41.page";
// In twips. isHiddenPage counts a page hidden only while its geometry misses its parent's
// rectangle.
constexpr double HiddenPageLeft = -20000;

QRect availableAreaNear(const QRect& frame)
{
    // The screen under the frame's centre; with none there, the primary screen's area.
    const QScreen* screen = QGuiApplication::screenAt(frame.center());
    return screen ? screen->availableGeometry() : Screen::availablePixels();
}

// The frame moved into the area, its top left corner first.
QRect movedInto(const QRect& frame, const QRect& area)
{
    // For an area 1024 wide from x 0 and a frame 200 wide at x 900, x becomes min(900, 824) = 824.
    // A frame wider than the area is held at the area's left edge.
    const int x = std::max(area.left(), std::min(frame.x(), area.right() + 1 - frame.width()));
    const int y = std::max(area.top(), std::min(frame.y(), area.bottom() + 1 - frame.height()));
    return QRect(QPoint(x, y), frame.size());
}

// The frame made no larger than the area, then moved into it.
QRect fittedInto(const QRect& frame, const QRect& area)
{
    return movedInto(QRect(frame.topLeft(), frame.size().boundedTo(area.size())), area);
}

}  // namespace

QRect visibleOnScreen(const QRect& frame)
{
    return fittedInto(frame, availableAreaNear(frame));
}

void keepOnScreen(QWidget* window)
{
    placeFrame(window, visibleOnScreen(window->frameGeometry()));
}

void placeFrame(QWidget* window, const QRect& place)
{
    const QRect frame = window->frameGeometry();
    // resize takes the client size, so the client shrinks by the difference in frame sizes: a
    // 820x630 frame round an 800x600 client, placed at 700x500, gets a 680x470 client.
    if (place.size() != frame.size())
        window->resize(window->size() - (frame.size() - place.size()));
    if (place.topLeft() != frame.topLeft())
        window->move(place.topLeft());
}

QRect openingPlace(const QRect& frame, const QWidget* owner, bool resizable)
{
    const QRect area = availableAreaNear(owner ? owner->window()->frameGeometry() : frame);
    // A window that cannot be resized is only moved, even when it is larger than the area.
    return resizable ? fittedInto(frame, area) : movedInto(frame, area);
}

QRect openingArea(const QWidget* owner)
{
    return owner ? availableAreaNear(owner->window()->frameGeometry()) : Screen::availablePixels();
}

void placeControl(QWidget* control, double left, double top, double width, double height)
{
    control->setGeometry(twipsToPixels(left), twipsToPixels(top), twipsToPixels(width), twipsToPixels(height));
}

void showPage(QWidget* page, double leftTwips)
{
    page->setProperty(PageProperty, true);
    page->move(twipsToPixels(leftTwips), page->y());
}

void hidePage(QWidget* page)
{
    // Both showPage and hidePage mark the widget, so a page shown earlier still counts as hidden
    // once it is moved out of its parent.
    page->setProperty(PageProperty, true);
    page->move(twipsToPixels(HiddenPageLeft), page->y());
}

bool isHiddenPage(const QWidget* widget)
{
    const QWidget* parent = widget->parentWidget();
    return widget->property(PageProperty).toBool() && parent && !widget->geometry().intersects(parent->rect());
}

}  // namespace forms
