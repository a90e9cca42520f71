#include "forms/StatusBar.h"

#include "forms/Twips.h"

#include "PanelRows.h"

#include <QEvent>
#include <QLabel>
#include <QLayout>
#include <QMainWindow>
#include <QStatusBar>

#include <algorithm>
#include <stdexcept>

namespace forms {

StatusBar::StatusBar(QWidget* window) : QObject(window)
{
    if (auto* main = qobject_cast<QMainWindow*>(window))
        bar_ = main->statusBar();
    else
        bar_ = new QStatusBar(window);
    bar_->setSizeGripEnabled(false);
    auto* panels = new QWidget(bar_);
    rows_ = new PanelRows(panels);
    bar_->addPermanentWidget(panels, 1);
    bar_->installEventFilter(this);
    panels->installEventFilter(this);
}

// The window's layout gives a status bar the height of one row unless told
// otherwise: the bar's minimum height follows the rows its panels take at its
// width, whenever the width or a panel changes (at the same width it only
// grows).
bool StatusBar::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Resize || event->type() == QEvent::LayoutRequest)
        fitRows();
    return QObject::eventFilter(watched, event);
}

void StatusBar::fitRows()
{
    if (bar_->width() <= 0)
        return;
    // The panels' rows first, then the bar's own layout, which forgets the
    // heights it kept, so that the bar's height is asked afresh.
    rows_->activate();
    if (QLayout* layout = bar_->layout())
        layout->activate();
    int height = bar_->heightForWidth(bar_->width());
    // At the same width the bar keeps the rows it has: a panel whose text
    // grows and shrinks again (a test's progress) would otherwise move the
    // bar and resize the window's client area at every change. A new width
    // fits the rows afresh.
    if (bar_->width() == fittedWidth_)
        height = std::max(height, bar_->minimumHeight());
    fittedWidth_ = bar_->width();
    if (height <= 0 || height == bar_->minimumHeight())
        return;
    bar_->setMinimumHeight(height);
    // The window lays the bar out again at once, not on a later pass of the
    // event loop, so a changed panel never shows half a row.
    if (QWidget* window = bar_->parentWidget(); window && window->layout())
        window->layout()->activate();
}

int StatusBar::addPanel(const QString& text, const QString& toolTip, double minWidthTwips)
{
    auto* label = new QLabel(text, rows_->parentWidget());
    label->setToolTip(toolTip);
    label->setFrameShape(QFrame::Panel);
    label->setFrameShadow(QFrame::Sunken);
    if (minWidthTwips > 0)
        label->setMinimumWidth(twipsToPixels(minWidthTwips));
    rows_->addWidget(label);
    panels_.push_back(label);
    return count();
}

QLabel* StatusBar::panel(int index) const
{
    if (index < 1 || index > count())
        throw std::out_of_range("status bar panel index out of range");
    return panels_[static_cast<size_t>(index - 1)];
}

QString StatusBar::text(int index) const { return panel(index)->text(); }
void StatusBar::setText(int index, const QString& text) { panel(index)->setText(text); }
QString StatusBar::toolTipText(int index) const { return panel(index)->toolTip(); }
void StatusBar::setToolTipText(int index, const QString& text) { panel(index)->setToolTip(text); }
void StatusBar::setVisible(bool on) { bar_->setVisible(on); }
bool StatusBar::visible() const { return bar_->isVisible(); }

}  // namespace forms
