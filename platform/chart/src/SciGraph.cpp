/*
 * A QWidget that shows its SciGraphModel base's chart from a cached image and repaints at most
 * about once per kFrameMs. Changes call requestRedraw, which marks the cache dirty and schedules a
 * paint. paintEvent re-renders only when the cache is dirty or resized, then overlays the zoom
 * band. Drags in the plot zoom, a double click restores full view, and hover, custom menu and
 * focus changes go out as signals. layout_ maps mouse positions to data and is rebuilt after each
 * resize or zoom.
 */
#include "chart/SciGraph.h"

#include <QContextMenuEvent>
#include <QMouseEvent>
#include <QPainter>

#include "chart/ChartImageExport.h"
#include "chart/ChartRenderer.h"

namespace chart {
namespace {

// Distance within which hitTest counts the mouse as over a point.
constexpr double kHoverRadius = 6.0;
// Drag boxes narrower or shorter than this after clipping to the plot count as clicks and zoom
// nothing.
constexpr double kMinZoomBox = 4.0;

}  // namespace

SciGraph::SciGraph(QWidget* parent) : QWidget(parent)
{
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(true);
    setAttribute(Qt::WA_OpaquePaintEvent);
    frameTimer_.setSingleShot(true);
    connect(&frameTimer_, &QTimer::timeout, this, [this] { update(); });
    // contextMenuEvent runs menus through this member; the default shows the menu modally at the
    // given global position.
    menuExecutor_ = [](QMenu& menu, const QPoint& pos) { return menu.exec(pos); };
}

bool SciGraph::setSGactions(int action)
{
    lastAction_ = action;
    switch (action) {
    case action::Redraw:
    case action::RedrawPoints:
        requestRedraw();
        return true;
    case action::FullView:
        showFullView();
        requestRedraw();
        return true;
    case action::Jpeg:
    case action::Bitmap:
    case action::Metafile:
        return exportImage(action);
    default:
        return true;
    }
}

bool SciGraph::exportImage(int action)
{
    // The size comes from SGnarg1 and SGnarg2 through imageSize, and an invalid size returns false
    // before any file is written.
    const ImageSize size = imageSize(SGnarg1(), SGnarg2());
    if (!size.valid)
        return false;
    switch (action) {
    case action::Jpeg: return exportJpeg(state(), SGstrarg1(), size.width, size.height);
    case action::Bitmap: return exportBitmap(state(), SGstrarg1(), size.width, size.height);
    default: return exportMetafile(state(), SGstrarg1(), size.width, size.height);
    }
}

void SciGraph::SGprepareimage(int width, int height, int, int)
{
    printImage_ = QPicture();
    if (width <= 0 || height <= 0)
        return;
    {
        // The inner scope ends the painter, and with it the recording, before the bounding rect is
        // set to the full requested area.
        QPainter painter(&printImage_);
        ChartRenderer::render(state(), painter, QRectF(0, 0, width, height), RenderStyle::Document);
    }
    printImage_.setBoundingRect(QRect(0, 0, width, height));
}

void SciGraph::SGresetimage(int, int)
{
    printImage_ = QPicture();
}

bool SciGraph::SGloadfromfile(const QString& path, r41::ReadRefusal* refusal)
{
    if (!SciGraphModel::SGloadfromfile(path, refusal))
        return false;
    requestRedraw();
    return true;
}

// updatePending_ folds repeated requests into one paint until paintEvent clears it, and a hidden
// widget only marks the cache dirty. If a whole frame has passed since the last paint the update
// is immediate; 10 ms after a paint the timer waits kFrameMs − 10.
void SciGraph::requestRedraw()
{
    cacheDirty_ = true;
    if (!isVisible() || updatePending_)
        return;
    updatePending_ = true;
    const qint64 since = sinceLastPaint_.isValid() ? sinceLastPaint_.elapsed() : kFrameMs;
    if (since >= kFrameMs)
        update();
    else
        frameTimer_.start(static_cast<int>(kFrameMs - since));
}

void SciGraph::renderCache()
{
    const qreal dpr = devicePixelRatioF();
    // The drawing covers the whole image, so an image of the right size is
    // drawn over again rather than made anew at every redraw.
    if (cache_.size() != size() * dpr || cache_.devicePixelRatio() != dpr) {
        cache_ = QImage(size() * dpr, QImage::Format_RGB32);
        cache_.setDevicePixelRatio(dpr);
    }
    QPainter painter(&cache_);
    // The area is in logical pixels because the image carries the device pixel ratio. layout_
    // comes from this render, so mouse mapping matches the screen.
    layout_ = ChartRenderer::render(state(), painter, QRectF(QPointF(0, 0), QSizeF(size())));
    cacheDirty_ = false;
    ++renderCount_;
}

void SciGraph::relayout()
{
    // Rebuilds the layout without drawing, so mouse handling sees the new geometry before the next
    // paint.
    layout_ = layoutChart(state(), QRectF(QPointF(0, 0), QSizeF(size())));
}

void SciGraph::paintEvent(QPaintEvent*)
{
    updatePending_ = false;
    frameTimer_.stop();
    // A size or ratio change since the last render also forces one.
    if (cacheDirty_ || cache_.size() != size() * devicePixelRatioF())
        renderCache();
    QPainter painter(this);
    painter.drawImage(0, 0, cache_);
    if (!band_.isNull()) {
        painter.setPen(QPen(Qt::black, 1, Qt::DashLine));
        painter.setBrush(QColor(0, 0, 255, 30));
        painter.drawRect(band_);
    }
    sinceLastPaint_.restart();
}

void SciGraph::resizeEvent(QResizeEvent*)
{
    cacheDirty_ = true;
    relayout();
}

void SciGraph::showEvent(QShowEvent*)
{
    cacheDirty_ = true;
    updatePending_ = false;
}

void SciGraph::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && layout_.plot.contains(event->position())) {
        dragStart_ = event->position();
        band_ = QRectF();
    }
    QWidget::mousePressEvent(event);
}

void SciGraph::mouseMoveEvent(QMouseEvent* event)
{
    if (dragStart_) {
        band_ = QRectF(*dragStart_, event->position()).normalized().intersected(layout_.plot);
        update();
        return;
    }
    updateHover(event->position());
}

void SciGraph::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !dragStart_)
        return;
    const QRectF box = QRectF(*dragStart_, event->position()).normalized().intersected(layout_.plot);
    dragStart_.reset();
    band_ = QRectF();
    if (box.width() < kMinZoomBox || box.height() < kMinZoomBox) {
        update();
        return;
    }
    // Both y bounds come from the first shown axis, and box.bottom gives the minimum because
    // device y grows downward. The layout is rebuilt before the redraw.
    const int primary = layout_.ranges.shownAxes.front();
    applyZoomWindow(layout_.deviceToX(box.left()), layout_.deviceToX(box.right()),
                    layout_.deviceToY(primary, box.bottom()), layout_.deviceToY(primary, box.top()));
    relayout();
    requestRedraw();
    emit ZoomApplied();
}

void SciGraph::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !ZoomActive() || !layout_.plot.contains(event->position()))
        return;
    dragStart_.reset();
    band_ = QRectF();
    showFullView();
    relayout();
    requestRedraw();
    emit ZoomRestored();
}

void SciGraph::updateHover(QPointF position)
{
    const std::optional<PointHit> hit = hitTest(state(), layout_, position, kHoverRadius);
    if (!hit) {
        hover_.reset();
        return;
    }
    // Moving within the same point emits nothing; leaving every point resets hover_, so returning
    // to it emits again.
    if (hover_ && hover_->subset == hit->subset && hover_->point == hit->point)
        return;
    hover_ = hit;
    emit DataPointHover(hit->subset, hit->point);
}

void SciGraph::contextMenuEvent(QContextMenuEvent* event)
{
    QMenu menu(this);
    buildPopupMenu(state(), menu);
    if (menu.isEmpty())
        return;
    // Nothing is emitted when menuChoiceOf gives no choice for what the menu returned.
    const std::optional<MenuChoice> choice = menuChoiceOf(menuExecutor_(menu, event->globalPos()));
    if (choice)
        emit CustomMenuChosen(choice->item, choice->subItem);
}

// A menu leaves the chart the focus: neither the focus change Qt reports
// around a pop-up menu (the menu bar's or the chart's own) nor the menu bar
// taking the keys (Alt, or a menu opened with its key) is an event of the
// chart's.
bool SciGraph::isMenuFocusChange(const QFocusEvent* event)
{
    return event->reason() == Qt::PopupFocusReason || event->reason() == Qt::MenuBarFocusReason;
}

void SciGraph::focusInEvent(QFocusEvent* event)
{
    QWidget::focusInEvent(event);
    if (!isMenuFocusChange(event))
        emit GotFocus();
}

void SciGraph::focusOutEvent(QFocusEvent* event)
{
    QWidget::focusOutEvent(event);
    if (!isMenuFocusChange(event))
        emit LostFocus();
}

}  // namespace chart
