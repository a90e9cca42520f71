/*
 * Builds a window's menus from named items and keeps every item alive in one list owned by the
 * menu bar. Each item holds a Qt action, and a menu also holds its Qt menu. Every add ends in
 * adopt(), which links the item to its parent menu, gives it its own command run and wires the
 * action's trigger to click(). click() calls the handler with the item's index. Elements of a
 * named control array have a non-negative index, and more can be loaded from the existing ones or
 * unloaded at run time. Shortcuts are only shown in the caption and are delivered through
 * dispatchShortcut().
 */
#include "forms/MenuBar.h"

#include "CommandRun.h"

#include <QAction>
#include <QKeySequence>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>

#include <algorithm>
#include <stdexcept>

namespace forms {
namespace {

// Empty text means no shortcut and gives an empty key. Text Qt cannot read throws. Of a multi-key
// sequence, only the first key is kept.
QKeyCombination parseShortcut(const QString& text)
{
    if (text.isEmpty())
        return QKeyCombination();
    const QKeySequence sequence = QKeySequence::fromString(text, QKeySequence::PortableText);
    if (sequence.isEmpty())
        throw std::invalid_argument("menu shortcut not understood: " + text.toStdString());
    return sequence[0];
}

}  // namespace

// ---- MenuItem --------------------------------------------------------------

QString MenuItem::caption() const { return caption_; }

void MenuItem::setCaption(const QString& caption)
{
    caption_ = caption;
    updateText();
}

void MenuItem::updateText()
{
    if (menu_)
        menu_->setTitle(caption_);
    // Separators carry no text. A shortcut follows a tab, which Qt menus draw in the shortcut
    // column: "Save" with "Ctrl+S" gives "Save\tCtrl+S".
    if (action_ && !action_->isSeparator())
        action_->setText(shortcutText_.isEmpty() ? caption_ : caption_ + '\t' + shortcutText_);
}

bool MenuItem::checked() const { return checked_; }

// The first call makes the action checkable. checked_ is the state that click() puts back.
void MenuItem::setChecked(bool on)
{
    checked_ = on;
    action_->setCheckable(true);
    action_->setChecked(on);
}

// Enabled and visible live only in the action itself; the item keeps no copy of them.
bool MenuItem::enabled() const { return action_->isEnabled(); }
void MenuItem::setEnabled(bool on) { action_->setEnabled(on); }
bool MenuItem::visible() const { return action_->isVisible(); }
void MenuItem::setVisible(bool on) { action_->setVisible(on); }

void MenuItem::click()
{
    // Choosing an item never ticks it by itself: its handler decides.
    if (action_->isCheckable() && action_->isChecked() != checked_)
        action_->setChecked(checked_);
    // Menus and separators are never wired to click(). For them, and for items without a handler,
    // a choice ends here.
    if (!handler_)
        return;
    // The run holds its own copies: the item may go while its handler runs.
    CommandRun::run(command_, [handler = handler_, index = index_] { handler(index); });
}

// ---- MenuBar ---------------------------------------------------------------

MenuBar::MenuBar(QWidget* window) : QObject(window)
{
    // A main window's own bar is used. Any other window gets a new bar parented to it.
    if (auto* main = qobject_cast<QMainWindow*>(window)) {
        bar_ = main->menuBar();
    } else {
        bar_ = new QMenuBar(window);
    }
}

// The returned reference stays valid as the list grows, since the list holds unique pointers. The
// lambda keeps a raw item pointer, so the action must go before its item does, as
// unloadArrayItem() does.
MenuItem& MenuBar::adopt(std::unique_ptr<MenuItem> item, MenuItem* menu, QAction* before)
{
    item->parent_ = menu;
    item->command_ = std::make_shared<CommandRun>();
    if (!item->action_->isSeparator() && !item->menu_) {
        MenuItem* raw = item.get();
        QObject::connect(item->action_, &QAction::triggered, this, [raw] { raw->click(); });
    }
    // Top-level menus have no parent item: addMenu() has already placed them in the bar. A null
    // `before` appends.
    if (menu)
        menu->menu_->insertAction(before, item->action_);
    item->updateText();
    items_.push_back(std::move(item));
    return *items_.back();
}

MenuItem& MenuBar::addMenu(const QString& name, const QString& caption)
{
    auto item = std::make_unique<MenuItem>();
    item->name_ = name;
    item->caption_ = caption;
    item->menu_ = bar_->addMenu(caption);
    item->action_ = item->menu_->menuAction();
    return adopt(std::move(item), nullptr, nullptr);
}

MenuItem& MenuBar::addSubMenu(MenuItem& menu, const QString& name, const QString& caption)
{
    auto item = std::make_unique<MenuItem>();
    item->name_ = name;
    item->caption_ = caption;
    // The submenu is parented to its parent's Qt menu, and adopt() inserts its menu action there.
    item->menu_ = new QMenu(caption, menu.menu_);
    item->action_ = item->menu_->menuAction();
    return adopt(std::move(item), &menu, nullptr);
}

MenuItem& MenuBar::addItem(MenuItem& menu, const QString& name, const QString& caption, const QString& shortcut,
                           std::function<void(int)> handler)
{
    auto item = std::make_unique<MenuItem>();
    item->name_ = name;
    item->caption_ = caption;
    // A shortcut that cannot be read throws here, before any action exists, so the menu stays
    // unchanged.
    item->shortcut_ = parseShortcut(shortcut);
    item->shortcutText_ = shortcut;
    item->handler_ = std::move(handler);
    item->action_ = new QAction(menu.menu_);
    return adopt(std::move(item), &menu, nullptr);
}

MenuItem& MenuBar::addArrayItem(MenuItem& menu, const QString& name, int index, const QString& caption,
                                std::function<void(int)> handler)
{
    // Array elements never get a shortcut.
    MenuItem& item = addItem(menu, name, caption, {}, std::move(handler));
    item.index_ = index;
    return item;
}

MenuItem& MenuBar::addSeparator(MenuItem& menu, const QString& name)
{
    auto item = std::make_unique<MenuItem>();
    item->name_ = name;
    item->action_ = new QAction(menu.menu_);
    item->action_->setSeparator(true);
    return adopt(std::move(item), &menu, nullptr);
}

// Looks through the list in the order items were added and returns the first whose name and index
// both match.
MenuItem* MenuBar::item(const QString& name, int index)
{
    for (auto& item : items_)
        if (item->name_ == name && item->index_ == index)
            return item.get();
    return nullptr;
}

std::vector<MenuItem*> MenuBar::arrayItems(const QString& name)
{
    std::vector<MenuItem*> found;
    for (auto& item : items_)
        if (item->name_ == name && item->index_ >= 0)
            found.push_back(item.get());
    // Sorted by index, so indices added as 3, 0, 1 come back as 0, 1, 3.
    std::sort(found.begin(), found.end(), [](MenuItem* a, MenuItem* b) { return a->index_ < b->index_; });
    return found;
}

// Loading an index that already exists returns that element. A new one copies the caption,
// handler, visibility and enabled state of the lowest-index element, but not its tick or shortcut.
// It goes right after the highest-index element: with 0 and 1 present, loading 5 places it after
// 1.
MenuItem& MenuBar::loadArrayItem(const QString& name, int index)
{
    if (MenuItem* existing = item(name, index))
        return *existing;
    const std::vector<MenuItem*> elements = arrayItems(name);
    if (elements.empty())
        throw std::invalid_argument("no menu control array named " + name.toStdString());
    const MenuItem& model = *elements.front();
    MenuItem* menu = model.parent_;
    // Insert after the last element of the array.
    const QList<QAction*> actions = menu->menu_->actions();
    const qsizetype last = actions.indexOf(elements.back()->action_);
    // A null `before` appends when the last element is the menu's last action.
    QAction* before = last + 1 < actions.size() ? actions.at(last + 1) : nullptr;

    auto copy = std::make_unique<MenuItem>();
    copy->name_ = name;
    copy->index_ = index;
    copy->caption_ = model.caption_;
    copy->handler_ = model.handler_;
    copy->action_ = new QAction(menu->menu_);
    copy->action_->setVisible(model.action_->isVisible());
    copy->action_->setEnabled(model.action_->isEnabled());
    return adopt(std::move(copy), menu, before);
}

// An unknown name or index is ignored. Deleting the action removes it from its menu and ends its
// trigger connection before the item is freed.
void MenuBar::unloadArrayItem(const QString& name, int index)
{
    auto found = std::find_if(items_.begin(), items_.end(),
                              [&](const auto& item) { return item->name_ == name && item->index_ == index; });
    if (found == items_.end())
        return;
    delete (*found)->action_;
    items_.erase(found);
}

bool MenuBar::hasShortcut(QKeyCombination key) const
{
    // The empty key is excluded, so items without a shortcut never match.
    return std::any_of(items_.begin(), items_.end(),
                       [&](const auto& item) { return item->shortcut_ == key && key != QKeyCombination(); });
}

bool MenuBar::dispatchShortcut(QKeyCombination key)
{
    if (key == QKeyCombination())
        return false;
    // The first item added with this key wins.
    for (auto& item : items_) {
        if (item->shortcut_ != key)
            continue;
        // A disabled item (or one in a disabled menu) swallows nothing.
        for (MenuItem* it = item.get(); it; it = it->parent_)
            if (!it->action_->isEnabled())
                return false;
        item->click();
        return true;
    }
    return false;
}

}  // namespace forms
