#pragma once

#include <QIcon>
#include <QString>

// The pictures of the main tool bar's buttons, by the button's key: the
// desktop icon theme's standard icon where one fits, a drawn one otherwise
// (also when the desktop has no icon theme). An unknown key has none.
namespace imlToolbarIcons {

QIcon Picture(const QString& key);

}  // namespace imlToolbarIcons
