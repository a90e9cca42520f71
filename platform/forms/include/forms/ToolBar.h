#pragma once

#include <QIcon>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

class QAction;
class QToolBar;
class QWidget;

namespace forms {

class CommandRun;

enum class ButtonStyle { Default = 0, Check = 1, ButtonGroup = 2, Separator = 3, Placeholder = 4 };

// One button of a tool bar, numbered from 1.
class ToolBarButton {
public:
    int index() const { return index_; }
    const QString& key() const { return key_; }
    ButtonStyle style() const { return style_; }

    int value() const;             // 1 pressed, 0 not
    void setValue(int value);      // from code: raises no click; any style may be shown pressed
    bool enabled() const;
    void setEnabled(bool on);
    bool visible() const;
    void setVisible(bool on);
    QString toolTipText() const;
    void setToolTipText(const QString& text);
    void setPicture(const QIcon& icon);
    QAction* action() const { return action_; }

private:
    friend class ToolBar;
    int index_ = 0;
    QString key_;
    ButtonStyle style_ = ButtonStyle::Default;
    QAction* action_ = nullptr;
    std::shared_ptr<CommandRun> command_;
};

// A tool bar of a form's window. Clicking a button (or click() from code)
// toggles a check-style button first, then raises ButtonClick. A default-style
// button keeps the pressed state the program gave it when clicked. A click on
// a button whose ButtonClick still runs (waiting in DoEvents or a modal loop)
// does nothing, toggles nothing, so that no command starts again inside itself.
class ToolBar : public QObject {
public:
    ToolBar(QWidget* window, const QString& name, Qt::Orientation orientation = Qt::Horizontal);

    QToolBar* widget() const { return bar_; }
    ToolBarButton& addButton(const QString& key, const QString& toolTip, ButtonStyle style = ButtonStyle::Default,
                             const QIcon& picture = {});
    ToolBarButton& button(int index);            // 1-based
    ToolBarButton* button(const QString& key);
    int count() const { return static_cast<int>(buttons_.size()); }
    void click(int index);
    void setVisible(bool on);
    bool visible() const;

    std::function<void(ToolBarButton&)> ButtonClick;

private:
    QToolBar* bar_;
    std::vector<std::unique_ptr<ToolBarButton>> buttons_;
};

}  // namespace forms
