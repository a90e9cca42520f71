// The frame both graph view options dialogs share: opening for a document,
// the document check, keys, and the pages both dialogs carry.
#include "GraphViewOptionsForm.h"

#include "AxisLimits.h"
#include "OptionsLayout.h"

#include "DocumentCollection.h"
#include "DocumentTypes.h"
#include "MainModuleGlobals.h"
#include "document/frmDocument.h"
#include "frmMain.h"
#include "maskline.h"

#include "chart/ChartTypes.h"
#include "forms/App.h"
#include "forms/Events.h"
#include "forms/Keys.h"
#include "forms/Placement.h"
#include "frmTesmerMessage.h"

#include <QString>

namespace {

// The keys that toggle the Lock boxes of pens 1 to 10 on the pen tab.
const QString kLockKeys = QStringLiteral("QWERTYUIOP");

}  // namespace

GraphViewOptionsForm::GraphViewOptionsForm(QString name, Variant variant)
    : forms::Form(std::move(name)), variant_(variant)
{
    setBorderStyle(forms::BorderStyle::FixedDialog);
    setMinButton(false);
    setMaxButton(false);
    setShowInTaskbar(false);
    setCentreOnOwner(true);
    setDesignSize(6120, 4935);
    KeyPreview = true;
}

// Main dereferences the global main window without checking it. Document tests gfrmMain before
// calling it, so any other caller must be sure the main window exists.
frmMain& GraphViewOptionsForm::Main() const
{
    return *MainModule::gfrmMain;
}

// ---- opening and the document ----

void GraphViewOptionsForm::ShowFor(frmDocument& document, forms::Form* owner)
{
    // Unloading first makes showModal load the form again. Form_Load then fills every control from
    // the new document rather than keeping the values of an earlier one.
    if (isLoaded())
        unload();
    // Only the pointer is kept, and the document may be closed while the dialog is up.
    // DocumentIfOpen therefore matches it against the open documents before it is ever
    // dereferenced.
    document_ = &document;
    showModal(owner);
}

// The stored pointer is only compared with each entry of the documents collection, never
// dereferenced on its own. A closed document is therefore never touched. A match that is no longer
// loaded counts as gone, and so does having no document or no collection.
frmDocument* GraphViewOptionsForm::DocumentIfOpen() const
{
    if (!document_ || !MainModule::gcolDocuments)
        return nullptr;
    for (frmDocument* open : MainModule::gcolDocuments->Items()) {
        if (open == document_)
            return open->isLoaded() ? open : nullptr;
    }
    return nullptr;
}

// Document adds a second rule: the document must also be the main window's active one. When it is
// not, the dialog unloads and null comes back, so each handler that begins with Document() stops
// at once.
frmDocument* GraphViewOptionsForm::Document()
{
    frmDocument* document = DocumentIfOpen();
    if (document && MainModule::gfrmMain && Main().ActiveDocument() == document)
        return document;
    if (isLoaded())
        unload();
    return nullptr;
}

frmDocument* GraphViewOptionsForm::ReadyDocument()
{
    // While the dialog is being filled, bfDialogReady is false. Click handlers raised by setting
    // control values then get null and do nothing.
    return bfDialogReady ? Document() : nullptr;
}

void GraphViewOptionsForm::Form_Load()
{
    // The flag is cleared before any control is touched, so handlers raised by populating the font
    // list or loading the document stay idle. It is set true only once LoadFromDocument has
    // finished.
    bfDialogReady = false;
    PopulateTheFontSelectWindow();
    BeforeFill();
    // DocumentIfOpen is used here, not Document, so loading neither requires the document to be
    // active nor unloads the form in the middle of its own load.
    frmDocument* document = DocumentIfOpen();
    if (document)
        LoadFromDocument(*document);
    bfDialogReady = true;
    QString caption = document ? document->caption() : QString();
    // The caption keeps at most its last 40 characters. A 50-character caption becomes "..." plus
    // characters 11 to 50, 43 in all. With no document the title ends after the colon.
    if (caption.size() > 40)
        caption = QStringLiteral("...") + caption.right(40);
    setCaption(QStringLiteral("Graph View Options: ") + caption);
    SelectStoredTab();
}

void GraphViewOptionsForm::Form_KeyPress(int& KeyAscii)
{
    // 27 is Escape. It is zeroed so nothing else handles it, and the dialog closes on any tab.
    if (KeyAscii == 27) {
        KeyAscii = 0;
        unload();
        return;
    }
    // Off the pen tab, every key other than Escape passes through untouched.
    if (!PenTabSelected())
        return;
    const auto toggle = [](QCheckBox* box) { forms::setCheckValue(box, forms::checkValue(box) ? 0 : 1); };
    // Only ASCII codes are looked up, upper-cased, so 'w' and 'W' both give index 1, the Lock box
    // of pen 2. Keys outside QWERTYUIOP give -1 and toggle nothing.
    const int lockIndex = KeyAscii > 0 && KeyAscii < 128 ? kLockKeys.indexOf(QChar(KeyAscii).toUpper()) : -1;
    // Digits follow the keyboard row: '1' to '9' toggle pens 1 to 9 (indexes 0 to 8), and '0'
    // toggles pen 10 (index 9).
    if (KeyAscii >= '1' && KeyAscii <= '9')
        toggle(chkDisplay[KeyAscii - '1']);
    else if (KeyAscii == '0')
        toggle(chkDisplay[9]);
    else if (lockIndex >= 0)
        toggle(chkLock[lockIndex]);
    // The reactance dialog keeps every key of its pen tab to itself, but for
    // Tab, which moves between the controls before any key handler sees it.
    if (variant_ == Variant::Reactance && KeyAscii != forms::KeyCode::Tab)
        KeyAscii = 0;
}

// ---- helpers ----

bool GraphViewOptionsForm::MasksOn(chart::SciGraph& chart)
{
    // This switches the chart's working table to the mask table and leaves it there. Code that
    // reads another table afterwards must select that table again.
    chart.setWorkingTable(ChartTable::MaskTable);
    return chart.TAText(0, 0) == QLatin1String(maskline::MaskOnText);
}

void GraphViewOptionsForm::Redraw(frmDocument& document)
{
    document.sgGraph->setSGactions(ChartAction::Redraw);
}

void GraphViewOptionsForm::ShowFullView(frmDocument& document)
{
    // The order is: full view, then the modified mark, then the stored zooms are removed starting
    // from 0.
    document.sgGraph->setSGactions(ChartAction::FullView);
    document.SetModified();
    document.RemoveStoredZooms(0);
}

void GraphViewOptionsForm::SetRow(forms::ControlArray<QCheckBox>& boxes, const std::function<bool(int pen)>& ticked)
{
    // Each setCheckValue can raise a click handler. Dropping bfDialogReady makes those handlers
    // get null from ReadyDocument. The flag is always left true afterwards, so SetRow is for use
    // after the dialog is filled, never during LoadFromDocument.
    bfDialogReady = false;
    for (int pen = 0; pen < PenSubsetGroup::Pens; ++pen)
        forms::setCheckValue(boxes[pen], ticked(pen) ? 1 : 0);
    bfDialogReady = true;
}

int GraphViewOptionsForm::Message(const QString& text, int style, const QString& title)
{
    // The message is owned by the main window, not by this dialog.
    return forms::the<frmTesmerMessage>().message(MainModule::gfrmMain, text, style, title);
}

QString GraphViewOptionsForm::KeyCaption(const char* caption) const
{
    QString text = QString::fromLatin1(caption);
    // For the reactance dialog every '&' is removed, so "Unloc&k" shows as "Unlock" with no access
    // key. The options dialog keeps the marker.
    if (variant_ == Variant::Reactance)
        text.remove(QLatin1Char('&'));
    return text;
}

void GraphViewOptionsForm::SetSwatch(QLabel* swatch, std::int32_t colour)
{
    // The swatch colour lives in the palette's Window role, which is drawn because CreatePenPage
    // turns on autoFillBackground. SwatchColour reads the same role back, so the label holds the
    // dialog's copy of the pen colour.
    QPalette palette = swatch->palette();
    palette.setColor(QPalette::Window, chart::toQColor(colour));
    swatch->setPalette(palette);
}

std::int32_t GraphViewOptionsForm::SwatchColour(const QLabel* swatch)
{
    return chart::fromQColor(swatch->palette().color(QPalette::Window));
}

// ---- the shared pages ----


void GraphViewOptionsForm::CreatePenPage(QWidget* page)
{
    // Rows are 290 apart. Pen 0 sits at top 30 and pen 9 at 30 + 9 × 290 = 2640; its 300-high
    // check boxes end at 2940, exactly where the All pens frame begins.
    for (int pen = 0; pen < PenSubsetGroup::Pens; ++pen) {
        const double top = 30 + pen * 290;
        lblPen1.setElement(pen, OptionsLayout::Place(new QLabel(QString::number(pen + 1), page), 60, top + 30, 300, 255));
        auto* swatch = OptionsLayout::Place(new ClickLabel(page), 420, top + 30, 480, 240);
        swatch->setAutoFillBackground(true);
        swatch->setFrameShape(QFrame::Box);
        swatch->setToolTip(QStringLiteral("Double click to change colour"));
        // Each lambda captures its pen by value, so every swatch opens the colour choice for its
        // own pen. Reactance reacts to a single left button press; the options dialog reacts to a
        // double click.
        if (variant_ == Variant::Reactance)
            swatch->MouseDown = [this, pen](Qt::MouseButton button) {
                if (button == Qt::LeftButton)
                    ChoosePenColour(pen);
            };
        else
            swatch->DblClick = [this, pen] { ChoosePenColour(pen); };
        lblColour.setElement(pen, swatch);
        auto* display = OptionsLayout::Place(new QCheckBox(QStringLiteral("Display"), page), 1080, top, 1200, 300);
        forms::onClick(display, [this, pen] { chkDisplay_Click(pen); });
        chkDisplay.setElement(pen, display);
        auto* lock = OptionsLayout::Place(new QCheckBox(QStringLiteral("Lock"), page), 2400, top, 1080, 300);
        forms::onClick(lock, [this, pen] { chkLock_Click(pen); });
        chkLock.setElement(pen, lock);
        auto* erase = OptionsLayout::Place(new QPushButton(QStringLiteral("Erase"), page), 3600, top + 15, 900, 285);
        forms::onClick(static_cast<QAbstractButton*>(erase), [this, pen] { cmdErase_Click(pen); });
        cmdErase.setElement(pen, erase);
    }
    // The frame must exist before the button helper runs, because each button is parented to
    // frmAllPens.peek().
    frmAllPens = OptionsLayout::Frame(page, QStringLiteral("All pens"), 0, 2940, OptionsLayout::PageWidth, 660);
    const auto button = [this](const QString& caption, double left, double width, void (GraphViewOptionsForm::*handler)()) {
        auto* b = OptionsLayout::Place(new QPushButton(caption, frmAllPens.peek()), left, 240, width, 330);
        forms::onClick(static_cast<QAbstractButton*>(b), [this, handler] { (this->*handler)(); });
        return b;
    };
    // Lock, Unlock and Display lose their access keys in the reactance dialog, while "&Erase
    // Unlocked Pens" keeps its key in both dialogs.
    cmdLockAll = button(KeyCaption("&Lock"), 120, 1020, &GraphViewOptionsForm::cmdLockAll_Click);
    cmdUnlockAllPens = button(KeyCaption("Unloc&k"), 1200, 1020, &GraphViewOptionsForm::cmdUnlockAllPens_Click);
    cmdUnlockAllPens.peek()->setToolTip(QStringLiteral("Unlock all pens"));
    cmdEraseAll = button(QStringLiteral("&Erase Unlocked Pens"), 2280, 2040, &GraphViewOptionsForm::cmdEraseAll_Click);
    cmdDisplayAll = button(KeyCaption("Displa&y"), 4380, 1140, &GraphViewOptionsForm::cmdDisplayAll_Click);
}

void GraphViewOptionsForm::CreateStylePage(QWidget* page)
{
    const auto option = [this](QGroupBox* frame, const char* caption, double left, double top, double width,
                               void (GraphViewOptionsForm::*handler)()) {
        // Radio buttons are exclusive among siblings in Qt. Each group below is made exclusive
        // simply by sharing one group box as parent.
        auto* o = OptionsLayout::Place(new QRadioButton(KeyCaption(caption), frame), left, top, width, 270);
        forms::onClick(o, [this, handler] { (this->*handler)(); });
        return o;
    };
    fColourStyle = OptionsLayout::Frame(page, QStringLiteral("Colour / Monochrome "), 0, 0, OptionsLayout::PageWidth, 540);
    optColour = option(fColourStyle.peek(), "&Colour", 120, 225, 1140, &GraphViewOptionsForm::optColour_Click);
    optMonochrome = option(fColourStyle.peek(), "M&onochrome", 1320, 225, 1500, &GraphViewOptionsForm::optMonochrome_Click);
    optMonoSymbol = option(fColourStyle.peek(), "Monochrom&e plus Symbol", 2880, 225, 2640,
                           &GraphViewOptionsForm::optMonoSymbol_Click);

    fFontSize = OptionsLayout::Frame(page, QStringLiteral("Font"), 0, 660, 2760, 1920);
    combFontSelection = OptionsLayout::Place(new QComboBox(fFontSize.peek()), 120, 240, 2520, 330);
    forms::onClick(combFontSelection.peek(), [this] { combFontSelection_Click(); });
    // The combo swallows every key, so a font can be picked only from the list, with the mouse.
    forms::onKeyPress(combFontSelection.peek(), [](int& KeyAscii) { KeyAscii = 0; });
    const auto fontSize = [&](const char* caption, int row, void (GraphViewOptionsForm::*handler)()) {
        // Size rows start at 780, below the combo, and are 270 apart: Large 780, Medium 1050,
        // Small 1320.
        return option(fFontSize.peek(), caption, 120, 780 + row * 270, 2520, handler);
    };
    optLarge = fontSize("La&rge", 0, &GraphViewOptionsForm::optLarge_Click);
    optMedium = fontSize("Medi&um", 1, &GraphViewOptionsForm::optMedium_Click);
    optSmall = fontSize("Sm&all", 2, &GraphViewOptionsForm::optSmall_Click);

    fPosition = OptionsLayout::Frame(page, QStringLiteral("Legend Location"), 2880, 660, 2760, 1920);
    const auto legend = [&](const char* caption, int row, void (GraphViewOptionsForm::*handler)()) {
        // Legend rows run from 240 in steps of 270, so Right lands at 240 + 5 × 270 = 1590, inside
        // the 1920-high frame.
        return option(fPosition.peek(), caption, 120, 240 + row * 270, 2520, handler);
    };
    optHide = legend("&Hidden", 0, &GraphViewOptionsForm::optHide_Click);
    optInsideAxis = legend("&Inside Axis", 1, &GraphViewOptionsForm::optInsideAxis_Click);
    optTop = legend("&Top", 2, &GraphViewOptionsForm::optTop_Click);
    optBottom = legend("&Bottom", 3, &GraphViewOptionsForm::optBottom_Click);
    optLeft = legend("Le&ft", 4, &GraphViewOptionsForm::optLeft_Click);
    optRight = legend("Ri&ght", 5, &GraphViewOptionsForm::optRight_Click);

    // The design defaults.
    optColour.peek()->setChecked(true);
    // LoadStyle checks a button only for values in range. For an out-of-range chart value, these
    // defaults stay checked.
    optMedium.peek()->setChecked(true);
    optTop.peek()->setChecked(true);
}

void GraphViewOptionsForm::CreateMiscFrame(QWidget* parent, double left, double top, double width, double height)
{
    fMisc = OptionsLayout::Frame(parent, QStringLiteral("Miscellaneous"), left, top, width, height);
    // A width of width - 240 leaves a 120 margin on each side of the frame.
    chkMarkPoints = OptionsLayout::Place(new QCheckBox(KeyCaption("Mar&k Data Points"), fMisc.peek()), 120, 240, width - 240, 300);
    chkInformation =
        OptionsLayout::Place(new QCheckBox(QStringLiteral("Show test i&nformation"), fMisc.peek()), 120, 570, width - 240, 300);
    forms::onClick(chkMarkPoints.peek(), [this] { chkMarkPoints_Click(); });
    forms::onClick(chkInformation.peek(), [this] { chkInformation_Click(); });
}

void GraphViewOptionsForm::CreateFrequencyPage(QWidget* page)
{
    fFrequency = OptionsLayout::Frame(page, QStringLiteral("Frequency axis scale"), 0, 0, OptionsLayout::PageWidth, 540);
    optLog = OptionsLayout::Place(new QRadioButton(KeyCaption("L&ogarithmic"), fFrequency.peek()), 120, 210, 2000, 300);
    optLinear = OptionsLayout::Place(new QRadioButton(QStringLiteral("&Linear"), fFrequency.peek()), 2400, 210, 2000, 300);
    // Logarithmic is the default. LoadFrequencyScale can only switch the choice to Linear, never
    // back.
    optLog.peek()->setChecked(true);
    forms::onClick(optLog.peek(), [this] { optLog_Click(); });
    forms::onClick(optLinear.peek(), [this] { optLinear_Click(); });

    fFreqDisplayLimits =
        OptionsLayout::Frame(page, QStringLiteral("Frequency axis display limits"), 0, 600, OptionsLayout::PageWidth, OptionsLayout::LimitsFrameHeight);
    QWidget* frame = fFreqDisplayLimits.peek();
    // The upper limit in the first row, as the other limit frames have it.
    const OptionsLayout::LimitRow upper = OptionsLayout::MakeLimitRow(frame, 0, "Set upper frequeny limit in Hz and click Set", "Set the upper frequency limit");
    // Row 1 is the lower limit; row 0 above is the upper.
    const OptionsLayout::LimitRow lower = OptionsLayout::MakeLimitRow(frame, 1, "Set lower frequeny limit in Hz and click Set", "Set the lower frequency limit");
    lblMaxFreq = upper.label;
    txtUpperFreqLimit = upper.box;
    cmdSetUpperFrequencyLimit = upper.set;
    lblMinFreq = lower.label;
    txtLowerFreqLimit = lower.box;
    cmdSetLowerFrequencyLimit = lower.set;
    // The two range buttons take rows 0 and 1 of the same frame, beside the limit rows.
    cmdDefaultXAxis = OptionsLayout::MakeRangeButton(frame, 0, KeyCaption("Max Ran&ge"),
                                      "Set the frequency axis display limits to the maximum range of the instrument");
    cmdSetXAxisToZoomLevel = OptionsLayout::MakeRangeButton(frame, 1, KeyCaption("Set to &current zoom extents"),
                                             "Set the frequency axis display limits from the current zoom level");

    forms::onClick(static_cast<QAbstractButton*>(cmdSetLowerFrequencyLimit.peek()),
                   [this] { cmdSetLowerFrequencyLimit_Click(); });
    forms::onClick(static_cast<QAbstractButton*>(cmdSetUpperFrequencyLimit.peek()),
                   [this] { cmdSetUpperFrequencyLimit_Click(); });
    forms::onClick(static_cast<QAbstractButton*>(cmdDefaultXAxis.peek()), [this] { cmdDefaultXAxis_Click(); });
    forms::onClick(static_cast<QAbstractButton*>(cmdSetXAxisToZoomLevel.peek()),
                   [this] { cmdSetXAxisToZoomLevel_Click(); });
    forms::onKeyPress(txtLowerFreqLimit.peek(), [this](int& KeyAscii) { txtLowerFreqLimit_KeyPress(KeyAscii); });
    forms::onKeyPress(txtUpperFreqLimit.peek(), [this](int& KeyAscii) { txtUpperFreqLimit_KeyPress(KeyAscii); });
}

// ---- filling the shared controls ----

void GraphViewOptionsForm::LoadZoomSnapshot(frmDocument& document)
{
    // The zoom window is snapshotted at load, together with the document's zoom-extents and
    // alt-subset flags, for the rest of the dialog to compare against. ZoomLimitsAtLoad exposes
    // it.
    ZoomLimits& z = ZoomLimitsAtLoad_;
    document.GetZoomLimits(z.dblZoomMaxX, z.dblZoomMaxY, z.dblZoomMinX, z.dblZoomMinY, z.dblZoomMaxTX, z.dblZoomMinTX);
    bfZoomExtentsAtLoad = document.gbfZoomExtents;
    bfAltSubsetAtLoad = document.gbfAltSubset;
}

void GraphViewOptionsForm::LoadFrequencyBoxes(chart::SciGraph& chart)
{
    txtUpperFreqLimit->setText(AxisLimits::SignKeeping(chart.ManualMaxX()));
    txtLowerFreqLimit->setText(AxisLimits::SignKeeping(chart.ManualMinX()));
}

void GraphViewOptionsForm::LoadPens(frmDocument& document)
{
    for (int pen = 0; pen < PenSubsetGroup::Pens; ++pen) {
        const auto index = static_cast<std::int16_t>(pen);
        SetSwatch(lblColour[pen], document.sgGraph->SubsetColors(pen));
        // The two boxes read their values in opposite senses. A display value of 1 leaves Display
        // unticked and any other value ticks it. A lock value of 1 ticks Lock and any other value
        // leaves it clear.
        forms::setCheckValue(chkDisplay[pen], document.GetPenDisplay(index) == 1 ? 0 : 1);
        forms::setCheckValue(chkLock[pen], document.GetPenLock(index) == 1 ? 1 : 0);
    }
}

void GraphViewOptionsForm::LoadFrequencyScale(frmDocument& document)
{
    // A false result leaves the current choice as it is. The caller relies on the design default,
    // Logarithmic.
    if (document.graphGetFrequncyView())
        optLinear->setChecked(true);
}

void GraphViewOptionsForm::LoadMisc(chart::SciGraph& chart)
{
    forms::setCheckValue(chkMarkPoints.get(), chart.MarkDataPoints() ? 1 : 0);
    // Show test information is ticked whenever the chart has any subtitle text.
    forms::setCheckValue(chkInformation.get(), chart.SubTitle().isEmpty() ? 0 : 1);
}

void GraphViewOptionsForm::LoadStyle(chart::SciGraph& chart)
{
    // An out-of-range value changes nothing. For example, ViewingStyle 2 checks Monochrome plus
    // Symbol, while 3 or -1 leaves the current choice checked.
    const auto select = [](int value, std::initializer_list<QRadioButton*> options) {
        if (value >= 0 && value < static_cast<int>(options.size()))
            options.begin()[value]->setChecked(true);
    };
    select(chart.ViewingStyle(), {optColour.get(), optMonochrome.get(), optMonoSymbol.get()});
    // A hidden legend wins over everything else. Next, LegendStyle 2 selects Inside Axis.
    // Otherwise LegendLocation 0 to 3 picks Top, Bottom, Left or Right.
    if (!chart.ShowLegend())
        optHide->setChecked(true);
    else if (chart.LegendStyle() == 2)
        optInsideAxis->setChecked(true);
    else
        select(chart.LegendLocation(), {optTop.get(), optBottom.get(), optLeft.get(), optRight.get()});
    // The font name is matched first, then the size option is chosen.
    GetFontFromGraph(chart.MainTitleFont());
    select(chart.FontSize(), {optLarge.get(), optMedium.get(), optSmall.get()});
}
