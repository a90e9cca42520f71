#pragma once

#include <QRect>

namespace forms {

// The screen as the forms see it: its size in twips and the mouse pointer.
namespace Screen {

// The primary screen's available area in pixels (1024 x 768 when there is no screen).
QRect availablePixels();

double width();    // the primary screen's available width, twips
double height();

// Mouse pointers the programs set: 0 default, 11 hourglass.
constexpr int PointerDefault = 0;
constexpr int PointerHourglass = 11;
void setMousePointer(int pointer);
int mousePointer();

}  // namespace Screen
}  // namespace forms
