#pragma once

// One zoom window of a chart: the limits it showed, recorded by a zoom and
// applied again by undo and redo.
class clsGraphZoomNode {
public:
    double dblZoomMinX = 0;
    double dblZoomMaxX = 0;
    double dblZoomMinY = 0;
    double dblZoomMaxY = 0;
    double dblZoomMinRY = 0;
    double dblZoomMaxRY = 0;
    double dblZoomMaxTX = 0;
    double dblZoomMinTX = 0;
};
