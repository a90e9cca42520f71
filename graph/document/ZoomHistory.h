#pragma once

#include "clsGraphZoomNode.h"

#include <vector>

namespace chart {
class SciGraphModel;
}

// The zoom window a chart shows now, as a history entry.
clsGraphZoomNode ZoomNodeOf(const chart::SciGraphModel& chart);

// A chart's zoom history: the windows the user zoomed to, in order, and the
// position of the one shown (0: none, the full view; else 1-based).
class ZoomHistory {
public:
    // A new zoom after the shown one: the nodes after it are dropped (every
    // node when none is shown), the new node is added and shown.
    void Push(const clsGraphZoomNode& node);
    // Drops nodes from the end until count remain; 0 also shows none.
    void RemoveTo(int count);
    // Undo: one step back. The node now shown, or null for the full view.
    const clsGraphZoomNode* Back();
    // Redo: one step on. The node now shown, or null when there is none
    // further (then nothing changes).
    const clsGraphZoomNode* Forward();

    // The node at the position, or null when none is shown.
    const clsGraphZoomNode* Shown() const;
    int Count() const { return static_cast<int>(nodes_.size()); }
    int Position() const { return position_; }
    bool CanRedo() const { return position_ < Count(); }

private:
    std::vector<clsGraphZoomNode> nodes_;
    int position_ = 0;
};
