#pragma once

#include <QString>

// The mask entry controls of the graph view options' Mask page, as maskline
// sets them. Each control is an item of a control array: item 8 belongs to the
// upper mask (pen 9) and item 9 to the lower mask (pen 10). The page
// implements this view and registers itself with maskline::SetMaskView while
// it is loaded.
class MaskEntryView {
public:
    enum class Control {
        Frame,             // fUpperMask (8), frmLowerMask (9)
        FrequencyBox,      // txtUpperMaskFrequency
        ValueBox,          // txtUpperMaskDataPoint
        FrequencyLabel,    // lblMaskFrequency
        ValueLabel,        // lblDataPoint
        PointIndexLabel,   // lblPointIndex
        StepLabel,         // lblStep
        StepForward,       // cmdUpperMaskStepFwd
        StepBack,          // cmdUpperMaskStepBack
        Offset,            // cmdShiftUp
    };

    virtual ~MaskEntryView() = default;
    virtual void SetControlText(Control control, int item, const QString& text) = 0;
    virtual void SetControlEnabled(Control control, int item, bool enabled) = 0;
};
