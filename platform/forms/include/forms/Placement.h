#pragma once

#include <QRect>

class QWidget;

namespace forms {

// A stored window place may lie off every screen (a screen removed, a
// minimised position saved). These give a place that can be seen: the rectangle
// is moved (and shrunk when needed) into the nearest screen's available area.
QRect visibleOnScreen(const QRect& frame);
void keepOnScreen(QWidget* window);

// Moves and resizes the window so that its frame (title bar and borders
// included) is `place`.
void placeFrame(QWidget* window, const QRect& place);

// A window opens wholly on the screen that holds its owner (the screen that
// holds the window itself when it has no owner): its frame is moved into that
// screen's available area, and a window that can be resized is made no larger
// than the area. A fixed window keeps its size: one larger than the area shows
// its top left corner.
QRect openingPlace(const QRect& frame, const QWidget* owner, bool resizable);

// The available area of the screen a window opens on: the screen that holds
// its owner's window, the primary screen when it has no owner. A window that
// sizes itself to its contents keeps within it.
QRect openingArea(const QWidget* owner);

// Places a control on its form as designed: left, top, width and height in twips.
void placeControl(QWidget* control, double left, double top, double width, double height);

// A form that shows pages one at a time in one place (the pages of a tab
// strip, the steps of a wizard) keeps each hidden page out of sight beyond its
// parent's left edge, with its controls and their values; showing it puts it
// back at its left (twips). A page placed this way is known as one.
void showPage(QWidget* page, double leftTwips);
void hidePage(QWidget* page);
bool isHiddenPage(const QWidget* widget);

}  // namespace forms
