#pragma once

#include <optional>

#include <QMenu>

#include "chart/ChartState.h"

// The chart's custom pop-up menu as a QMenu: items with text, in item order;
// an item "caption|entry 1|entry 2" becomes a submenu whose entries are
// numbered from 1. Hidden items and entries are left out, greyed ones are
// disabled, ticked ones are checked.
namespace chart {

struct MenuChoice {
    int item;
    int subItem;  // 0 for an item without a submenu
};

void buildPopupMenu(const ChartState& state, QMenu& menu);

// The item and sub-item an action of a menu built above stands for.
std::optional<MenuChoice> menuChoiceOf(const QAction* action);

}  // namespace chart
