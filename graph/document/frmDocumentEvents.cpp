// The document window's own events, its chart's events and pop-up menu, and
// the main window's bars following the active document.
#include "frmDocument.h"

#include "DocumentCollection.h"
#include "MainModuleGlobals.h"
#include "frmAddText.h"
#include "frmMain.h"
#include "views/frmAnalysis.h"

#include "MainModule.h"
#include "common/NumberText.h"
#include "common/SettingsStore.h"
#include "forms/App.h"
#include "forms/MessageBox.h"
#include "forms/Twips.h"

#include <QMdiArea>

#include <utility>

namespace {


QString penCaption(int pen)
{
    return QString::fromStdString(r41::signedNumberText(pen + 1));
}

}  // namespace

void frmDocument::createControls(QWidget* window)
{
    auto* chart = new chart::SciGraph(window);
    sgGraph = chart;
    QObject::connect(chart, &chart::SciGraph::GotFocus, window, [this] { ChartFocused(); });
    QObject::connect(chart, &chart::SciGraph::LostFocus, window, [this] { sgGraph_LostFocus(); });
    QObject::connect(chart, &chart::SciGraph::DataPointHover, window,
                     [this](int subset, int point) { sgGraph_DataPointHover(subset, point); });
    QObject::connect(chart, &chart::SciGraph::ChartChanged, window, [this] { sgGraph_ChartChanged(); });
    QObject::connect(chart, &chart::SciGraph::CustomMenuChosen, window,
                     [this](int item, int subItem) { sgGraph_CustomMenuChosen(item, subItem); });
    QObject::connect(chart, &chart::SciGraph::ZoomApplied, window, [this] { sgGraph_ZoomApplied(); });
    QObject::connect(chart, &chart::SciGraph::ZoomRestored, window, [this] { sgGraph_ZoomRestored(); });
}

void frmDocument::Form_Load()
{
    UnlockAllPens();
    DisplayAllPens();
    gsFileName.clear();
    gbfModified = false;
    ready_ = false;
    zoomHistory_ = ZoomHistory{};
    testSettings_ = clsTestSettings{};
    FillEraseBuffer();
    const double side = forms::pixelsToTwips(Main().mdiArea()->viewport()->height());
    move(0, 0, side, side);
    KeyPreview = true;
    giDocumentVersion = 1;
}

void frmDocument::Form_Resize()
{
    const int width = forms::twipsToPixels(scaleWidth() - 200);
    const int height = forms::twipsToPixels(scaleHeight() - 400);
    chart::SciGraph* chart = sgGraph.peek();
    if (!chart || width <= 0 || height <= 0)
        return;
    chart->setGeometry(forms::twipsToPixels(100), forms::twipsToPixels(100), width, height);
    chart->setLayoutWidth(static_cast<int>(forms::pixelsToTwips(width) - 400));
}

void frmDocument::Form_Activate()
{
    Main().DocumentActivated(this);
    focus_ = true;
    // Activation gives the chart the focus, and its got-focus handling runs
    // once a switch: from the chart's focus event, or here when the chart
    // cannot take the focus. A click into the chart or on the window's title
    // bar focuses the chart before the window is activated: its focus event
    // has run the handling already. In a main window without the focus (a
    // dialog just closed, the window manager has not given it back yet) the
    // chart only becomes the control the window gives the focus to when it
    // gets it: the handling runs here, and the chart's focus event then
    // belongs to this same switch. (While a script runs the handling tells the
    // instrument nothing; the focus event, once the script is over, does.)
    chart::SciGraph* chart = sgGraph.peek();
    if (chart && chart->hasFocus())
        return;
    if (chart && isVisible()) {
        chart->setFocus();
        if (chart->hasFocus())
            return;
        handledBeforeFocus_ = !MainModule::gbfScriptRunning && !chart->isActiveWindow() && chart->isVisible() &&
                              chart->window()->focusWidget() == chart;
    }
    sgGraph_GotFocus();
}

// The chart's focus event runs its got-focus handling, once a switch.
void frmDocument::ChartFocused()
{
    if (std::exchange(handledBeforeFocus_, false))
        return;
    sgGraph_GotFocus();
}

void frmDocument::Form_Deactivate()
{
    handledBeforeFocus_ = false;
    if (MainModule::gbfTesting && !MainModule::gbfScriptRunning) {
        Main().Device().WriteString("x\r");
        SetViewing();
        Main().GUISetViewing();
    }
}

void frmDocument::Form_KeyPress(int& KeyAscii)
{
    if (MainModule::gbfTesting)
        return;
    if (KeyAscii >= '1' && KeyAscii <= '9') {
        gCurrentPen = static_cast<std::int16_t>(KeyAscii - '1');
        UpdateToolBars();
    } else if (KeyAscii == '0') {
        gCurrentPen = 9;
        UpdateToolBars();
    } else if (KeyAscii == 'L' || KeyAscii == 'l') {
        // The toggles bring the bars in line themselves, as for the pen
        // bar's buttons: the instrument hears of the pen once.
        TogglePenLock(gCurrentPen);
    } else if (KeyAscii == 'V' || KeyAscii == 'v') {
        TogglePenDisplay(gCurrentPen);
    }
}

// The save question of a closing document: true when it may close.
bool frmDocument::ConfirmClose()
{
    if (!gbfModified)
        return true;
    // The document asked about comes to the front first (Close All goes
    // through documents that are not the active one).
    Main().activate(this);
    if (QWidget* w = windowIfLoaded())
        w->update();
    if (giDocumentVersion > 1)
        return true;
    const int answer = forms::MsgBox(QStringLiteral("Save before closing ") + caption() + QLatin1Char('?'),
                                     forms::MsgStyle::YesNoCancel + forms::MsgStyle::Exclamation,
                                     QStringLiteral("Save Document"));
    if (answer == forms::MsgResult::Yes) {
        bool saveAs = false;
        // A cancelled, declined or failed save keeps the document open.
        return fileSave(saveAs, false);
    }
    return answer == forms::MsgResult::No;
}

void frmDocument::Form_Unload(bool& cancel)
{
    if (!MainModule::gbfAllowDocumentUnload && !focus_) {
        cancel = true;
        return;
    }
    if (MainModule::gbfTesting && Main().QuestionTestCancel()) {
        cancel = true;
        return;
    }
    if (!ConfirmClose()) {
        cancel = true;
        return;
    }
    if (MainModule::gcolDocuments)
        MainModule::gcolDocuments->Remove(gstrKey);
    DefaultToolBars();
}

void frmDocument::sgGraph_GotFocus()
{
    const r41::SettingsStore settings(MainModule::gsAppName.toStdString());
    if (const auto shade = r41::toInt32(r41::val(settings.get("Graticule", "Shade", "14737632"))))
        sgGraph->setTickColor(*shade);
    UpdateToolBars();
    forms::DoEvents();
    if (!isLoaded())
        return;
    if (isVisible())
        sgGraph->setFocus();
    UpdateTestExtents(testExtents_[0], testExtents_[1]);
    if (!isLoaded())
        return;
    SniffClipboardData();
    focus_ = true;
}

void frmDocument::sgGraph_DataPointHover(int subset, int point)
{
    chart::SciGraph& chart = *sgGraph;
    forms::StatusBar& status = *Main().sbStatusBar;
    QString x = QStringLiteral("X: ") + QString::fromStdString(r41::signedNumberText(chart.XData(subset, point)));
    if (chart.XAxisLabel() == AxisLabel::Frequency)
        x += QStringLiteral(" Hz");
    status.setText(11, x);

    QString unit;
    if (subset < 20) {
        if (pgiTestType == TestType::Amplitude)
            unit = QStringLiteral(" dB");
        else
            unit = subset < 10 ? QStringLiteral(" Ohms") : QStringLiteral(" Siemens");
    } else if (pgiTestType == TestType::Reactance) {
        unit = giDisplayRG == 2 ? QStringLiteral(" Siemens") : QStringLiteral(" Ohms");
    } else {
        unit = QStringLiteral(" Deg");
    }
    status.setText(12, QStringLiteral("Y: ") + QString::fromStdString(r41::signedNumberText(chart.YData(subset, point))) +
                           unit);
}

void frmDocument::sgGraph_ChartChanged()
{
    UpdateToolBars();
    SetModified();
}

void frmDocument::sgGraph_CustomMenuChosen(int item, int subItem)
{
    frmMain& main = Main();
    using namespace GraphMenuItem;
    switch (item) {
    case TestSettings:
        main.mnuTestSettings_Click();
        break;
    case PztAnalysis:
        if (pgiTestType != TestType::Amplitude)
            forms::the<frmAnalysis>().showModal(&main);
        break;
    case AdmittanceLoop:
        main.mnuGvsB_Click();
        break;
    case ViewOptions:
        main.ShowGraphViewOptions(*this);
        break;
    case ViewMenu:
        graphSetAlternateView(subItem != 1);
        break;
    case PhaseMenu:
        if (pgiTestType == TestType::Impedance) {
            if (subItem == 1)
                graphSetPhase(2);
            else if (subItem == 2)
                graphSetPhase(0);
        } else if (pgiTestType == TestType::Amplitude) {
            if (subItem >= 1 && subItem <= 3)
                graphSetPhase(static_cast<std::int16_t>(subItem == 3 ? 0 : subItem));
        } else if (subItem >= 1 && subItem <= 3) {
            graphSetRG(static_cast<std::int16_t>(subItem == 3 ? 0 : subItem));
        }
        break;
    case MarkDataPoints:
        main.mnuViewMarkPoints_Click();
        break;
    case Cut:
        main.mnuEditCut_Click();
        break;
    case Copy:
        main.mnuEditCopy_Click();
        break;
    case Paste:
        main.mnuEditPaste_Click();
        break;
    case ZoomExtents:
        main.mnuViewZoomExtents_Click();
        break;
    case UndoZoom:
        UndooZoom();
        break;
    case RedoZoom:
        RedooZoom();
        break;
    case Export:
        main.mnuFileExport_Click();
        break;
    case Properties:
        main.mnuFileProperties_Click();
        break;
    case AddText:
        forms::the<frmAddText>().showModal(&main);
        break;
    default:
        // Graph View Options opens a dialog of its own window.
        break;
    }
}

void frmDocument::SetPenBarLabel(int pen, std::int32_t colour, const QString& caption)
{
    Main().SetPenLabel(pen, colour, caption);
}

void frmDocument::UpdateToolBars()
{
    frmMain& main = Main();
    main.penShowCurrent(gCurrentPen);
    if (!ready_)
        return;
    forms::ToolBar& penBar = *main.tbPenBar;
    const bool locked = GetPenLock(gCurrentPen) == 1;
    const bool hidden = GetPenDisplay(gCurrentPen) == 1;
    penBar.button(frmMain::PenBarLock).setValue(locked ? 1 : 0);
    penBar.button(frmMain::PenBarLock).setPicture(frmMain::PenBarPicture(locked ? frmMain::PictureLocked : frmMain::PictureUnlocked));
    penBar.button(frmMain::PenBarView).setValue(hidden ? 1 : 0);
    penBar.button(frmMain::PenBarView).setPicture(frmMain::PenBarPicture(hidden ? frmMain::PictureHidden : frmMain::PictureShown));
    for (int pen = 0; pen < PenSubsetGroup::Pens; ++pen) {
        const QString text = penLocked_[static_cast<size_t>(pen)] ? QStringLiteral("X") : penCaption(pen);
        SetPenBarLabel(pen, sgGraph->SubsetColors(pen), text);
    }
    const bool marked = sgGraph->MarkDataPoints();
    main.tbToolBar->button(frmMain::ToolBarMarkPoints).setValue(marked ? 1 : 0);
    main.mnuViewMarkPoints->setChecked(marked);
    UpdateZoomControls();
}

void frmDocument::DefaultToolBars()
{
    frmMain& main = Main();
    forms::ToolBar& penBar = *main.tbPenBar;
    penBar.button(frmMain::PenBarLock).setValue(0);
    penBar.button(frmMain::PenBarLock).setPicture(frmMain::PenBarPicture(frmMain::PictureUnlocked));
    penBar.button(frmMain::PenBarView).setValue(0);
    penBar.button(frmMain::PenBarView).setPicture(frmMain::PenBarPicture(frmMain::PictureShown));
    for (int pen = 0; pen < PenSubsetGroup::Pens; ++pen)
        SetPenBarLabel(pen, MainModule::glPenColour[static_cast<size_t>(pen)], penCaption(pen));
    forms::ToolBar& toolBar = *main.tbToolBar;
    toolBar.button(frmMain::ToolBarMarkPoints).setValue(0);
    main.mnuViewMarkPoints->setChecked(false);
    toolBar.button(frmMain::ToolBarUndo).setEnabled(false);
    main.mnuEditUndo->setEnabled(false);
    toolBar.button(frmMain::ToolBarRedo).setEnabled(false);
    main.mnuEditRedo->setEnabled(false);
}
