#pragma once

#include <QObject>
#include <QString>

#include <vector>

class QLabel;
class QStatusBar;
class QWidget;

namespace forms {

class PanelRows;

// A status bar of numbered panels (from 1), each with its text and tooltip.
// Each panel is as wide as its text, or as designed when that is wider; a bar
// too narrow for them all shows them in further rows rather than cut a text.
// A text that gets shorter leaves the bar as high as it is until its width
// changes, so the window's client area does not jump with a changing panel.
class StatusBar : public QObject {
public:
    explicit StatusBar(QWidget* window);

    QStatusBar* widget() const { return bar_; }
    int addPanel(const QString& text, const QString& toolTip, double minWidthTwips = 0);
    int count() const { return static_cast<int>(panels_.size()); }

    QString text(int panel) const;
    void setText(int panel, const QString& text);
    QString toolTipText(int panel) const;
    void setToolTipText(int panel, const QString& text);
    void setVisible(bool on);
    bool visible() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QLabel* panel(int index) const;
    void fitRows();

    QStatusBar* bar_;
    PanelRows* rows_;
    std::vector<QLabel*> panels_;
    int fittedWidth_ = -1;  // the bar's width when its rows were last fitted
};

}  // namespace forms
