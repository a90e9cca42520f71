// The graph view options of reactance documents: its tabs, filling it from
// the document and closing.
#include "GraphViewXRGB.h"

#include "AxisLimits.h"
#include "DialogRegistry.h"
#include "DocumentTypes.h"
#include "MainModuleGlobals.h"
#include "OptionsLayout.h"
#include "document/frmDocument.h"

#include "chart/ChartTypes.h"
#include "forms/Events.h"
#include "forms/Keys.h"

#include <climits>


// The dialog is registered under its form name with DialogRegistry.
GraphViewXRGB::GraphViewXRGB() : GraphViewOptionsForm(QStringLiteral("GraphViewXRGB"), Variant::Reactance)
{
    DialogRegistry::Register(name(), this);
}

// ---- controls ----

void GraphViewXRGB::createControls(QWidget* window)
{
    // The design values set below raise their handlers: they must not act.
    bfDialogReady = false;
    window->setWindowTitle(QStringLiteral("Graph view options"));
    // Tab indexes are fixed by this order: 0 Pen, 1 Display and Frequency Axes, 2 Axes, 3 Style.
    // PenTabSelected and SelectStoredTab depend on the Pen tab staying at 0.
    auto* tabs = OptionsLayout::Place(new QTabWidget(window), 120, 60, 5880, 4140);
    TabStrip = tabs;
    QWidget* pens = new QWidget;
    QWidget* view = new QWidget;
    QWidget* limits = new QWidget;
    QWidget* style = new QWidget;
    tabs->addTab(pens, QStringLiteral("&Pen"));
    tabs->addTab(view, QStringLiteral("&Display and Frequency Axes"));
    tabs->addTab(limits, QStringLiteral("A&xes"));
    tabs->addTab(style, QStringLiteral("&Style"));

    // Each page is a picture widget stored in picOptions. Indexes 0, 4 and 7 are set here, and 1
    // and 3 in CreateLimitsTab.
    const auto page = [this](int index, QWidget* tab, double top, double height) {
        auto* picture = OptionsLayout::Place(new QWidget(tab), 60, top, OptionsLayout::PageWidth, height);
        picOptions.setElement(index, picture);
        return picture;
    };
    CreatePenPage(page(0, pens, 30, OptionsLayout::PenPageHeight));
    CreateViewTab(view);
    // The frequency page spans 30 to 1530 on the view tab. The frames CreateViewTab places from
    // 1620 sit below it.
    CreateFrequencyPage(page(4, view, 30, 1500));
    CreateLimitsTab(limits);
    CreateStylePage(page(7, style, 30, OptionsLayout::PenPageHeight));

    // OK only unloads the form: every change has already gone to the document.
    OKButton = OptionsLayout::Place(new QPushButton(QStringLiteral("&OK"), window), 4800, 4260, 1095, 375);
    forms::onClick(static_cast<QAbstractButton*>(OKButton.peek()), [this] { OKButton_Click(); });
}

void GraphViewXRGB::CreateViewTab(QWidget* tab)
{
    // Impedance and Admittance are exclusive because they share this frame.
    fReactance = OptionsLayout::Frame(tab, QStringLiteral("Impedance / Admittance"), 60, 1620, 2700, 960);
    optReact = OptionsLayout::Place(new QRadioButton(QStringLiteral("Impedance"), fReactance.peek()), 120, 240, 2400, 300);
    optSusc = OptionsLayout::Place(new QRadioButton(QStringLiteral("Admittance"), fReactance.peek()), 120, 540, 2400, 300);
    forms::onClick(optReact.peek(), [this] { optReact_Click(); });
    forms::onClick(optSusc.peek(), [this] { optSusc_Click(); });
    CreateMiscFrame(tab, 2940, 1620, 2700, 960);
}

void GraphViewXRGB::CreateLimitsTab(QWidget* tab)
{
    // Each group gives its picOptions index, its top, its frame captions and the lblLimits slots
    // for its upper and lower labels. Reactance uses 3 and 2; conductance uses 0 and 1.
    struct Group {
        int page;
        double top;
        const char* frame;
        const char* range;
        int upperLabel, lowerLabel;
    };
    const Group groups[] = {{1, 30, "Reactance scale limits", "Reactance manual scale limits", 3, 2},
                            {3, 1560, "Conductance scale limits", "Conductance manual scale limits", 0, 1}};
    for (const Group& group : groups) {
        // The second picture starts at 1560, which is 30 + 1440 plus a 90 gap below the first.
        auto* picture = OptionsLayout::Place(new QWidget(tab), 60, group.top, OptionsLayout::PageWidth, 1440);
        picOptions.setElement(group.page, picture);
        // Page 1 marks the reactance group. That choice picks both its arrays and its handlers.
        const bool reactance = group.page == 1;
        QGroupBox* control = OptionsLayout::Frame(picture, QString::fromLatin1(group.frame), 0, 0, OptionsLayout::PageWidth, 1440);
        auto* automatic = OptionsLayout::Place(new QRadioButton(QStringLiteral("Auto"), control), 120, 210, 1200, 300);
        auto* manual = OptionsLayout::Place(new QRadioButton(QStringLiteral("Manual"), control), 1440, 210, 1500, 300);
        QGroupBox* range = OptionsLayout::Frame(control, QString::fromLatin1(group.range), 120, 480, 5400, OptionsLayout::LimitsFrameHeight);
        forms::ControlArray<QLineEdit>& boxes = reactance ? txtXLimits : txtRLimits;
        forms::ControlArray<QPushButton>& sets = reactance ? cmdXSetLimit : cmdRSetLimit;
        const char* tips[] = {"Enter the upper limit in Ohms or Siemens and click the Set button",
                              "Enter the lower limit in Ohms or Siemens and click the Set button"};
        const char* setTips[] = {"Set the upper limit", "Set the lower limit"};
        // Index 0 builds the upper row and index 1 the lower. Box and Set arrays are filled at the
        // same indexes, and the lambdas capture the index by value.
        for (int index = 0; index < 2; ++index) {
            const OptionsLayout::LimitRow row = OptionsLayout::MakeLimitRow(range, index, tips[index], setTips[index]);
            lblLimits.setElement(index == 0 ? group.upperLabel : group.lowerLabel, row.label);
            boxes.setElement(index, row.box);
            sets.setElement(index, row.set);
            if (reactance) {
                forms::onClick(static_cast<QAbstractButton*>(row.set), [this, index] { cmdXSetLimit_Click(index); });
                forms::onKeyPress(row.box, [this, index](int& KeyAscii) { txtXLimits_KeyPress(index, KeyAscii); });
            } else {
                forms::onClick(static_cast<QAbstractButton*>(row.set), [this, index] { cmdRSetLimit_Click(index); });
                forms::onKeyPress(row.box, [this, index](int& KeyAscii) { txtRLimits_KeyPress(index, KeyAscii); });
            }
        }
        // Both groups get a Max Range button in row 0. Only the reactance group adds the
        // zoom-extents button in row 1.
        QPushButton* maxRange = OptionsLayout::MakeRangeButton(range, 0, QStringLiteral("Max Range"),
                                                "Set the impedance axis display limits to the maximum range of the instrument");
        if (reactance) {
            fXScaleControl = control;
            optXAutoScale = automatic;
            optXManualScale = manual;
            fXRange = range;
            cmdDefaultXAxisDisplayLimits = maxRange;
            cmdSetXDisplayLimitsToZoom = OptionsLayout::MakeRangeButton(range, 1, QStringLiteral("Set to current zoom extents"),
                                                         "Set the impedance axis display limits from the current zoom level");
            forms::onClick(automatic, [this] { optXAutoScale_Click(); });
            forms::onClick(manual, [this] { optXManualScale_Click(); });
            forms::onClick(static_cast<QAbstractButton*>(maxRange), [this] { cmdDefaultXAxisDisplayLimits_Click(); });
            forms::onClick(static_cast<QAbstractButton*>(cmdSetXDisplayLimitsToZoom.peek()),
                           [this] { cmdSetXDisplayLimitsToZoom_Click(); });
        } else {
            fRScaleControl = control;
            optRAutoScale = automatic;
            optRManualScale = manual;
            fRRange = range;
            cmdDefaultRAxisDisplayLimits = maxRange;
            forms::onClick(automatic, [this] { optRAutoScale_Click(); });
            forms::onClick(manual, [this] { optRManualScale_Click(); });
            forms::onClick(static_cast<QAbstractButton*>(maxRange), [this] { cmdDefaultRAxisDisplayLimits_Click(); });
        }
    }
}

// ---- tabs, keys and closing ----

void GraphViewXRGB::SelectStoredTab()
{
    int tab = MainModule::StoredWholeNumber(MainModule::RunningTitleSettings(), "View", "GraphViewOptionsXRGBTab", 0, 0,
                                            INT_MAX);
    // A tab above the last opens the display tab.
    if (tab > TabCount - 1)
        tab = 1;
    TabStrip->setCurrentIndex(tab);
}

bool GraphViewXRGB::PenTabSelected()
{
    // Form_KeyPress uses this to decide whether digit and lock keys toggle pen boxes.
    return TabStrip->currentIndex() == 0;
}

void GraphViewXRGB::OKButton_Click()
{
    unload();
}

void GraphViewXRGB::Form_Unload(bool&)
{
    // The current tab is saved as text, and only while the document is still open.
    if (DocumentIfOpen())
        MainModule::RunningTitleSettings().set("View", "GraphViewOptionsXRGBTab",
                                               std::to_string(TabStrip->currentIndex()));
}

// ---- filling ----

void GraphViewXRGB::LoadFromDocument(frmDocument& document)
{
    chart::SciGraph& chart = *document.sgGraph;
    // The snapshot must come first: the zoom button's enabled state below reads
    // bfZoomExtentsAtLoad from it.
    LoadZoomSnapshot(document);
    LoadFrequencyBoxes(chart);
    ShowXLimits();
    // When the document was at zoom extents on load, Set to current zoom extents is disabled.
    cmdSetXAxisToZoomLevel->setEnabled(!bfZoomExtentsAtLoad);
    LoadPens(document);
    LoadMisc(chart);
    (document.gbfAltSubset ? optSusc : optReact)->setChecked(true);

    // A giDisplayRG of 1 gives the resistance captions; any other value gives the conductance
    // ones.
    const bool resistance = document.giDisplayRG == 1;
    fRScaleControl->setTitle(resistance ? QStringLiteral("Resistance scale limits")
                                        : QStringLiteral("Conductance scale limits"));
    fRRange->setTitle(resistance ? QStringLiteral("Resistance manual scale limits")
                                 : QStringLiteral("Conductance manual scale limits"));
    AxisLimits::Show(chart, RAxis(document), txtRLimits[0], txtRLimits[1]);
    // The working axis is switched only to read the manual scale control, then set back to 0. The
    // X axis check does the same, so later chart reads find axis 0.
    chart.setWorkingAxis(RAxis(document));
    // MinMax counts as Manual; any other setting shows Auto.
    const bool rManual = chart.ManualScaleControlY() == chart::manualscale::MinMax;
    chart.setWorkingAxis(0);
    (rManual ? optRManualScale : optRAutoScale)->setChecked(true);
    // The limit boxes are enabled to match the scale choice just checked.
    EnableRLimits(rManual);

    LoadFrequencyScale(document);

    // Without the alt subset, the reactance captions given at creation stay.
    if (document.gbfAltSubset) {
        fXScaleControl->setTitle(QStringLiteral("Susceptance scale limits"));
        fXRange->setTitle(QStringLiteral("Susceptance manual scale limits"));
    }
    chart.setWorkingAxis(XAxis(document));
    const bool xManual = chart.ManualScaleControlY() == chart::manualscale::MinMax;
    chart.setWorkingAxis(0);
    (xManual ? optXManualScale : optXAutoScale)->setChecked(true);
    EnableXLimits(xManual);

    // Style is loaded last; it also sets the font list from the chart's main title font.
    LoadStyle(chart);
}
