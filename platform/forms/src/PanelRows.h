#pragma once

#include <QLayout>
#include <QList>

namespace forms {

// Lays out a status bar's panels from left to right, each as wide as its text
// (or its designed width when that is more), and goes on in a further row
// where the next panel would not fit: a bar too narrow for all its panels
// grows higher instead of cutting their texts.
class PanelRows : public QLayout {
public:
    explicit PanelRows(QWidget* parent);
    ~PanelRows() override;

    void addItem(QLayoutItem* item) override;
    int count() const override;
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;

    Qt::Orientations expandingDirections() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;       // every panel in one row
    QSize minimumSize() const override;    // the widest panel
    void setGeometry(const QRect& rect) override;

private:
    // Places the panels in the rectangle when asked and returns the height
    // their rows take.
    int arrange(const QRect& rect, bool place) const;
    QSize panelSize(const QLayoutItem* item) const;

    QList<QLayoutItem*> items_;
};

}  // namespace forms
