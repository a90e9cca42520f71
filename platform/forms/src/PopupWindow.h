#pragma once

#include <QWidget>

namespace forms {

// A window that opens from a widget and belongs to it: a menu, a drop-down
// list, a completion list, a tool tip.
inline bool isPopupWindow(const QWidget* window)
{
    const Qt::WindowType type = window->windowType();
    return type == Qt::Popup || type == Qt::ToolTip;
}

}  // namespace forms
