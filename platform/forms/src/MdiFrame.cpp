#include "forms/MdiFrame.h"

#include "DirectChild.h"
#include "FrameFocusFilter.h"
#include "KeyRouter.h"
#include "SubWindowFilter.h"

#include <QCoreApplication>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>

#include <algorithm>
#include <cmath>

namespace forms {
namespace {

// The windows that arranging places: the shown ones that are not minimised.
std::vector<QMdiSubWindow*> arrangedWindows(QMdiArea* area, QMdiArea::WindowOrder order)
{
    std::vector<QMdiSubWindow*> windows;
    for (QMdiSubWindow* sub : area->subWindowList(order))
        if (sub->isVisible() && !sub->isMinimized())
            windows.push_back(sub);
    return windows;
}

// A cascaded window keeps its size where it fits in the room right of and
// below its place, else takes the size it was first shown at, cut to the
// room when that does not fit either.
QSize cascadeSize(QMdiSubWindow* sub, QSize room)
{
    QSize size = sub->size();
    if (size.boundedTo(room) != size) {
        const SubWindowFilter* filter = directChild<SubWindowFilter>(sub);
        if (filter && filter->firstSize().isValid())
            size = filter->firstSize();
    }
    return size.boundedTo(room);
}

}  // namespace

MdiFrame::MdiFrame(QString name) : Form(std::move(name)) {}

MdiFrame::~MdiFrame()
{
    // Children may outlive the frame object: their windows go with it (while
    // the application still exists), and they no longer belong to it.
    const std::vector<Child> children = children_;
    for (const Child& c : children) {
        if (QCoreApplication::instance())
            c.form->destroyWindow();
        c.form->setMdiChild(nullptr);
    }
    children_.clear();
}

QWidget* MdiFrame::createWindow()
{
    auto* window = new QMainWindow;
    area_ = new QMdiArea(window);
    area_->setBackground(window->palette().brush(QPalette::Dark));
    window->setCentralWidget(area_);
    QObject::connect(area_, &QMdiArea::subWindowActivated, area_,
                     [this](QMdiSubWindow* sub) { subWindowActivated(sub); });
    new FrameFocusFilter(window, area_);
    // The MDI area filters Ctrl+Tab application-wide; the menus come first.
    KeyRouter::reinstall();
    return window;
}

QMainWindow* MdiFrame::mainWindow()
{
    return static_cast<QMainWindow*>(window());
}

QMdiArea* MdiFrame::mdiArea()
{
    ensureLoaded();
    return area_;
}

QMdiSubWindow* MdiFrame::attachChild(Form* child, QWidget* content)
{
    QMdiSubWindow* sub = mdiArea()->addSubWindow(content);
    // The sub-window's own menu would claim Ctrl+F4 and Ctrl+W; the frame's
    // menus decide what those keys do.
    sub->setSystemMenu(nullptr);
    sub->setAttribute(Qt::WA_DeleteOnClose, false);
    // A click on the active child's close button finds the focus still with
    // its control.
    new SubWindowFilter(sub);
    children_.push_back({child, sub});
    return sub;
}

void MdiFrame::detachChild(Form* child)
{
    auto found = std::find_if(children_.begin(), children_.end(), [&](const Child& c) { return c.form == child; });
    if (found == children_.end())
        return;
    if (found->window && area_)
        area_->removeSubWindow(found->window);
    children_.erase(found);
    if (active_ == child) {
        active_ = nullptr;
        QMdiSubWindow* next = area_ ? area_->currentSubWindow() : nullptr;
        for (const Child& c : children_)
            if (c.window == next)
                active_ = c.form;
        if (!active_ && !children_.empty())
            activate(children_.back().form);
    }
}

void MdiFrame::subWindowActivated(QMdiSubWindow* window)
{
    // Null arrives when the frame loses the focus to a dialog: the current
    // document stays what it was.
    if (!window)
        return;
    for (const Child& c : children_) {
        if (c.window == window && active_ != c.form) {
            active_ = c.form;
            c.form->windowActivated();
        }
    }
}

Form* MdiFrame::ActiveForm() const
{
    return active_;
}

std::vector<Form*> MdiFrame::children() const
{
    std::vector<Form*> forms;
    for (const Child& c : children_)
        forms.push_back(c.form);
    return forms;
}

void MdiFrame::activate(Form* child)
{
    for (const Child& c : children_) {
        if (c.form == child && c.window) {
            area_->setActiveSubWindow(c.window);
            if (active_ != child) {
                active_ = child;
                child->windowActivated();
            }
        }
    }
}

bool MdiFrame::unloadChildren()
{
    // Newest first, as the window system closes them; a refusal stops here.
    while (!children_.empty()) {
        const size_t before = children_.size();
        Form* child = children_.back().form;
        if (!child->unload(UnloadMode::MdiForm) || children_.size() == before)
            return false;
    }
    return true;
}

void MdiFrame::Arrange(ArrangeMode mode)
{
    if (!area_)
        return;
    switch (mode) {
    case ArrangeMode::Cascade:
        cascade();
        break;
    case ArrangeMode::TileHorizontal:
        tile(true);
        break;
    case ArrangeMode::TileVertical:
        tile(false);
        break;
    case ArrangeMode::ArrangeIcons:
        arrangeIcons();
        break;
    }
    raiseIcons();
}

// The minimised children's icons lie in front of the arranged windows, the
// active child's last: a minimised active child stays in sight, where its
// icon can bring it back.
void MdiFrame::raiseIcons()
{
    QMdiSubWindow* current = area_->currentSubWindow();
    for (QMdiSubWindow* sub : area_->subWindowList(QMdiArea::CreationOrder))
        if (sub != current && sub->isVisible() && sub->isMinimized())
            sub->raise();
    if (current && current->isVisible() && current->isMinimized())
        current->raise();
}

// The windows from the top left corner down and to the right, each a title
// bar's height further, the active one last and in front.
void MdiFrame::cascade()
{
    const std::vector<QMdiSubWindow*> windows = arrangedWindows(area_, QMdiArea::ActivationHistoryOrder);
    if (windows.empty())
        return;
    const QRect space = area_->viewport()->rect();
    const QWidget* content = windows.front()->widget();
    const int step = std::max(1, content ? content->geometry().top() : 0);
    // A place leaves at least half the area below it; further windows start
    // again at the top.
    const int places = std::max(1, space.height() / 2 / step);
    for (size_t i = 0; i < windows.size(); ++i) {
        QMdiSubWindow* sub = windows[i];
        sub->showNormal();
        const QPoint place = space.topLeft() + QPoint(1, 1) * (step * static_cast<int>(i % places));
        const QSize room(space.right() - place.x() + 1, space.bottom() - place.y() + 1);
        sub->setGeometry(QRect(place, cascadeSize(sub, room)));
        sub->raise();
    }
}

// Horizontal tiling stacks the windows one above the other (each as wide as
// the area); vertical tiling puts them side by side. The minimised children's
// icons go to their row along the bottom first, and the tiles share the area
// above it: no tile, brought to the front later, covers an icon.
void MdiFrame::tile(bool stackVertically)
{
    const std::vector<QMdiSubWindow*> windows = arrangedWindows(area_, QMdiArea::CreationOrder);
    if (windows.empty())
        return;
    QRect space = area_->viewport()->rect();
    const int iconsTop = arrangeIcons();
    if (iconsTop > space.top())
        space.setBottom(iconsTop - 1);
    const int n = static_cast<int>(windows.size());
    for (int i = 0; i < n; ++i) {
        windows[i]->showNormal();
        if (stackVertically) {
            const int h = space.height() / n;
            windows[i]->setGeometry(0, i * h, space.width(), h);
        } else {
            const int w = space.width() / n;
            windows[i]->setGeometry(i * w, 0, w, space.height());
        }
    }
}

// The minimised children's icons in a row along the bottom of the area, left
// to right; the top of the row (the area's bottom when there is none).
int MdiFrame::arrangeIcons()
{
    const QRect space = area_->viewport()->rect();
    int x = 0;
    int top = space.bottom() + 1;
    for (QMdiSubWindow* sub : area_->subWindowList(QMdiArea::CreationOrder)) {
        if (!sub->isMinimized() || !sub->isVisible())
            continue;
        const QSize size = sub->size();
        sub->move(x, space.height() - size.height());
        x += size.width();
        top = std::min(top, sub->y());
    }
    return top;
}

}  // namespace forms
