/*
 * Lays out panels left to right at their preferred sizes, starting a new row whenever the next one
 * would pass the right edge. The height therefore depends on the width. arrange() both measures,
 * for heightForWidth(), and places, for setGeometry().
 */
#include "PanelRows.h"

#include <QWidget>

#include <algorithm>

namespace forms {

PanelRows::PanelRows(QWidget* parent) : QLayout(parent)
{
    setContentsMargins(0, 0, 0, 0);
    setSpacing(2);
}

// The layout owns its items and deletes each one.
PanelRows::~PanelRows()
{
    while (QLayoutItem* item = takeAt(0))
        delete item;
}

void PanelRows::addItem(QLayoutItem* item) { items_.append(item); }
int PanelRows::count() const { return static_cast<int>(items_.size()); }
QLayoutItem* PanelRows::itemAt(int index) const { return items_.value(index); }

QLayoutItem* PanelRows::takeAt(int index)
{
    return index >= 0 && index < items_.size() ? items_.takeAt(index) : nullptr;
}

Qt::Orientations PanelRows::expandingDirections() const { return {}; }
bool PanelRows::hasHeightForWidth() const { return true; }

int PanelRows::heightForWidth(int width) const
{
    return arrange(QRect(0, 0, width, 0), false);
}

// The preferred size, grown to at least the minimum.
QSize PanelRows::panelSize(const QLayoutItem* item) const
{
    return item->sizeHint().expandedTo(item->minimumSize());
}

QSize PanelRows::sizeHint() const
{
    // Everything on one row: panels 100 and 50 wide give 100 + 2 + 50 = 152, as tall as the
    // tallest.
    QSize size(0, 0);
    for (const QLayoutItem* item : items_) {
        if (item->isEmpty())
            continue;
        const QSize panel = panelSize(item);
        size.rwidth() += (size.width() > 0 ? spacing() : 0) + panel.width();
        size.setHeight(std::max(size.height(), panel.height()));
    }
    return size;
}

QSize PanelRows::minimumSize() const
{
    // The largest single panel, since each can sit on a row of its own.
    QSize size(0, 0);
    for (const QLayoutItem* item : items_)
        if (!item->isEmpty())
            size = size.expandedTo(panelSize(item));
    return size;
}

void PanelRows::setGeometry(const QRect& rect)
{
    QLayout::setGeometry(rect);
    arrange(rect, true);
}

int PanelRows::arrange(const QRect& rect, bool place) const
{
    int x = rect.x(), y = rect.y(), rowHeight = 0;
    for (QLayoutItem* item : items_) {
        if (item->isEmpty())
            continue;
        const QSize panel = panelSize(item);
        // A row that already holds a panel wraps. A panel wider than the whole area still gets a
        // row alone, its width clipped. At width 200, panels 120 and 100 wrap, because 122 + 100 >
        // 200.
        if (x > rect.x() && x + panel.width() > rect.x() + rect.width()) {
            x = rect.x();
            y += rowHeight + spacing();
            rowHeight = 0;
        }
        if (place)
            item->setGeometry(QRect(QPoint(x, y), QSize(std::min(panel.width(), rect.width()), panel.height())));
        x += panel.width() + spacing();
        rowHeight = std::max(rowHeight, panel.height());
    }
    // The height used, measured from the area's top.
    return y + rowHeight - rect.y();
}

}  // namespace forms
