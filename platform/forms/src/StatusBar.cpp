#include "forms/StatusBar.h"

#include "forms/Twips.h"

#include <QLabel>
#include <QMainWindow>
#include <QStatusBar>

#include <stdexcept>

namespace forms {

StatusBar::StatusBar(QWidget* window) : QObject(window)
{
    if (auto* main = qobject_cast<QMainWindow*>(window))
        bar_ = main->statusBar();
    else
        bar_ = new QStatusBar(window);
    bar_->setSizeGripEnabled(false);
}

int StatusBar::addPanel(const QString& text, const QString& toolTip, double minWidthTwips)
{
    auto* label = new QLabel(text, bar_);
    label->setToolTip(toolTip);
    label->setFrameShape(QFrame::Panel);
    label->setFrameShadow(QFrame::Sunken);
    if (minWidthTwips > 0)
        label->setMinimumWidth(twipsToPixels(minWidthTwips));
    bar_->addPermanentWidget(label);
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
