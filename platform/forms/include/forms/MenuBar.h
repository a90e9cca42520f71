#pragma once

#include <QKeyCombination>
#include <QObject>
#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <vector>

class QAction;
class QMenu;
class QMenuBar;
class QWidget;

namespace forms {

class CommandRun;

// One entry of a form's menus: a top-level menu, a command or a separator.
// Items of a control array share a name and differ by index.
class MenuItem {
public:
    const QString& name() const { return name_; }
    int index() const { return index_; }          // -1 outside a control array

    QString caption() const;
    void setCaption(const QString& caption);
    bool checked() const;
    void setChecked(bool on);
    bool enabled() const;
    void setEnabled(bool on);
    bool visible() const;
    void setVisible(bool on);
    QString shortcutText() const { return shortcutText_; }

    // Runs the handler, as a user's choice does; not while it runs already
    // (waiting in DoEvents or a modal loop): a choice or shortcut then does
    // nothing, so that no command starts again inside itself.
    void click();
    QAction* action() const { return action_; }
    QMenu* menu() const { return menu_; }          // for top-level menus and submenus

private:
    friend class MenuBar;
    void updateText();

    QString name_;
    int index_ = -1;
    QString caption_;
    QString shortcutText_;
    QKeyCombination shortcut_;
    bool checked_ = false;
    QAction* action_ = nullptr;
    QMenu* menu_ = nullptr;
    MenuItem* parent_ = nullptr;
    std::function<void(int index)> handler_;
    std::shared_ptr<CommandRun> command_;
};

// The menu bar of a form's window. Shortcuts are written as "Ctrl+F4",
// "Shift+F5", "Ctrl+Shift+F5", "F11"; they are shown beside the caption and
// dispatched by the forms runtime before the focused control or any Qt
// shortcut sees the key, so none of Qt's own keys (Ctrl+W, Ctrl+F4, Ctrl+Tab
// in an MDI area) can take them.
class MenuBar : public QObject {
public:
    explicit MenuBar(QWidget* window);   // adds a QMenuBar to the window

    QMenuBar* widget() const { return bar_; }

    MenuItem& addMenu(const QString& name, const QString& caption);
    MenuItem& addSubMenu(MenuItem& menu, const QString& name, const QString& caption);
    MenuItem& addItem(MenuItem& menu, const QString& name, const QString& caption, const QString& shortcut = {},
                      std::function<void(int index)> handler = {});
    MenuItem& addArrayItem(MenuItem& menu, const QString& name, int index, const QString& caption,
                           std::function<void(int index)> handler = {});
    MenuItem& addSeparator(MenuItem& menu, const QString& name = {});

    MenuItem* item(const QString& name, int index = -1);

    // Control arrays: a new element is a copy of the element with the lowest
    // index, placed after the last element; unloading removes it.
    MenuItem& loadArrayItem(const QString& name, int index);
    void unloadArrayItem(const QString& name, int index);
    std::vector<MenuItem*> arrayItems(const QString& name);

    bool hasShortcut(QKeyCombination key) const;
    bool dispatchShortcut(QKeyCombination key);

private:
    MenuItem& adopt(std::unique_ptr<MenuItem> item, MenuItem* menu, QAction* before);

    QMenuBar* bar_;
    std::vector<std::unique_ptr<MenuItem>> items_;
};

}  // namespace forms
