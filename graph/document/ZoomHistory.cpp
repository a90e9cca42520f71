/*
 * Keeps a chart's zoom windows as an undo and redo list. ZoomNodeOf captures the window the chart
 * shows now, Push records it, and Back and Forward move the 1-based position and return the node
 * to show, with null meaning the full view.
 */
#include "ZoomHistory.h"

#include "chart/SciGraphModel.h"

#include <algorithm>

clsGraphZoomNode ZoomNodeOf(const chart::SciGraphModel& chart)
{
    clsGraphZoomNode node;
    node.dblZoomMaxX = chart.ZoomMaxX();
    node.dblZoomMaxY = chart.ZoomMaxY();
    node.dblZoomMinX = chart.ZoomMinX();
    node.dblZoomMinY = chart.ZoomMinY();
    node.dblZoomMaxTX = chart.ZoomMaxTX();
    node.dblZoomMinTX = chart.ZoomMinTX();
    node.dblZoomMinRY = chart.ZoomMinRY();
    node.dblZoomMaxRY = chart.ZoomMaxRY();
    return node;
}

void ZoomHistory::Push(const clsGraphZoomNode& node)
{
    // For example, with three nodes and position 1 after two undos, Push drops nodes 2 and 3,
    // appends the new node and shows it at position 2.
    if (position_ == 0) {
        RemoveTo(0);
        nodes_.push_back(node);
        position_ = 1;
    } else if (position_ >= Count()) {
        nodes_.push_back(node);
        position_ = Count();
    } else {
        RemoveTo(position_);
        nodes_.push_back(node);
        ++position_;
    }
}

void ZoomHistory::RemoveTo(int count)
{
    while (Count() > std::max(count, 0))
        nodes_.pop_back();
    if (count == 0)
        position_ = 0;
}

const clsGraphZoomNode* ZoomHistory::Back()
{
    // At position 0 Back stays there and returns null.
    if (position_ > 0)
        --position_;
    return Shown();
}

const clsGraphZoomNode* ZoomHistory::Forward()
{
    if (!CanRedo())
        return nullptr;
    ++position_;
    return Shown();
}

const clsGraphZoomNode* ZoomHistory::Shown() const
{
    if (position_ < 1 || position_ > Count())
        return nullptr;
    return &nodes_[static_cast<std::size_t>(position_ - 1)];
}
