// The mask page of the graph view options: the upper and lower limit masks
// (pens 9 and 10) switched on and off, entered point by point and shifted.
#include "frmOptions.h"

#include "DocumentTypes.h"
#include "KeyFilter.h"
#include "MainModuleGlobals.h"
#include "TypedValue.h"
#include "document/frmDocument.h"
#include "document/frmMaskOffset.h"
#include "maskline.h"

#include "chart/ChartTypes.h"
#include "forms/App.h"
#include "forms/Events.h"
#include "forms/Keys.h"
#include "forms/MessageBox.h"

#include <cmath>
#include <limits>

namespace {

// Digits and the engineering letters; M and m both mega, U micro, e the exponent.
constexpr KeyFilter kMaskKeys{"\b-.0123456789CEGKTcgktu", "MmUe", "MMuE"};

void SetMaskLineTypes(chart::SciGraph& chart, int lineType)
{
    for (int subset : {maskline::UpperMask, maskline::UpperMask + PenSubsetGroup::AltOffset, maskline::LowerMask,
                       maskline::LowerMask + PenSubsetGroup::AltOffset})
        chart.setSubsetLineTypes(subset, lineType);
}

}  // namespace

// ---- switching the masks on and off ----

void frmOptions::chkEnableMasks_Click()
{
    frmDocument* document = ReadyDocument();
    if (!document)
        return;
    chart::SciGraph& chart = *document->sgGraph;
    // Unticked: the text in cell 0,0 of the mask table marks the masks as on, so this branch
    // empties it, turns mask entry off and draws the mask pens with plain lines.
    if (forms::checkValue(chkEnableMasks.get()) == 0) {
        // Read before the marker is cleared. Unticking after a refused confirmation runs this
        // branch with the masks already off, so the document is not marked modified.
        const bool wereOn = MasksOn(chart);
        maskline::EnableMaskEntry(false);
        // The mask table is made the working table first, so the text call below writes into it
        // and not into whatever table was selected before.
        chart.setWorkingTable(ChartTable::MaskTable);
        chart.setTAText(0, 0, QString());
        SetMaskLineTypes(chart, ChartCode::LinePlain);
        chart.setSGactions(ChartAction::Redraw);
        // The mask table is saved with the plot.
        if (wereOn)
            document->SetModified();
        return;
    }
    // Switching on asks first. Only OK goes on, since the message's title warns that the pen 9 and
    // 10 data is erased.
    const int answer = Message(QStringLiteral("Enable pen 9 and 10 masks?"), forms::MsgStyle::OKCancel, QStringLiteral("Erase pen 9 10 Data"));
    // Checked again after the modal, because the document can close while the message is shown.
    // The dialog then returns without touching the chart.
    if (!Document())
        return;
    if (answer != forms::MsgResult::OK) {
        // Unticking runs the switching off.
        forms::setCheckValue(chkEnableMasks.get(), 0);
        return;
    }
    // Both stored mask point indexes go back to 0 in the running title settings before the locks,
    // line types and indexes are set up.
    MainModule::RunningTitleSettings().setAll({{"Mask", "iUpperIndex", "0"}, {"Mask", "iLowerIndex", "0"}});
    document->UpdatePenLock(maskline::UpperMask, true);
    document->UpdatePenLock(maskline::LowerMask, true);
    // The pen page shows the locks as they now are.
    SetRow(chkLock, [document](int pen) { return document->GetPenLock(static_cast<std::int16_t>(pen)) == 1; });
    maskline::ClearMaskExtras();
    SetMaskLineTypes(chart, chart::linetype::Dash);
    maskline::LoadMaskIndexes();
    maskline::EnableMaskEntry(true);
    chart.setWorkingTable(ChartTable::MaskTable);
    // The marker is written last, after the mask table is made the working table, so the masks
    // read as on only once entry is enabled.
    chart.setTAText(0, 0, QString::fromLatin1(maskline::MaskOnText));
    document->gbfModified = true;
}

// ---- points ----

bool frmOptions::StoreMaskPoint(int Index)
{
    // Returns false with no document so that StepMaskPoint neither steps nor shows a point.
    if (!Document())
        return false;
    // Index is the mask pen number (maskline::UpperMask or LowerMask), which also indexes the box
    // arrays.
    const QString frequencyText = txtUpperMaskFrequency[Index]->text();
    const QString valueText = txtUpperMaskDataPoint[Index]->text();
    // Boxes that still hold what was shown store nothing: a point the user
    // only stepped over stays exactly as it was.
    if (frequencyText == shownFrequency_[Index] && valueText == shownValue_[Index])
        return true;
    // An empty frequency box stores 0 and an empty value box stores NoDataValue. A frequency that
    // does not parse leaves the optional empty.
    const std::optional<std::int32_t> frequency =
        frequencyText.isEmpty() ? std::optional<std::int32_t>(0) : TypedValue::Hertz(frequencyText);
    const double value = valueText.isEmpty() ? NoDataValue : TypedValue::Number(valueText);
    // A value beyond the float range is refused, for example 5e39 against a maximum near 3.4e38.
    // The point is then kept as it was and false is returned.
    if (!frequency || std::abs(value) > std::numeric_limits<float>::max()) {
        Message(QStringLiteral("The mask point is out of range and was not stored."), forms::MsgStyle::Exclamation,
                QStringLiteral("Mask Point"));
        return false;
    }
    maskline::SetMaskPoint(*frequency, value, Index);
    return true;
}

// Stores the boxes first and stops if they are refused, so the index stays on the point the user
// must correct. Otherwise it steps that mask's index by delta and shows the point there, which
// refreshes the shown copies through SetControlText.
void frmOptions::StepMaskPoint(int Index, std::int16_t delta)
{
    if (!StoreMaskPoint(Index))
        return;
    // Any Index other than UpperMask steps the lower mask's index.
    if (Index == maskline::UpperMask)
        maskline::StepUpperIndex(delta);
    else
        maskline::StepLowerIndex(delta);
    maskline::ShowMaskPoint(Index);
}

void frmOptions::cmdUpperMaskStepFwd_Click(int Index)
{
    StepMaskPoint(Index, 1);
}

void frmOptions::cmdUpperMaskStepBack_Click(int Index)
{
    StepMaskPoint(Index, -1);
}

void frmOptions::cmdShiftUp_Click(int Index)
{
    if (!Document())
        return;
    // The offset comes from a modal prompt whose wording follows Index. The document is checked
    // again afterwards because it can close while the prompt is open.
    const double offset = forms::the<frmMaskOffset>().GetOffset(
        this, Index == maskline::UpperMask ? QStringLiteral("Enter upper mask offset")
                                           : QStringLiteral("Enter lower mask offset"));
    if (Document())
        maskline::ShiftMask(Index, offset);
}

void frmOptions::txtUpperMaskFrequency_KeyPress(int Index, int& KeyAscii)
{
    // Enter stores the point without stepping and moves to the value box. The form is checked
    // first because a refusal message is modal and the form may be unloaded meanwhile.
    if (KeyAscii == OptionKeys::Enter) {
        KeyAscii = 0;
        StoreMaskPoint(Index);
        if (isLoaded())
            txtUpperMaskDataPoint[Index]->setFocus();
        return;
    }
    // Every other key goes through kMaskKeys. For example, typing 1-.5CcEeGgKkMmTtUunpx leaves
    // 1-.5CcEEGgKkMMTtuu, as the limits test expects of the mask value box.
    KeyAscii = kMaskKeys(KeyAscii);
}

void frmOptions::txtUpperMaskDataPoint_KeyPress(int Index, int& KeyAscii)
{
    if (KeyAscii == OptionKeys::Enter) {
        KeyAscii = 0;
        // Enter in the value box stores and steps to the next point, then returns focus to the
        // frequency box. Points can thus be entered in a run: frequency, Enter, value, Enter.
        StepMaskPoint(Index, 1);
        if (isLoaded())
            txtUpperMaskFrequency[Index]->setFocus();
        return;
    }
    KeyAscii = kMaskKeys(KeyAscii);
}

// ---- the page as maskline sets it ----

QWidget* frmOptions::MaskControl(Control control, int item)
{
    // Maps a control kind and a mask number to its widget. Frame picks one of two group boxes;
    // every other kind indexes a control array by item.
    switch (control) {
    case Control::Frame:
        return item == maskline::UpperMask ? static_cast<QWidget*>(fUpperMask.get()) : frmLowerMask.get();
    case Control::FrequencyBox:
        return txtUpperMaskFrequency[item];
    case Control::ValueBox:
        return txtUpperMaskDataPoint[item];
    case Control::FrequencyLabel:
        return lblMaskFrequency[item];
    case Control::ValueLabel:
        return lblDataPoint[item];
    case Control::PointIndexLabel:
        return lblPointIndex[item];
    case Control::StepLabel:
        return lblStep[item];
    case Control::StepForward:
        return cmdUpperMaskStepFwd[item];
    case Control::StepBack:
        return cmdUpperMaskStepBack[item];
    case Control::Offset:
        return cmdShiftUp[item];
    }
    // Reached only for a value outside the enumeration. The null it returns is skipped by both
    // callers.
    return nullptr;
}

void frmOptions::SetControlText(Control control, int item, const QString& text)
{
    // Chooses the setter by widget type: text for line edits, labels and buttons, and the title
    // for a group box.
    QWidget* widget = MaskControl(control, item);
    if (auto* box = qobject_cast<QLineEdit*>(widget)) {
        // Besides the box, the text goes into shownFrequency_ or shownValue_. This lets
        // StoreMaskPoint tell a box the user left alone from one that was edited.
        box->setText(text);
        (control == Control::FrequencyBox ? shownFrequency_ : shownValue_)[item] = text;
    } else if (auto* label = qobject_cast<QLabel*>(widget)) {
        label->setText(text);
    } else if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
        button->setText(text);
    } else if (auto* frame = qobject_cast<QGroupBox*>(widget)) {
        frame->setTitle(text);
    }
}

void frmOptions::SetControlEnabled(Control control, int item, bool enabled)
{
    // A null widget is skipped, so an unknown control kind changes nothing.
    if (QWidget* widget = MaskControl(control, item))
        widget->setEnabled(enabled);
}
