/*
 * A dialog that shows, for each of the ten pens, the resonance and capacitance figures the device
 * link computes from the active document, and writes one pen's chosen figures into that document's
 * chart. Form_Load restores the checkboxes and runs the analysis: shown pens are fed point by
 * point, and ShowPenResults asks the link about each pen and fills its grid row. Add first removes
 * any stored line, then builds a new one from the displayed texts and the checked Use options.
 * Form_Unload saves the checkboxes.
 */
#include "frmAnalysis.h"

#include "AnalysisResultLine.h"
#include "AnalysisResultStore.h"
#include "DocumentTypes.h"
#include "MainModuleGlobals.h"
#include "ResonanceFeed.h"
#include "document/frmDocument.h"
#include "frmMain.h"

#include "MainModule.h"
#include "chart/ChartTypes.h"
#include "common/NumberText.h"
#include "common/SettingsStore.h"
#include "forms/Events.h"
#include "forms/Keys.h"
#include "forms/Placement.h"

namespace {

const char* const kAnalysisSection = "Analysis";
// The text of a figure the link did not find. That pen's Use option is disabled, so ChosenPen
// never picks it and the text never reaches a stored line.
const QString kNotFound = QStringLiteral("N/A");

// The grid: column left edges and widths, and the rows (twips).
struct Column {
    int left, width;
};
// Left edges and widths in twips; each column begins after the previous one's end plus a gap. For
// example, F1 runs from 700 to 2200 and F2 starts at 2250.
constexpr Column kPenColumn{120, 500}, kF1Column{700, 1500}, kF2Column{2250, 1500}, kFrColumn{3800, 1500},
    kZrColumn{5350, 1300}, kQColumn{6700, 900}, kResUseColumn{7700, 450}, kCMFColumn{8350, 1500},
    kCapColumn{9900, 1100}, kCapUseColumn{11050, 450};
// Ten rows of 300 starting at 780 end at 3780, above the buttons at 3960.
constexpr int kGroupTop = 120, kHeadingTop = 420, kFirstRowTop = 780, kRowHeight = 300, kButtonTop = 3960;

// Places a control in the grid's cell of a column and a row.
template <class Control>
Control* InCell(Control* control, const Column& column, int top)
{
    // The control's height is 30 short of the row, so neighbouring rows keep a gap.
    forms::placeControl(control, column.left, top, column.width, kRowHeight - 30);
    return control;
}

bool BoxSetting(const char* key, const char* fallback)
{
    // The setting, read with the given fallback, checks the box only when its value is 1.
    return r41::val(MainModule::RunningTitleSettings().get(kAnalysisSection, key, fallback)) == 1;
}

struct Box {
    const char* key;
    const char* fallback;
    forms::Ctl<QCheckBox> frmAnalysis::*control;
};
// The settings key, default and checkbox for each box: F1, F2 and Fr default to unchecked; Zr, Q
// and Clf to checked. Form_Load and Form_Unload walk this same table, so the keys read and written
// match.
constexpr Box kBoxes[] = {
    {"F1", "0", &frmAnalysis::chkF1}, {"F2", "0", &frmAnalysis::chkF2}, {"Fr", "0", &frmAnalysis::chkFr},
    {"Zr", "1", &frmAnalysis::chkZr}, {"Q", "1", &frmAnalysis::chkQ},   {"Clf", "1", &frmAnalysis::chkClf},
};

}  // namespace

frmAnalysis::frmAnalysis() : forms::Form(QStringLiteral("frmAnalysis"))
{
    setBorderStyle(forms::BorderStyle::FixedSingle);
    setMinButton(false);
    setMaxButton(false);
    setCentreOnOwner(true);
    setDesignSize(11760, 4900);
    KeyPreview = true;
}

frmDocument* frmAnalysis::ActiveDocument()
{
    // Null without a main window; every action that needs a document returns early on null.
    return MainModule::gfrmMain ? MainModule::gfrmMain->ActiveDocument() : nullptr;
}

void frmAnalysis::createControls(QWidget* window)
{
    window->setWindowTitle(QStringLiteral("Piezoelectric Transducer Analysis - Add results to graph"));
    const auto label = [window](const QString& text, const Column& column, int top) {
        return InCell(new QLabel(text, window), column, top);
    };
    forms::placeControl(new QLabel(QStringLiteral("Resonance Parameters"), window), kF1Column.left, kGroupTop, 6000,
                        270);
    forms::placeControl(new QLabel(QStringLiteral("Capacitance"), window), kCMFColumn.left, kGroupTop, 3000, 270);
    label(QStringLiteral("Pen:"), kPenColumn, kHeadingTop);
    label(QStringLiteral("Use"), kResUseColumn, kHeadingTop);
    label(QStringLiteral("Frequency Hz"), kCMFColumn, kHeadingTop);
    label(QStringLiteral("Use"), kCapUseColumn, kHeadingTop);
    const auto box = [window](forms::Ctl<QCheckBox>& slot, const QString& text, const Column& column) {
        slot = InCell(new QCheckBox(text, window), column, kHeadingTop);
    };
    box(chkF1, QStringLiteral("F1: Hz"), kF1Column);
    box(chkF2, QStringLiteral("F2: Hz"), kF2Column);
    box(chkFr, QStringLiteral("Fr: Hz"), kFrColumn);
    box(chkZr, QStringLiteral("Zr: Ohms"), kZrColumn);
    box(chkQ, QStringLiteral("Q:"), kQColumn);
    box(chkClf, QStringLiteral("Clf:"), kCapColumn);

    // Two groups keep the resonance and capacitance Use columns each exclusive on its own, with
    // the pen index as button id.
    resonanceGroup_ = new QButtonGroup(window);
    capacitanceGroup_ = new QButtonGroup(window);
    for (int pen = 0; pen < PenSubsetGroup::Pens; ++pen) {
        const int top = kFirstRowTop + pen * kRowHeight;
        lblPen.setElement(pen, label(QString(), kPenColumn, top));
        lblF1.setElement(pen, label(QString(), kF1Column, top));
        lblF2.setElement(pen, label(QString(), kF2Column, top));
        lblFr.setElement(pen, label(QString(), kFrColumn, top));
        lblZr.setElement(pen, label(QString(), kZrColumn, top));
        lblQ.setElement(pen, label(QString(), kQColumn, top));
        lblCMF.setElement(pen, label(QString(), kCMFColumn, top));
        lblCap.setElement(pen, label(QString(), kCapColumn, top));
        auto* resonance = InCell(new QRadioButton(window), kResUseColumn, top);
        resonanceGroup_->addButton(resonance, pen);
        optResParams.setElement(pen, resonance);
        auto* capacitance = InCell(new QRadioButton(window), kCapUseColumn, top);
        capacitanceGroup_->addButton(capacitance, pen);
        optCap.setElement(pen, capacitance);
    }

    const auto button = [window](forms::Ctl<QPushButton>& slot, const QString& text, int left) {
        auto* b = new QPushButton(text, window);
        forms::placeControl(b, left, kButtonTop, 1215, 375);
        slot = b;
        return static_cast<QAbstractButton*>(b);
    };
    forms::onClick(button(cmdRemove, QStringLiteral("&Remove"), 7440), [this] { cmdRemove_Click(); });
    forms::onClick(button(cmdGraph, QStringLiteral("&Add"), 8820), [this] { cmdGraph_Click(); });
    forms::onClick(button(cmdOK, QStringLiteral("&OK"), 10200), [this] { cmdOK_Click(); });
}

void frmAnalysis::Form_Load()
{
    for (const Box& b : kBoxes)
        forms::setCheckValue((this->*b.control).get(), BoxSetting(b.key, b.fallback) ? 1 : 0);
    // Reset so that ShowPenResults checks the first pen with a result in each column during this
    // run.
    bfResonanceShown_ = false;
    bfCapacitanceShown_ = false;
    RunAnalysis();
}

void frmAnalysis::Form_Unload(bool&)
{
    r41::SettingsStore::Values values;
    for (const Box& b : kBoxes)
        values.push_back({kAnalysisSection, b.key, forms::checkValue((this->*b.control).get()) == 1 ? "1" : "0"});
    // All six boxes are saved together under the Analysis section.
    MainModule::AppSettings().setAll(values);
}

void frmAnalysis::Form_KeyPress(int& KeyAscii)
{
    // Escape is swallowed by zeroing the key and closes the dialog, as OK does.
    if (KeyAscii == forms::KeyCode::Escape) {
        KeyAscii = 0;
        unload();
    }
}

void frmAnalysis::cmdOK_Click()
{
    unload();
}

// Only the five resonance flags; Clf is read separately in cmdGraph_Click.
AnalysisOptionFlags frmAnalysis::ChosenFigures()
{
    AnalysisOptionFlags chosen;
    chosen.Set(AnalysisOptionFlags::F1, forms::checkValue(chkF1.get()) == 1);
    chosen.Set(AnalysisOptionFlags::F2, forms::checkValue(chkF2.get()) == 1);
    chosen.Set(AnalysisOptionFlags::Fr, forms::checkValue(chkFr.get()) == 1);
    chosen.Set(AnalysisOptionFlags::Zr, forms::checkValue(chkZr.get()) == 1);
    chosen.Set(AnalysisOptionFlags::Q, forms::checkValue(chkQ.get()) == 1);
    return chosen;
}

// Feeds the link the shown pens of the active document and shows what it
// finds for every pen; a document of another kind gets no figures.
void frmAnalysis::RunAnalysis()
{
    frmDocument* document = ActiveDocument();
    if (!document)
        return;
    // Called once before any pen is fed, whatever the document's kind.
    MainModule::gfrmMain->Device().InitCalcSeriesXRGBPeak();
    // The alternate-view flag decides whether subsets 10 to 19 count as pens.
    penShown_ = ResonanceFeed::ShownPens(*document->sgGraph, document->gbfAltSubset);
    if (document->pgiTestType == TestType::Reactance) {
        FeedReactancePoints(*document);
    } else if (document->pgiTestType == TestType::Impedance) {
        FeedImpedancePoints(*document);
    } else {
        // Nothing is fed here, yet every row is still filled from what the link then answers.
        for (int pen = 0; pen < PenSubsetGroup::Pens; ++pen)
            ShowPenResults(pen);
    }
}

void frmAnalysis::FeedReactancePoints(frmDocument& document)
{
    DeviceLink& device = MainModule::gfrmMain->Device();
    for (int pen = 0; pen < PenSubsetGroup::Pens; ++pen) {
        // A hidden pen is not fed but still gets its row filled from the link's answer for that
        // pen.
        if (penShown_[static_cast<std::size_t>(pen)])
            ResonanceFeed::FeedReactancePen(device, document.sgGraph->state(), pen);
        ShowPenResults(pen);
    }
}

void frmAnalysis::FeedImpedancePoints(frmDocument& document)
{
    DeviceLink& device = MainModule::gfrmMain->Device();
    for (int pen = 0; pen < PenSubsetGroup::Pens; ++pen) {
        if (penShown_[static_cast<std::size_t>(pen)])
            ResonanceFeed::FeedImpedancePen(device, document.sgGraph->state(), pen);
        ShowPenResults(pen);
    }
}

// A label in the back and fore colours of the main window's pen label, or in
// the dialog's own.
void frmAnalysis::PaintPenColours(QLabel* label, int pen, bool penColours)
{
    // Auto-fill must be on for the Window colour to show; turning it off and restoring a default
    // palette gives the label the dialog's look again.
    label->setAutoFillBackground(penColours);
    if (!penColours) {
        label->setPalette(QPalette());
        return;
    }
    const std::int32_t back = MainModule::gfrmMain->PenLabelColour(pen);
    QPalette palette = label->palette();
    palette.setColor(QPalette::Window, chart::toQColor(back));
    // The text colour is chosen to contrast with the pen's back colour.
    palette.setColor(QPalette::WindowText, chart::toQColor(MainModule::ContrastTextColour(back)));
    label->setPalette(palette);
}

// A figure in the pen's colours and bold, or "N/A" in the dialog's own look.
void frmAnalysis::ShowFigure(QLabel* label, const std::optional<QString>& figure, int pen)
{
    // Bold and pen colours go with having a figure, so N/A reads plain.
    label->setText(figure.value_or(kNotFound));
    QFont font = label->font();
    font.setBold(figure.has_value());
    label->setFont(font);
    PaintPenColours(label, pen, figure.has_value());
}

void frmAnalysis::ShowPenResults(int pen)
{
    DeviceLink& device = MainModule::gfrmMain->Device();
    // The pen number is shown one-based.
    lblPen[pen]->setText(QString::fromStdString(r41::signedNumberText(pen + 1)));
    PaintPenColours(lblPen[pen], pen, true);
    using AnalysisResultLine::Number;

    // Whether the link finds a resonance for this pen decides which figures are shown and whether
    // the pen's Use option can be picked.
    const bool resonance = device.CalcPeak(pen, -1);
    // Only the first pen with a resonance in a run gets its option checked; after that, the flag
    // leaves the other pens' options alone.
    if (resonance && !bfResonanceShown_) {
        optResParams[pen]->setChecked(true);
        bfResonanceShown_ = true;
    }
    optResParams[pen]->setEnabled(resonance);
    QLabel* const figures[] = {lblF1[pen], lblF2[pen], lblFr[pen], lblZr[pen], lblQ[pen]};
    if (resonance) {
        // F1 shows the upper half-power frequency and F2 the lower, in the order Figures and the
        // stored line use.
        ShowFigure(lblF1[pen], Number(device.dblUpper3dBFrequency()), pen);
        ShowFigure(lblF2[pen], Number(device.dblLower3dBFrequency()), pen);
        ShowFigure(lblFr[pen], Number(device.dblResonantFrequency()), pen);
        ShowFigure(lblZr[pen], Number(device.dblResonantImpedance()), pen);
        ShowFigure(lblQ[pen], Number(device.dblQFactor()), pen);
    } else {
        for (QLabel* label : figures)
            ShowFigure(label, std::nullopt, pen);
    }

    const bool capacitance = device.CalcCapacitance(pen);
    if (capacitance && !bfCapacitanceShown_) {
        optCap[pen]->setChecked(true);
        bfCapacitanceShown_ = true;
    }
    optCap[pen]->setEnabled(capacitance);
    if (capacitance) {
        // The capacitance shows as the link's engineering-scaled text with F appended, as in
        // 2.35nF.
        ShowFigure(lblCap[pen], QString::fromStdString(device.EngineeringScale(device.dblCapacitance())) + "F", pen);
        ShowFigure(lblCMF[pen], Number(device.dblCMeasureFreq()), pen);
    } else {
        ShowFigure(lblCap[pen], std::nullopt, pen);
        ShowFigure(lblCMF[pen], std::nullopt, pen);
    }
}

int frmAnalysis::ChosenPen(forms::ControlArray<QRadioButton>& options)
{
    for (int pen = 0; pen < PenSubsetGroup::Pens; ++pen) {
        // A checked but disabled option, such as one left from an earlier run whose pen now has no
        // result, is passed over.
        if (options[pen]->isChecked() && options[pen]->isEnabled())
            return pen;
    }
    // Returns -1 when no enabled option is checked; callers then leave that part empty.
    return -1;
}

void frmAnalysis::cmdGraph_Click()
{
    frmDocument* document = ActiveDocument();
    if (!document)
        return;
    // Removing first means that a click which builds an empty line still clears an earlier stored
    // result.
    cmdRemove_Click();
    chart::SciGraph& chart = *document->sgGraph;
    QString resonance;
    if (const int pen = ChosenPen(optResParams); pen >= 0) {
        // The figures come from the labels as displayed, so the stored line carries the locale
        // formatting the user sees.
        const AnalysisResultLine::FigureTexts figures{lblF1[pen]->text(), lblF2[pen]->text(), lblFr[pen]->text(),
                                                      lblZr[pen]->text(), lblQ[pen]->text()};
        // The pen's subset label serves as the legend, and the Q value is followed by a blank.
        resonance = AnalysisResultLine::ResonancePart(pen, chart.SubsetLabels(pen), ChosenFigures(), figures,
                                                      AnalysisResultLine::AfterQ::Blank);
    }
    QString capacitance;
    // Clf gates only the capacitance part; the resonance figures follow their own five boxes.
    if (forms::checkValue(chkClf.get()) == 1) {
        if (const int pen = ChosenPen(optCap); pen >= 0)
            capacitance = AnalysisResultLine::CapacitancePart(pen, chart.SubsetLabels(pen), lblCMF[pen]->text(),
                                                              lblCap[pen]->text());
    }
    const QString line = AnalysisResultLine::Join(resonance, capacitance);
    // With nothing chosen, the chart keeps the state Remove just left, which is already marked
    // modified.
    if (line.isEmpty())
        return;
    AnalysisResultStore::Write(chart, line);
    // Redraw so the new InfoTable text shows; SetModified because the stored line travels with the
    // chart.
    chart.setSGactions(ChartAction::Redraw);
    document->SetModified();
}

void frmAnalysis::cmdRemove_Click()
{
    frmDocument* document = ActiveDocument();
    if (!document)
        return;
    chart::SciGraph& chart = *document->sgGraph;
    // Puts the default caption back and empties labels 20 to 29, whether or not a line was stored.
    AnalysisResultStore::Remove(chart);
    chart.setSGactions(ChartAction::Redraw);
    document->SetModified();
}
