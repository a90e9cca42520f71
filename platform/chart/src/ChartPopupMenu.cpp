/*
 * Builds a QMenu from the chart's menu item table and maps a triggered action back to its item.
 * Each item's text is split on '|': a single part becomes a plain action; otherwise the first part
 * names a submenu, and the later parts become its entries, each using the state and check slot of
 * the same index. Each action carries its item and sub-item as a QPoint in its data, which
 * menuChoiceOf reads back.
 */
#include "chart/ChartPopupMenu.h"

#include <QAction>

namespace chart {
namespace {

void addEntry(QMenu& menu, const QString& text, int state, int check, MenuChoice choice)
{
    if (state == menustate::Hidden)
        return;
    QAction* action = menu.addAction(text);
    action->setEnabled(state != menustate::Greyed);
    if (check == menustate::Checked) {
        action->setCheckable(true);
        action->setChecked(true);
    }
    // Stored as a QPoint so menuChoiceOf can test canConvert and recover both numbers.
    action->setData(QVariant::fromValue(QPoint(choice.item, choice.subItem)));
}

}  // namespace

void buildPopupMenu(const ChartState& state, QMenu& menu)
{
    for (int item = 0; item < kMenuItemCount; ++item) {
        const MenuItem& m = state.menu[item];
        if (m.text.isEmpty() || m.state[0] == menustate::Hidden)
            continue;
        const QStringList parts = m.text.split('|');
        if (parts.size() == 1) {
            addEntry(menu, parts[0], m.state[0], m.check[0], {item, 0});
            continue;
        }
        QMenu* sub = menu.addMenu(parts[0]);
        sub->setEnabled(m.state[0] != menustate::Greyed);
        for (int entry = 1; entry < parts.size() && entry < kMenuSubItemCount; ++entry)
            addEntry(*sub, parts[entry], m.state[entry], m.check[entry], {item, entry});
    }
}

std::optional<MenuChoice> menuChoiceOf(const QAction* action)
{
    if (action == nullptr || !action->data().canConvert<QPoint>())
        return std::nullopt;
    const QPoint p = action->data().toPoint();
    return MenuChoice{p.x(), p.y()};
}

}  // namespace chart
