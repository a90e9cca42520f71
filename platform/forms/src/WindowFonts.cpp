#include "WindowFonts.h"

#include "PopupWindow.h"
#include "forms/Appearance.h"
#include "forms/Form.h"

#include <QApplication>
#include <QEvent>
#include <QWidget>

namespace forms {
namespace {

WindowFonts*& filterInstance()
{
    static WindowFonts* filter = nullptr;
    return filter;
}

bool laidOutByQt(const QWidget* window)
{
    const Qt::WindowType type = window->windowType();
    return (type == Qt::Window || type == Qt::Dialog || type == Qt::Sheet || type == Qt::Tool) && !formOf(window);
}

}  // namespace

void WindowFonts::ensureInstalled()
{
    if (filterInstance() || !qApp)
        return;
    filterInstance() = new WindowFonts;
    filterInstance()->setParent(qApp);
    qApp->installEventFilter(filterInstance());
}

bool WindowFonts::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::Polish || !watched->isWidgetType())
        return false;
    auto* window = static_cast<QWidget*>(watched);
    // A window that chose its own font keeps it.
    if (!window->isWindow() || window->testAttribute(Qt::WA_SetFont))
        return false;
    if (isPopupWindow(window) && window->parentWidget()) {
        // Inherits the font of the widget it opens from, now and when that changes.
        window->setAttribute(Qt::WA_WindowPropagation);
        window->setFont(QFont());
    } else if (laidOutByQt(window)) {
        window->setFont(desktopFont());
    }
    return false;
}

}  // namespace forms
