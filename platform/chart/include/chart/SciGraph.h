#pragma once

#include <functional>
#include <optional>

#include <QElapsedTimer>
#include <QImage>
#include <QPicture>
#include <QTimer>
#include <QWidget>

#include "chart/ChartLayout.h"
#include "chart/ChartPopupMenu.h"
#include "chart/SciGraphModel.h"

// The scientific graph control as a window: the property surface of
// SciGraphModel, the actions written to SGactions, the printing image calls,
// and the events of the control as Qt signals.
//
// Property writes change the model only; writing SGactions 0 (or 3) redraws.
// Redraws coalesce: however often they are asked for, the window is drawn at
// most once per frame interval, after the last request.
//
// The user zooms by dragging a box with the left button (ZoomApplied), goes
// back to the full view by double-clicking the plot (ZoomRestored), sees
// DataPointHover when the pointer comes near another point, and opens the
// custom menu with the right button (CustomMenuChosen).
namespace chart {

class SciGraph : public QWidget, public SciGraphModel {
    Q_OBJECT

public:
    explicit SciGraph(QWidget* parent = nullptr);

    // Carries out an action before returning: 0 or 3 redraw, 19 full view,
    // 22 JPEG, 15 bitmap, 13 Windows metafile (path SGstrarg1, width SGnarg1,
    // height SGnarg2). Gives false when an image could not be written; other
    // values are stored and do nothing.
    bool setSGactions(int action);
    int SGactions() const { return lastAction_; }

    // Printing: prepare an image of w x h printer pixels, give it as a
    // metafile, and drop it again.
    void SGprepareimage(int width, int height, int x, int y);
    const QPicture& SGgetmeta() const { return printImage_; }
    void SGresetimage(int x, int y);

    bool SGloadfromfile(const QString& path, r41::ReadRefusal* refusal = nullptr);

    // Frame interval of the coalesced redraws.
    static constexpr int kFrameMs = 16;
    // Number of times the chart was drawn (for tests and benchmarks).
    int renderCount() const { return renderCount_; }

    // Test seam: shows the pop-up menu and gives the chosen action (QMenu::exec by default).
    using MenuExecutor = std::function<QAction*(QMenu&, const QPoint& globalPos)>;
    void setMenuExecutor(MenuExecutor executor) { menuExecutor_ = std::move(executor); }

    // Where the chart was last drawn (plot rectangle, axis ranges).
    const ChartLayout& chartLayout() const { return layout_; }

signals:
    void DataPointHover(int subset, int point);
    void ZoomApplied();
    void ZoomRestored();
    void ChartChanged();
    void CustomMenuChosen(int item, int subItem);
    void GotFocus();
    void LostFocus();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    static bool isMenuFocusChange(const QFocusEvent* event);
    void requestRedraw();
    void renderCache();
    // Lays the chart out over the whole window again (layout_).
    void relayout();
    bool exportImage(int action);
    void updateHover(QPointF position);

    int lastAction_ = 0;
    QImage cache_;
    bool cacheDirty_ = true;
    ChartLayout layout_;
    QElapsedTimer sinceLastPaint_;
    QTimer frameTimer_;
    bool updatePending_ = false;
    int renderCount_ = 0;

    std::optional<QPointF> dragStart_;
    QRectF band_;
    std::optional<PointHit> hover_;
    QPicture printImage_;
    MenuExecutor menuExecutor_;
};

}  // namespace chart
