#pragma once

#include <functional>

class QAbstractButton;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QListWidget;
class QRadioButton;
class QSlider;
class QTabBar;
class QTabWidget;
class QTextEdit;

namespace forms {

// Change handlers of the controls. Each is raised when the value changes,
// whether the user or the program changed it, and only when it really
// changes; forms that fill their controls from code guard their handlers with
// a "dialog ready" flag. A command button's handler is not run again while it
// runs (a click while it waits in DoEvents is dropped), as a menu item's.
void onClick(QAbstractButton* button, std::function<void()> handler);   // command buttons
void onClick(QCheckBox* box, std::function<void()> handler);            // Value changed
void onClick(QRadioButton* option, std::function<void()> handler);      // became selected
void onClick(QComboBox* combo, std::function<void()> handler);          // ListIndex changed
void onClick(QListWidget* list, std::function<void()> handler);         // ListIndex changed
void onChange(QComboBox* combo, std::function<void()> handler);         // edit text changed
void onChange(QLineEdit* text, std::function<void()> handler);          // Text changed
void onChange(QTextEdit* text, std::function<void()> handler);
void onChange(QSlider* slider, std::function<void()> handler);          // Value changed
void onClick(QTabWidget* tabs, std::function<void(int previousTab)> handler);
void onClick(QTabBar* tabs, std::function<void(int previousTab)> handler);

// Values as the forms read and write them.
int checkValue(const QCheckBox* box);              // 0 unchecked, 1 checked, 2 grey
void setCheckValue(QCheckBox* box, int value);
int listIndex(const QComboBox* combo);             // -1 when nothing is chosen
void setListIndex(QComboBox* combo, int index);

}  // namespace forms
