// The graph view options of amplitude and impedance documents: its tabs and
// pages, filling it from the document, keys and closing.
#include "frmOptions.h"

#include "AxisLimits.h"
#include "OptionsLayout.h"
#include "DialogRegistry.h"
#include "DocumentTypes.h"
#include "MainModuleGlobals.h"
#include "document/frmDocument.h"
#include "instrument/DeviceModule.h"
#include "maskline.h"

#include "chart/ChartTypes.h"
#include "common/NumberText.h"
#include "forms/Events.h"
#include "forms/Keys.h"
#include "forms/Placement.h"
#include "forms/Twips.h"

#include <array>
#include <vector>

namespace {

// Nine page widgets, picOptions 0 to 8. A page is hidden by moving it to kHiddenLeft, far outside
// the window, and disabling it, and shown by moving it back to kShownLeft.
constexpr int kPageCount = 9;
constexpr double kShownLeft = 240, kHiddenLeft = -20000;

// Where each page lies (left when shown, top, width, height), in twips.
struct PagePlace {
    // Only top and height vary, since every page shares the shown left and kPageWidth.
    double top, height;
};
// Pages on the same tab are stacked: page 4 runs from 480 to 1980, so pages 2 and 3 below it start
// at 2040; page 1 ends at 1740, so pages 5 and 6 start at 1800. Pages 0, 7 and 8 fill a tab alone.
constexpr std::array<PagePlace, kPageCount> kPages{{
    {480, OptionsLayout::PenPageHeight},    // 0 pens
    {480, 1260},    // 1 phase and miscellaneous
    {2040, 2040},   // 2 amplitude limits
    {2040, 2040},   // 3 impedance scale and limits
    {480, 1500},    // 4 frequency axis
    {1800, 900},    // 5 impedance view
    {1800, 900},    // 6 amplitude view
    {480, OptionsLayout::PenPageHeight},    // 7 style
    {480, OptionsLayout::PenPageHeight},    // 8 masks
}};
constexpr double kPageWidth = OptionsLayout::PageWidth;

// The pages of each tab (1 to 5), for impedance documents and for the others.
const std::vector<int>& TabPages(int tab, bool impedance)
{
    // Row 0 serves non-impedance documents, row 1 impedance documents; tab counts from 1 as
    // SelectedTab returns it. The Display tab (2) shows pages 1 and 5 for an impedance document
    // and 1 and 6 for the others; the Axes tab (3) shows page 4 with 3 or with 2.
    static const std::vector<int> pages[2][frmOptions::TabCount] = {
        {{0}, {1, 6}, {4, 2}, {7}, {8}},
        {{0}, {1, 5}, {4, 3}, {7}, {8}},
    };
    return pages[impedance ? 1 : 0][tab - 1];
}

struct TabText {
    const char* caption;
    const char* tip;
};
// The order here fixes the tab numbers that TabPages, PenTabSelected and the stored tab rely on;
// the & marks each caption's shortcut letter.
constexpr std::array<TabText, frmOptions::TabCount> kTabs{{
    {"&Pen", "Pen view options"},
    {"&Display", "Graph display options"},
    {"A&xes", "Axes view options"},
    {"&Style", "Viewing Style"},
    {"&Mask", "Add mask points to a graph"},
}};

}  // namespace

frmOptions::frmOptions() : GraphViewOptionsForm(QStringLiteral("frmOptions"), Variant::Options)
{
    // The form registers itself under its name with DialogRegistry once, when constructed.
    DialogRegistry::Register(name(), this);
}


// ---- controls ----

void frmOptions::createControls(QWidget* window)
{
    // The design values set below raise their handlers: they must not act.
    bfDialogReady = false;
    window->setWindowTitle(QStringLiteral("Graph view options"));
    // The tabs are a bare QTabBar; the pages are separate children of the window, and switching
    // tabs moves them in and out rather than changing a stacked widget.
    auto* tabs = OptionsLayout::Place(new QTabBar(window), 120, 60, 5880, 390);
    for (const TabText& tab : kTabs) {
        const int index = tabs->addTab(QString::fromLatin1(tab.caption));
        tabs->setTabToolTip(index, QString::fromLatin1(tab.tip));
    }
    tbsOptions = tabs;
    // The index the click passes is ignored; tbsOptions_Click reads the current index itself.
    forms::onClick(tabs, [this](int) { tbsOptions_Click(); });

    // Every page starts hidden and disabled; nothing is shown until tbsOptions_Click runs for the
    // selected tab. Pages 5 and 6 get their content in CreateDisplayPages.
    for (int page = 0; page < kPageCount; ++page) {
        auto* picture = OptionsLayout::Place(new QWidget(window), kHiddenLeft, kPages[page].top, kPageWidth, kPages[page].height);
        picture->setEnabled(false);
        picOptions.setElement(page, picture);
    }
    CreatePenPage(picOptions[0]);
    CreateDisplayPages();
    CreateAmplitudePage(picOptions[2]);
    CreateImpedancePage(picOptions[3]);
    CreateFrequencyPage(picOptions[4]);
    CreateStylePage(picOptions[7]);
    CreateMaskPage(picOptions[8]);

    cmdOK = OptionsLayout::Place(new QPushButton(QStringLiteral("OK"), window), 4800, 4260, 1095, 375);
    forms::onClick(static_cast<QAbstractButton*>(cmdOK.peek()), [this] { cmdOK_Click(); });
}

void frmOptions::CreateDisplayPages()
{
    QWidget* page = picOptions[1];
    fPhase = OptionsLayout::Frame(page, QStringLiteral("Phase graph"), 0, 0, 2700, 1260);
    // Radio buttons sit 120 twips in from their frame, 2400 wide and 300 high, each row 300 below
    // the last.
    const auto option = [](QGroupBox* frame, const char* caption, double top) {
        return OptionsLayout::Place(new QRadioButton(QString::fromLatin1(caption), frame), 120, top, 2400, 300);
    };
    optOff = option(fPhase.peek(), "&Off", 240);
    optHalfCycle = option(fPhase.peek(), "0 - 1&80 Degrees", 540);
    optWholeCycle = option(fPhase.peek(), "0 - &360 Degrees", 840);
    // The whole-cycle choice is the design default; LoadFromDocument checks the button matching
    // the document's phase view, and for a value other than 0, 1 or 2 leaves the last checked one.
    optWholeCycle.peek()->setChecked(true);
    forms::onClick(optOff.peek(), [this] { optOff_Click(); });
    forms::onClick(optHalfCycle.peek(), [this] { optHalfCycle_Click(); });
    forms::onClick(optWholeCycle.peek(), [this] { optWholeCycle_Click(); });
    // The phase frame spans 0 to 2700 and the miscellaneous frame 2880 to 5640, which is the page
    // width.
    CreateMiscFrame(page, 2880, 0, 2760, 1260);

    // The impedance view goes on page 5 and the amplitude view on page 6; TabPages shows only the
    // one for the document's kind.
    fImpedance = OptionsLayout::Frame(picOptions[5], QStringLiteral("Impedance view"), 0, 0, kPageWidth, 900);
    optOhms = option(fImpedance.peek(), "&Impedance in Ohms", 240);
    optMhos = option(fImpedance.peek(), "&Admittance in Siemens", 540);
    forms::onClick(optOhms.peek(), [this] { optOhms_Click(); });
    forms::onClick(optMhos.peek(), [this] { optMhos_Click(); });

    fAmplitude = OptionsLayout::Frame(picOptions[6], QStringLiteral("Amplitude view"), 0, 0, kPageWidth, 900);
    optLoss = option(fAmplitude.peek(), "&Loss in dB", 240);
    optGain = option(fAmplitude.peek(), "&Gain in dB", 540);
    forms::onClick(optLoss.peek(), [this] { optLoss_Click(); });
    forms::onClick(optGain.peek(), [this] { optGain_Click(); });
}


void frmOptions::CreateAmplitudePage(QWidget* page)
{
    fAmplitudeScal = OptionsLayout::Frame(page, QStringLiteral("Amplitude scale limits"), 0, 0, kPageWidth, 1440);
    optAutoScaleAmp = OptionsLayout::Place(new QRadioButton(QStringLiteral("&Auto scale"), fAmplitudeScal.peek()), 120, 210, 1500, 300);
    optManScaleAmp = OptionsLayout::Place(new QRadioButton(QStringLiteral("&Manual"), fAmplitudeScal.peek()), 1740, 210, 1500, 300);
    forms::onClick(optAutoScaleAmp.peek(), [this] { optAutoScaleAmp_Click(); });
    forms::onClick(optManScaleAmp.peek(), [this] { optManScaleAmp_Click(); });
    // The manual limits frame sits inside the scale frame at top 480. MakeLimitRow puts row r at
    // 210 + r * 330, so the lower row starts at 540 and its 300-high box ends at 840, inside the
    // frame height of 900.
    fScale = OptionsLayout::Frame(fAmplitudeScal.peek(), QStringLiteral("Amplitude manual scale limits"), 120, 480, 5400,
                   OptionsLayout::LimitsFrameHeight);
    const OptionsLayout::LimitRow upper = OptionsLayout::MakeLimitRow(fScale.peek(), 0, "Enter upper limit in dB and click the set button", "Set the upper limit");
    const OptionsLayout::LimitRow lower = OptionsLayout::MakeLimitRow(fScale.peek(), 1, "Enter lower limit in dB and click the set button", "Set the lower limit");
    lblAmpUpper = upper.label;
    txtAmpUpper = upper.box;
    cmdAmpSetUpper = upper.set;
    lblAmpLower = lower.label;
    txtAmpLower = lower.box;
    cmdAmpSetLower = lower.set;
    cmdDefaultAmplitude = OptionsLayout::MakeRangeButton(fScale.peek(), 0, QStringLiteral("Max Ra&nge"),
                                          "Set the amplitude axis display limits to the maximum range of the instrument");
    cmdSetAmpLimitsToZoom = OptionsLayout::MakeRangeButton(fScale.peek(), 1, QStringLiteral("Set to current &zoom extents"),
                                            "Set the amplitude axis display limits from the current zoom level");
    forms::onClick(static_cast<QAbstractButton*>(cmdAmpSetUpper.peek()), [this] { cmdAmpSetUpper_Click(); });
    forms::onClick(static_cast<QAbstractButton*>(cmdAmpSetLower.peek()), [this] { cmdAmpSetLower_Click(); });
    forms::onClick(static_cast<QAbstractButton*>(cmdDefaultAmplitude.peek()), [this] { cmdDefaultAmplitude_Click(); });
    forms::onClick(static_cast<QAbstractButton*>(cmdSetAmpLimitsToZoom.peek()), [this] { cmdSetAmpLimitsToZoom_Click(); });
    // KeyAscii goes by reference, so a handler can change a key or drop it by setting 0, as
    // KeyFilter's result does.
    forms::onKeyPress(txtAmpUpper.peek(), [this](int& KeyAscii) { txtAmpUpper_KeyPress(KeyAscii); });
    forms::onKeyPress(txtAmpLower.peek(), [this](int& KeyAscii) { txtAmpLower_KeyPress(KeyAscii); });
}

void frmOptions::CreateImpedancePage(QWidget* page)
{
    fZScale = OptionsLayout::Frame(page, QStringLiteral("Impedance axis scale"), 0, 0, kPageWidth, 540);
    optZScaleLogarithmic = OptionsLayout::Place(new QRadioButton(QStringLiteral("L&ogarithmic"), fZScale.peek()), 120, 210, 2000, 300);
    optZScaleLinear = OptionsLayout::Place(new QRadioButton(QStringLiteral("&Linear"), fZScale.peek()), 2400, 210, 2000, 300);
    forms::onClick(optZScaleLogarithmic.peek(), [this] { optZScaleLogarithmic_Click(); });
    forms::onClick(optZScaleLinear.peek(), [this] { optZScaleLinear_Click(); });

    // The scale choice takes 0 to 540 and the limits frame starts at 600, below it.
    fImpedanceScaleControl = OptionsLayout::Frame(page, QStringLiteral("Impedance scale limits"), 0, 600, kPageWidth, 1440);
    optAutoZScale = OptionsLayout::Place(new QRadioButton(QStringLiteral("&Auto"), fImpedanceScaleControl.peek()), 120, 210, 1200, 300);
    optManualZScale = OptionsLayout::Place(new QRadioButton(QStringLiteral("Man&ual"), fImpedanceScaleControl.peek()), 1440, 210, 1500, 300);
    forms::onClick(optAutoZScale.peek(), [this] { optAutoZScale_Click(); });
    forms::onClick(optManualZScale.peek(), [this] { optManualZScale_Click(); });
    fRange = OptionsLayout::Frame(fImpedanceScaleControl.peek(), QStringLiteral("Impedance manual scale limits"), 120, 480, 5400,
                   OptionsLayout::LimitsFrameHeight);
    const char* tips[] = {"Enter the upper limit in Ohms or Siemens and click the Set button",
                          "Enter the lower limit in Ohms or Siemens and click the Set button"};
    const char* setTips[] = {"Set the upper limit", "Set the lower limit"};
    for (int index = 0; index < 2; ++index) {
        const OptionsLayout::LimitRow row = OptionsLayout::MakeLimitRow(fRange.peek(), index, tips[index], setTips[index]);
        lblLimits.setElement(index, row.label);
        txtLimits.setElement(index, row.box);
        cmdSetLimit.setElement(index, row.set);
        // index is captured by value, so each row's lambda passes its own row: 0 for upper, 1 for
        // lower.
        forms::onClick(static_cast<QAbstractButton*>(row.set), [this, index] { cmdSetLimit_Click(index); });
        forms::onKeyPress(row.box, [this, index](int& KeyAscii) { txtLimits_KeyPress(index, KeyAscii); });
    }
    cmdDefaultImpedanceAxisDisplayLimits =
        OptionsLayout::MakeRangeButton(fRange.peek(), 0, QStringLiteral("Max &Range"),
                        "Set the impedance axis display limits to the maximum range of the instrument");
    cmdSetImpedanceDisplayLimitsToZoom =
        OptionsLayout::MakeRangeButton(fRange.peek(), 1, QStringLiteral("Set to current &zoom extents"),
                        "Set the impedance axis display limits from the current zoom level");
    forms::onClick(static_cast<QAbstractButton*>(cmdDefaultImpedanceAxisDisplayLimits.peek()),
                   [this] { cmdDefaultImpedanceAxisDisplayLimits_Click(); });
    forms::onClick(static_cast<QAbstractButton*>(cmdSetImpedanceDisplayLimitsToZoom.peek()),
                   [this] { cmdSetImpedanceDisplayLimitsToZoom_Click(); });
}

void frmOptions::CreateMaskPage(QWidget* page)
{
    fMask = OptionsLayout::Frame(page, QStringLiteral("Graph masks"), 0, 0, kPageWidth, OptionsLayout::PenPageHeight);
    chkEnableMasks = OptionsLayout::Place(new QCheckBox(QStringLiteral("Sho&w mask lines"), fMask.peek()), 120, 270, 3000, 300);
    forms::onClick(chkEnableMasks.peek(), [this] { chkEnableMasks_Click(); });
    // The upper frame runs 600 to 2040 and the lower 2100 to 3540, both inside the 3600 high page.
    fUpperMask = OptionsLayout::Frame(fMask.peek(), QStringLiteral("Pen 9 - Upper Mask Data Entry"), 120, 600, 5400, 1440);
    frmLowerMask = OptionsLayout::Frame(fMask.peek(), QStringLiteral("Pen 10 - Lower Mask Data Entry"), 120, 2100, 5400, 1440);
    CreateMaskFrame(fUpperMask.peek(), maskline::UpperMask);
    CreateMaskFrame(frmLowerMask.peek(), maskline::LowerMask);
}

void frmOptions::CreateMaskFrame(QGroupBox* frame, int item)
{
    // item, maskline::UpperMask or LowerMask, is both the mask chosen and the index into each
    // control array, so arrays such as txtUpperMaskFrequency hold the controls of both frames and
    // their handlers get item back.
    const bool upper = item == maskline::UpperMask;
    // The point on the left, the steps and the offset on the right.
    lblMaskFrequency.setElement(item, OptionsLayout::Place(new QLabel(QStringLiteral("Frequency point:"), frame), 120, 240, 2520, 255));
    auto* frequency = OptionsLayout::Place(new QLineEdit(frame), 120, 480, 2520, 300);
    txtUpperMaskFrequency.setElement(item, frequency);
    lblDataPoint.setElement(item, OptionsLayout::Place(new QLabel(QStringLiteral("Data Point:"), frame), 120, 810, 2520, 255));
    auto* value = OptionsLayout::Place(new QLineEdit(frame), 120, 1050, 2520, 300);
    txtUpperMaskDataPoint.setElement(item, value);
    lblPointIndex.setElement(item, OptionsLayout::Place(new QLabel(QStringLiteral("Point Index: 0"), frame), 2880, 240, 2400, 255));
    lblStep.setElement(item, OptionsLayout::Place(new QLabel(QStringLiteral("Step"), frame), 2880, 570, 480, 255));
    // The two frames use different shortcut letters, Previous with r or v, Next with N or e,
    // Offset with O or f, so each button on the page keeps a shortcut of its own.
    auto* back = OptionsLayout::Place(new QPushButton(upper ? QStringLiteral("P&revious") : QStringLiteral("Pre&vious"), frame), 3360,
                       510, 1020, 330);
    cmdUpperMaskStepBack.setElement(item, back);
    auto* forward = OptionsLayout::Place(new QPushButton(upper ? QStringLiteral("&Next") : QStringLiteral("N&ext"), frame), 4440,
                          510, 840, 330);
    cmdUpperMaskStepFwd.setElement(item, forward);
    auto* offset = OptionsLayout::Place(new QPushButton(upper ? QStringLiteral("&Offset") : QStringLiteral("O&ffset"), frame), 3360,
                         1035, 1020, 330);
    cmdShiftUp.setElement(item, offset);
    forms::onClick(static_cast<QAbstractButton*>(back), [this, item] { cmdUpperMaskStepBack_Click(item); });
    forms::onClick(static_cast<QAbstractButton*>(forward), [this, item] { cmdUpperMaskStepFwd_Click(item); });
    forms::onClick(static_cast<QAbstractButton*>(offset), [this, item] { cmdShiftUp_Click(item); });
    forms::onKeyPress(frequency, [this, item](int& KeyAscii) { txtUpperMaskFrequency_KeyPress(item, KeyAscii); });
    forms::onKeyPress(value, [this, item](int& KeyAscii) { txtUpperMaskDataPoint_KeyPress(item, KeyAscii); });
}

// ---- tabs and pages ----

int frmOptions::SelectedTab()
{
    // Tabs are numbered from 1 here and in TabPages, while QTabBar counts from 0.
    return tbsOptions->currentIndex() + 1;
}

// Setting the index that is already current changes nothing in QTabBar, so in that case the pages
// are refreshed by calling tbsOptions_Click directly.
void frmOptions::SelectTab(int Index)
{
    // Selecting a tab shows its pages as a click on it does.
    if (tbsOptions->currentIndex() == Index - 1)
        tbsOptions_Click();
    else
        tbsOptions->setCurrentIndex(Index - 1);
}

void frmOptions::tbsOptions_Click()
{
    frmDocument* document = Document();
    if (!document)
        return;
    // Every page is hidden first, so pages of the previous tab do not stay; then only the selected
    // tab's pages for this document kind are shown. Without a document nothing changes.
    for (int page = 0; page < kPageCount; ++page)
        HidePage(page);
    for (int page : TabPages(SelectedTab(), document->pgiTestType == TestType::Impedance))
        ShowPage(page);
}

void frmOptions::ShowPage(int page)
{
    QWidget* picture = picOptions[page];
    // Only x moves; y keeps the top from kPages, and twipsToPixels converts because all places are
    // in twips.
    picture->move(forms::twipsToPixels(kShownLeft), picture->y());
    picture->setEnabled(true);
    EnablePage(page, true);
}

void frmOptions::HidePage(int page)
{
    QWidget* picture = picOptions[page];
    picture->move(forms::twipsToPixels(kHiddenLeft), picture->y());
    picture->setEnabled(false);
    EnablePage(page, false);
}

void frmOptions::EnablePage(int page, bool flag)
{
    frmDocument* document = DocumentIfOpen();
    // masks is read once for the cases that lock the scales.
    const bool masks = document && MasksOn(*document->sgGraph);
    const auto enable = [](std::initializer_list<QWidget*> controls, bool on) {
        for (QWidget* control : controls)
            control->setEnabled(on);
    };
    switch (page) {
    case 0:
        enable({cmdLockAll.get(), cmdUnlockAllPens.get(), cmdEraseAll.get(), cmdDisplayAll.get()}, flag);
        break;
    case 1:
        enable({optOff.get(), optHalfCycle.get(), optWholeCycle.get(), chkMarkPoints.get(), chkInformation.get()}, flag);
        break;
    case 2:
        enable({optAutoScaleAmp.get(), optManScaleAmp.get()}, flag);
        // The range buttons are switched only when auto is not checked; with auto checked they
        // keep whatever state they had.
        if (!optAutoScaleAmp->isChecked())
            enable({cmdDefaultAmplitude.get(), cmdSetAmpLimitsToZoom.get()}, flag);
        // This comes after the line above so that the zoom button stays off when
        // bfZoomExtentsAtLoad is set.
        if (bfZoomExtentsAtLoad)
            cmdSetAmpLimitsToZoom->setEnabled(false);
        // While masks are on the frequency scale stays as it is.
        enable({optLog.get(), optLinear.get(), fFrequency.get()}, !masks);
        break;
    case 3:
        enable({optAutoZScale.get(), optManualZScale.get(), optZScaleLinear.get(), optZScaleLogarithmic.get()}, flag);
        if (!optAutoZScale->isChecked())
            enable({cmdDefaultImpedanceAxisDisplayLimits.get(), cmdSetImpedanceDisplayLimitsToZoom.get()}, flag);
        // As in case 2 the zoom button is forced off after the enabling line. The masks line after
        // it is applied last, so the impedance scale buttons and frequency controls end up
        // following masks alone, whatever flag is.
        if (bfZoomExtentsAtLoad)
            cmdSetImpedanceDisplayLimitsToZoom->setEnabled(false);
        // While masks are on neither scale changes.
        enable({optLog.get(), optLinear.get(), optZScaleLogarithmic.get(), optZScaleLinear.get(), fFrequency.get(),
                fZScale.get()},
               !masks);
        break;
    case 4:
        enable({optLog.get(), optLinear.get(), cmdDefaultXAxis.get()}, flag);
        // The frequency zoom button needs both the flag and no zoom extents at load.
        cmdSetXAxisToZoomLevel->setEnabled(flag && !bfZoomExtentsAtLoad);
        break;
    case 5:
        enable({optOhms.get(), optMhos.get()}, flag);
        break;
    case 6:
        enable({optLoss.get(), optGain.get()}, flag);
        break;
    case 7:
        enable({optColour.get(), optMonochrome.get(), optMonoSymbol.get(), optLarge.get(), optMedium.get(),
                optSmall.get(), optHide.get(), optInsideAxis.get(), optTop.get(), optBottom.get(), optLeft.get(),
                optRight.get()},
               flag);
        break;
    // Page 8 and any other number enable nothing here.
    default:
        break;
    }
}

bool frmOptions::PenTabSelected()
{
    // Tab 1 is the pen tab.
    return SelectedTab() == 1;
}

void frmOptions::Form_KeyDown(int& KeyCode, int Shift)
{
    // Only Ctrl+Tab is handled; the key is cleared so it goes no further. With Shift it steps
    // back, wrapping from 1 to TabCount; without, forward, wrapping from TabCount to 1.
    if (KeyCode != forms::KeyCode::Tab || !(Shift & forms::ShiftState::Ctrl))
        return;
    KeyCode = 0;
    const int tab = SelectedTab();
    if (Shift & forms::ShiftState::Shift)
        SelectTab(tab == 1 ? TabCount : tab - 1);
    else
        SelectTab(tab == TabCount ? 1 : tab + 1);
}

void frmOptions::SelectStoredTab()
{
    // Opens on the tab Form_Unload stored under View/GraphViewOptionsTab, with 1 and the range 1
    // to TabCount handed to StoredWholeNumber.
    SelectTab(MainModule::StoredWholeNumber(MainModule::RunningTitleSettings(), "View", "GraphViewOptionsTab", 1, 1,
                                            TabCount));
}

void frmOptions::cmdOK_Click()
{
    unload();
}

void frmOptions::Form_Unload(bool&)
{
    if (frmDocument* document = DocumentIfOpen()) {
        // The tab number is saved as text. With masks on it is handed to maskline::SaveMaskIndexes
        // instead of being written straight into the running title settings.
        const r41::SettingsStore::Values tab = {{"View", "GraphViewOptionsTab", std::to_string(SelectedTab())}};
        if (MasksOn(*document->sgGraph))
            maskline::SaveMaskIndexes(tab);
        else
            MainModule::RunningTitleSettings().setAll(tab);
    }
    // The mask view set by BeforeFill is released only if it still points at this form.
    if (maskline::MaskView() == this)
        maskline::SetMaskView(nullptr);
}

// ---- filling ----

void frmOptions::BeforeFill()
{
    // Mask entry starts off; LoadFromDocument turns it on again only when the chart has masks on.
    maskline::SetMaskView(this);
    maskline::EnableMaskEntry(false);
}

void frmOptions::LoadFromDocument(frmDocument& document)
{
    chart::SciGraph& chart = *document.sgGraph;
    LoadZoomSnapshot(document);
    LoadFrequencyBoxes(chart);
    LoadPens(document);
    LoadFrequencyScale(document);
    switch (document.graphGetPhaseView()) {
    case 0:
        optOff->setChecked(true);
        break;
    case 1:
        optHalfCycle->setChecked(true);
        break;
    case 2:
        optWholeCycle->setChecked(true);
        break;
    default:
        break;
    }
    // The same form serves both kinds, so the half-cycle choice is hidden for impedance documents
    // and shown again for the others each time it is filled.
    if (document.pgiTestType == TestType::Impedance) {
        ShowImpedanceLimits();
        (document.gbfAltSubset ? optMhos : optOhms)->setChecked(true);
        // Manual means the chart's Y control is MinMax; the limit controls are enabled to match.
        const bool manual = chart.ManualScaleControlY() == chart::manualscale::MinMax;
        (manual ? optManualZScale : optAutoZScale)->setChecked(true);
        EnableImpedanceLimits(manual);
        (chart.YAxisScaleControl() == chart::scale::Logarithmic ? optZScaleLogarithmic : optZScaleLinear)->setChecked(true);
        SetImpedanceCaptions(document.gbfAltSubset);
        optHalfCycle->setVisible(false);
    } else {
        optHalfCycle->setVisible(true);
        if (chart.ManualScaleControlY() == chart::manualscale::MinMax) {
            optManScaleAmp->setChecked(true);
            // In the alternate subset the limits come from axis 1, otherwise from the chart's
            // working axis.
            AxisLimits::Show(chart, document.gbfAltSubset ? 1 : chart.WorkingAxis(), txtAmpUpper.get(), txtAmpLower.get());
            EnableAmplitudeLimits(true);
        } else {
            optAutoScaleAmp->setChecked(true);
            EnableAmplitudeLimits(false);
            // In auto mode the boxes are disabled and show the instrument's maximum and minimum
            // amplitude, rounded half to even.
            const InstrumentState& instrument = DeviceModule::state();
            txtAmpUpper->setText(AxisLimits::Plain(r41::roundHalfEven(instrument.dblMaxAmplitude)));
            txtAmpLower->setText(AxisLimits::Plain(r41::roundHalfEven(instrument.dblMinAmplitude)));
        }
        (document.gbfAltSubset ? optLoss : optGain)->setChecked(true);
    }
    LoadMisc(chart);
    LoadStyle(chart);
    // The mask check box and mask entry follow MasksOn; with masks on the mask indexes are loaded
    // as well.
    if (MasksOn(chart)) {
        forms::setCheckValue(chkEnableMasks.get(), 1);
        maskline::EnableMaskEntry(true);
        maskline::LoadMaskIndexes();
    } else {
        forms::setCheckValue(chkEnableMasks.get(), 0);
        maskline::EnableMaskEntry(false);
    }
}
