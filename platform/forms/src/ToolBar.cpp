/*
 * Builds a fixed QToolBar on a window, placed in a main window's top or left area by orientation,
 * whose buttons are numbered from 1 in the order they are added. Each button's state lives in its
 * QAction. A click resets the checked state where needed and then runs the shared ButtonClick
 * handler through the button's own CommandRun.
 */
#include "forms/ToolBar.h"

#include "CommandRun.h"

#include <QAction>
#include <QMainWindow>
#include <QToolBar>

#include <stdexcept>

namespace forms {

int ToolBarButton::value() const { return action_->isChecked() ? 1 : 0; }
void ToolBarButton::setValue(int value) { action_->setChecked(value != 0); }
bool ToolBarButton::enabled() const { return action_->isEnabled(); }
void ToolBarButton::setEnabled(bool on) { action_->setEnabled(on); }
bool ToolBarButton::visible() const { return action_->isVisible(); }
void ToolBarButton::setVisible(bool on) { action_->setVisible(on); }
QString ToolBarButton::toolTipText() const { return action_->toolTip(); }
void ToolBarButton::setToolTipText(const QString& text) { action_->setToolTip(text); }
void ToolBarButton::setPicture(const QIcon& icon) { action_->setIcon(icon); }

ToolBar::ToolBar(QWidget* window, const QString& name, Qt::Orientation orientation) : QObject(window)
{
    bar_ = new QToolBar(name, window);
    bar_->setObjectName(name);
    bar_->setOrientation(orientation);
    bar_->setMovable(false);
    if (auto* main = qobject_cast<QMainWindow*>(window))
        main->addToolBar(orientation == Qt::Horizontal ? Qt::TopToolBarArea : Qt::LeftToolBarArea, bar_);
}

ToolBarButton& ToolBar::addButton(const QString& key, const QString& toolTip, ButtonStyle style, const QIcon& picture)
{
    auto button = std::make_unique<ToolBarButton>();
    button->index_ = count() + 1;
    button->key_ = key;
    button->style_ = style;
    // Separators and placeholders get a separator action but no command and no click handler.
    if (style == ButtonStyle::Separator || style == ButtonStyle::Placeholder) {
        button->action_ = bar_->addSeparator();
    } else {
        button->action_ = bar_->addAction(picture, key);
        button->action_->setToolTip(toolTip);
        // Every button can show itself pressed; only check-style buttons toggle when clicked.
        button->action_->setCheckable(true);
        const bool toggles = style == ButtonStyle::Check || style == ButtonStyle::ButtonGroup;
        const int index = button->index_;
        button->command_ = std::make_shared<CommandRun>();
        // The action has toggled a check-style button already when this runs;
        // a default-style button goes back to the state the program gave it,
        // and so does any button whose command is running.
        connect(button->action_, &QAction::triggered, this, [this, index, toggles](bool checked) {
            // The lambda looks the button up by index; indexes stay valid because buttons are only
            // ever appended.
            ToolBarButton& clicked = this->button(index);
            if (!toggles || clicked.command_->running())
                clicked.action_->setChecked(!checked);
            // The run holds its own copies: the bar may go while its handler runs.
            if (ButtonClick)
                CommandRun::run(clicked.command_, [handler = ButtonClick, &clicked] { handler(clicked); });
        });
    }
    // Each button lives behind its own pointer, so the returned reference stays valid as more
    // buttons are added.
    buttons_.push_back(std::move(button));
    return *buttons_.back();
}

ToolBarButton& ToolBar::button(int index)
{
    if (index < 1 || index > count())
        throw std::out_of_range("tool bar button index out of range");
    return *buttons_[static_cast<size_t>(index - 1)];
}

ToolBarButton* ToolBar::button(const QString& key)
{
    // With repeated keys, the first button added wins.
    for (auto& button : buttons_)
        if (button->key_ == key)
            return button.get();
    return nullptr;
}

void ToolBar::click(int index)
{
    // Goes through the same triggered path as a user's click, check handling included.
    button(index).action_->trigger();
}

void ToolBar::setVisible(bool on) { bar_->setVisible(on); }
bool ToolBar::visible() const { return bar_->isVisible(); }

}  // namespace forms
