/*
 * Reports the primary screen's available area in pixels and twips, and keeps the current mouse
 * pointer value. Only the hourglass value changes the application's cursor.
 */
#include "forms/Screen.h"

#include "forms/Twips.h"

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>

namespace forms::Screen {
namespace {

int& currentPointer()
{
    static int pointer = PointerDefault;
    return pointer;
}

}  // namespace

QRect availablePixels()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    // Without a primary screen, a fixed area stands in.
    return screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
}

double width() { return pixelsToTwips(availablePixels().width()); }
double height() { return pixelsToTwips(availablePixels().height()); }

void setMousePointer(int pointer)
{
    // One override at a time: a new pointer replaces the previous one.
    if (currentPointer() == PointerHourglass)
        QGuiApplication::restoreOverrideCursor();
    // Any other value is stored only and changes no cursor.
    if (pointer == PointerHourglass)
        QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
    currentPointer() = pointer;
}

int mousePointer()
{
    return currentPointer();
}

}  // namespace forms::Screen
