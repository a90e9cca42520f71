#pragma once

#include <QRect>

class QWidget;

namespace forms {

// A stored window place may lie off every screen (a screen removed, a
// minimised position saved). These give a place that can be seen: the rectangle
// is moved (and shrunk when needed) into the nearest screen's available area.
QRect visibleOnScreen(const QRect& frame);
void keepOnScreen(QWidget* window);

// Places a control on its form as designed: left, top, width and height in twips.
void placeControl(QWidget* control, double left, double top, double width, double height);

}  // namespace forms
