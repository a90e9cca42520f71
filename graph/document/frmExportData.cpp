// The export dialog: the active document's pens as a data export text file,
// or its graph as an image file.
#include "frmExportData.h"

#include "DialogRegistry.h"
#include "MainModuleGlobals.h"
#include "frmDocument.h"
#include "frmMain.h"

#include "GeneralFunctions.h"
#include "MainModule.h"
#include "chart/ChartTypes.h"
#include "common/NumberText.h"
#include "common/SettingsStore.h"
#include "common/WholeFile.h"
#include "forms/App.h"
#include "forms/Events.h"
#include "forms/Placement.h"
#include "frmTesmerMessage.h"

#include <QFile>
#include <QGroupBox>

#include <algorithm>
#include <array>
#include <cerrno>

namespace {

// Message styles handed to frmTesmerMessage: kInformation for the empty-name prompts, kStop for
// failed writes.
constexpr int kInformation = 64, kStop = 16;

// Converts text to Latin-1 bytes for the link control's std::string setters. Characters Latin-1
// cannot hold are replaced rather than kept.
std::string latin1(const QString& text)
{
    return text.toLatin1().toStdString();
}

// Returns the document every export works on. It is null when there is no main window or no active
// document, and each caller then does nothing.
frmDocument* activeDocument()
{
    return MainModule::gfrmMain ? MainModule::gfrmMain->ActiveDocument() : nullptr;
}

// Shows a failed write in the stop style, with the main window as owner.
void reportFailure(const QString& text, const QString& title)
{
    forms::the<frmTesmerMessage>().message(MainModule::gfrmMain, text, kStop, title);
}


}  // namespace

// Registers under its form name with DialogRegistry. KeyPreview is set so Form_KeyPress can close
// the dialog on Escape.
frmExportData::frmExportData() : forms::Form(QStringLiteral("frmExportData"))
{
    setBorderStyle(forms::BorderStyle::FixedDialog);
    setMinButton(false);
    setMaxButton(false);
    setShowInTaskbar(false);
    setCentreOnOwner(true);
    setDesignSize(6135, 4875);
    KeyPreview = true;
    DialogRegistry::Register(name(), this);
}

// ---- controls ----

void frmExportData::createControls(QWidget* window)
{
    // Tab order matters: index 0 is Data and 1 is Image. btnSaveImage_Click and the tab stored by
    // Form_Load and Form_Unload rely on these indexes.
    window->setWindowTitle(QStringLiteral("Export Graph"));
    auto* tabs = new QTabWidget(window);
    SSTab1 = tabs;
    forms::placeControl(tabs, 120, 120, 5775, 3975);
    auto* data = new QWidget;
    auto* image = new QWidget;
    tabs->addTab(data, QStringLiteral("&Data"));
    tabs->addTab(image, QStringLiteral("&Image"));
    CreateDataTab(data);
    CreateImageTab(image);

    cmdCancel = new QPushButton(QStringLiteral("&Cancel"), window);
    forms::placeControl(cmdCancel.peek(), 3360, 4260, 1215, 375);
    // The single Save button serves both tabs; btnSaveImage_Click picks the text or image export
    // from the current tab.
    btnSaveImage = new QPushButton(QStringLiteral("&Save"), window);
    forms::placeControl(btnSaveImage.peek(), 4680, 4260, 1215, 375);
    forms::onClick(static_cast<QAbstractButton*>(cmdCancel.peek()), [this] { cmdCancel_Click(); });
    forms::onClick(static_cast<QAbstractButton*>(btnSaveImage.peek()), [this] { btnSaveImage_Click(); });
}

void frmExportData::CreateDataTab(QWidget* page)
{
    auto* pens = new QGroupBox(QStringLiteral("Select pen "), page);
    forms::placeControl(pens, 120, 60, 5415, 1440);
    auto* all = new QRadioButton(QStringLiteral("Export all"), pens);
    forms::placeControl(all, 120, 270, 2000, 255);
    // "Export all" is element 10, the index ExportTextFile reads as every pen. Elements 0 to 9 are
    // the single pens.
    optPenSelect.setElement(10, all);
    for (int pen = 0; pen < 10; ++pen) {
        // The pens sit in two rows of five. For example, index 6 (shown as pen 7) gets left 120 +
        // 1 × 1060 = 1180 and, not being below 5, sits in the lower row at top 1020.
        const int left = 120 + (pen % 5) * 1060;
        const int top = pen < 5 ? 660 : 1020;
        auto* option = new QRadioButton(pens);
        forms::placeControl(option, left, top, 255, 255);
        optPenSelect.setElement(pen, option);
        // The swatch is an empty label whose background UpdateDialog paints with the pen's colour.
        // Auto-fill is needed for the palette's Window colour to be drawn at all.
        auto* swatch = new QLabel(pens);
        forms::placeControl(swatch, left + 300, top, 375, 255);
        swatch->setAutoFillBackground(true);
        lblColour.setElement(pen, swatch);
        auto* number = new QLabel(QString::number(pen + 1), pens);
        forms::placeControl(number, left + 735, top, 270, 255);
        lblPen1.setElement(pen, number);
    }

    auto* options = new QGroupBox(QStringLiteral("Export options"), page);
    forms::placeControl(options, 120, 1620, 5415, 1500);
    optTABDelimited = new QRadioButton(QStringLiteral("Tab-delimited"), options);
    forms::placeControl(optTABDelimited.peek(), 120, 300, 2400, 255);
    optCommaDelimted = new QRadioButton(QStringLiteral("Comma-delimited"), options);
    forms::placeControl(optCommaDelimted.peek(), 2760, 300, 2400, 255);
    chkUnix = new QCheckBox(QStringLiteral("Unix text file format"), options);
    forms::placeControl(chkUnix.peek(), 120, 720, 5055, 255);
    chkIncludeHeader = new QCheckBox(QStringLiteral("Include test information header text"), options);
    forms::placeControl(chkIncludeHeader.peek(), 120, 1080, 5055, 255);
    // Each option writes its setting as soon as it is clicked, so the choice persists even when
    // the dialog is then cancelled.
    forms::onClick(optTABDelimited.peek(), [this] { optTABDelimited_Click(); });
    forms::onClick(optCommaDelimted.peek(), [this] { optCommaDelimted_Click(); });
    forms::onClick(chkUnix.peek(), [this] { chkUnix_Click(); });
    forms::onClick(chkIncludeHeader.peek(), [this] { chkIncludeHeader_Click(); });
}

void frmExportData::CreateImageTab(QWidget* page)
{
    auto* formatLabel = new QLabel(QStringLiteral("Select the file type for export:"), page);
    forms::placeControl(formatLabel, 120, 120, 2775, 255);
    combFormat = new QComboBox(page);
    forms::placeControl(combFormat.peek(), 120, 420, 2775, 315);
    lblResolution = new QLabel(QStringLiteral("Select the resolution:"), page);
    forms::placeControl(lblResolution.peek(), 120, 960, 2775, 255);
    combResolution = new QComboBox(page);
    forms::placeControl(combResolution.peek(), 120, 1260, 2775, 315);
    // Whenever the format changes, the resolution choice is shown or hidden to match.
    forms::onClick(combFormat.peek(), [this] { combFormat_Click(); });

    auto* aspect = new QGroupBox(QStringLiteral("Aspect ratio (%)"), page);
    forms::placeControl(aspect, 3120, 120, 2535, 3255);
    // Both sliders cover 50 to 100, the aspect ratio in percent, moving 1 per step and 5 per page.
    // Their stored positions are restored in Form_Load through ImageChoices.
    const auto slider = [aspect](Qt::Orientation orientation) {
        auto* s = new QSlider(orientation, aspect);
        s->setRange(50, 100);
        s->setSingleStep(1);
        s->setPageStep(5);
        s->setTickPosition(QSlider::TicksBelow);
        s->setTickInterval(5);
        return s;
    };
    sldXRatio = slider(Qt::Horizontal);
    forms::placeControl(sldXRatio.peek(), 120, 2640, 1935, 435);
    sldYRatio = slider(Qt::Vertical);
    forms::placeControl(sldYRatio.peek(), 2040, 300, 435, 2115);
    // The width and the height arrow.
    auto* width = new QLabel(QStringLiteral("\u2194"), aspect);
    forms::placeControl(width, 720, 2160, 735, 435);
    width->setAlignment(Qt::AlignCenter);
    auto* height = new QLabel(QStringLiteral("\u2195"), aspect);
    forms::placeControl(height, 1440, 1080, 435, 735);
    height->setAlignment(Qt::AlignCenter);
    for (QLabel* arrow : {width, height}) {
        QFont font = arrow->font();
        // Doubles each arrow's point size so the two arrows stand out beside the sliders.
        font.setPointSize(font.pointSize() * 2);
        arrow->setFont(font);
    }
}

// ---- loading and closing ----

void frmExportData::Form_Load()
{
    const r41::SettingsStore settings = MainModule::AppSettings();
    ChartImageFile::LoadChoices(ImageChoices(), "ExportImage");
    // StoredWholeNumber's trailing arguments give Unix format a default of 0 and the header a
    // default of 1, each within 0 to 1.
    forms::setCheckValue(chkUnix.get(), MainModule::StoredWholeNumber(settings, "ExportTxt", "UnixFileType", 0, 0, 1));
    forms::setCheckValue(chkIncludeHeader.get(), MainModule::StoredWholeNumber(settings, "ExportTxt", "IncludeHeader", 1, 0, 1));
    // A missing key reads as "True". Any stored value other than "True", compared without case,
    // selects comma-delimited.
    const bool tab = QString::fromStdString(settings.get("ExportTxt", "TabDelimited", "True"))
                         .compare(QLatin1String("True"), Qt::CaseInsensitive) == 0;
    (tab ? optTABDelimited : optCommaDelimted)->setChecked(true);
    // The stored tab defaults to 1, which is the Image tab.
    SSTab1->setCurrentIndex(MainModule::StoredWholeNumber(MainModule::AppSettings(), "View", "ExportDataTab", 1, 0, 1));
    // Every load starts on "Export all", whatever pen was chosen last time.
    optPenSelect[10]->setChecked(true);
}

void frmExportData::Form_Unload(bool&)
{
    // With no active document, neither the image choices nor the current tab are stored.
    if (!activeDocument())
        return;
    ChartImageFile::SaveChoices(ImageChoices(), "ExportImage",
                                {{"View", "ExportDataTab", std::to_string(SSTab1->currentIndex())}});
}

void frmExportData::Form_KeyPress(int& KeyAscii)
{
    // Key 27 is Escape: it is swallowed so no control sees it, and the dialog is unloaded, which
    // goes through Form_Unload and saves the choices.
    if (KeyAscii == 27) {
        KeyAscii = 0;
        unload();
    }
}

void frmExportData::cmdCancel_Click()
{
    unload();
}

// ---- options ----

void frmExportData::combFormat_Click()
{
    // Metafile output takes no resolution, so the resolution label and list are hidden for it and
    // shown for every other index.
    const bool sized = forms::listIndex(combFormat.get()) != ImageExportFormat::Metafile;
    lblResolution->setVisible(sized);
    combResolution->setVisible(sized);
}

void frmExportData::chkIncludeHeader_Click()
{
    // The check state is stored as its number text.
    MainModule::AppSettings().set("ExportTxt", "IncludeHeader", std::to_string(forms::checkValue(chkIncludeHeader.get())));
}

void frmExportData::chkUnix_Click()
{
    MainModule::AppSettings().set("ExportTxt", "UnixFileType", std::to_string(forms::checkValue(chkUnix.get())));
}

void frmExportData::optCommaDelimted_Click()
{
    StoreTabDelimited();
}

void frmExportData::optTABDelimited_Click()
{
    StoreTabDelimited();
}

void frmExportData::StoreTabDelimited()
{
    // Both delimiter options store the same key from the tab option's state, so after either click
    // the setting matches whichever option is checked.
    MainModule::AppSettings().set("ExportTxt", "TabDelimited", optTABDelimited->isChecked() ? "True" : "False");
}

void frmExportData::UpdateDialog()
{
    // Loads the form first so the swatch labels exist even when the dialog has not been shown yet.
    ensureLoaded();
    frmDocument* document = activeDocument();
    if (!document)
        return;
    for (int pen = 0; pen < 10; ++pen) {
        QLabel* swatch = lblColour[pen];
        QPalette palette = swatch->palette();
        // Each of the ten swatches takes its pen's colour from the chart's subset colours,
        // converted to a QColor.
        palette.setColor(QPalette::Window, chart::toQColor(document->sgGraph->SubsetColors(pen)));
        swatch->setPalette(palette);
    }
}

// ---- saving ----

void frmExportData::btnSaveImage_Click()
{
    // Tab 0 is Data; any other tab exports the image. The dialog is unloaded afterwards whether
    // the save was made, cancelled or failed.
    if (SSTab1->currentIndex() != 0)
        SaveImageAs();
    else
        SaveTextAs();
    unload();
}

void frmExportData::SaveImageAs()
{
    frmDocument* document = activeDocument();
    if (!document)
        return;
    // With no format selected (-1), format 0 is used. The same index selects the dialog filter
    // from Formats.
    const int format = std::max(0, forms::listIndex(combFormat.get()));
    forms::CommonDialog& dialog = MainModule::gfrmMain->dlgCommonDialog;
    dialog.Filter = QString::fromLatin1(ChartImageFile::Formats[static_cast<size_t>(format)].filter);
    dialog.InitDir = ChartImageFile::ExportFolder();
    dialog.DialogTitle = QStringLiteral("Save As");
    // The proposed name is built from the graph's main title and the window caption.
    dialog.FileName = ChartImageFile::ProposedName(document->sgGraph->MainTitle(), document->caption());
    if (!dialog.ShowSave())
        return;
    QString chosen = dialog.FileName;
    if (chosen.isEmpty()) {
        forms::the<frmTesmerMessage>().message(MainModule::gfrmMain,
                                               QStringLiteral("You must enter a filename to save the image."),
                                               kInformation, QStringLiteral("Save Error"));
        return;
    }
    // ExportFile replaces the extension with the format's own and asks before overwriting an
    // existing file.
    ExportFile(chosen, static_cast<std::int16_t>(format), true);
    hide();
}

bool frmExportData::ExportFile(QString& l_strFileName, std::int16_t iExportFormat, bool bfCheckOverWrite)
{
    // The name is rewritten first so that the overwrite check and the write see the same path. The
    // caller's string is left holding that path.
    l_strFileName = ChartImageFile::FileName(l_strFileName, iExportFormat);
    // Callers can pass false to skip the overwrite prompt. Declining the prompt returns false with
    // nothing written.
    if (bfCheckOverWrite && !GeneralFunctions::ConfirmOverwrite(l_strFileName))
        return false;
    frmDocument* document = activeDocument();
    if (!document)
        return false;
    // The writer gets the resolution index and both slider percentages. Only Outcome::Written
    // counts as success.
    return ChartImageFile::Write(*document->sgGraph, l_strFileName, iExportFormat,
                                 forms::listIndex(combResolution.get()), sldXRatio->value(),
                                 sldYRatio->value()) == ChartImageFile::Outcome::Written;
}

void frmExportData::SaveTextAs()
{
    frmDocument* document = activeDocument();
    if (!document)
        return;
    forms::CommonDialog& dialog = MainModule::gfrmMain->dlgCommonDialog;
    dialog.CancelError = true;
    dialog.Filter = QStringLiteral("Text files (*.txt)|*.txt");
    dialog.InitDir = ChartImageFile::ExportFolder();
    dialog.DialogTitle = QStringLiteral("Save As");
    // The proposed name comes from the graph title unless that is still "Title", in which case the
    // window caption is used. A name IsValidFileName rejects is replaced by the document's file
    // name, or by "fileName" when it has none.
    const QString title = document->sgGraph->MainTitle();
    QString proposed = title != QLatin1String("Title") ? MainModule::GetFileNamePart(title)
                                                       : MainModule::GetFileNamePart(document->caption());
    if (!MainModule::IsValidFileName(proposed))
        proposed = document->gsFileName.isEmpty() ? QStringLiteral("fileName") : document->gsFileName;
    // Only the file part is kept and its extension dropped, because ".txt" is added after the
    // dialog closes.
    dialog.FileName = DropFileExtension(MainModule::GetFileNamePart(proposed));
    if (!dialog.ShowSave())
        return;
    const QString chosen = dialog.FileName;
    if (chosen.isEmpty()) {
        forms::the<frmTesmerMessage>().message(MainModule::gfrmMain,
                                               QStringLiteral("You must enter a filename to save the data."),
                                               kInformation, QStringLiteral("Save Error"));
        return;
    }
    // Whatever extension the user typed is replaced, so "run.csv" is written as "run.txt".
    const QString file = DropFileExtension(chosen) + QStringLiteral(".txt");
    if (!GeneralFunctions::ConfirmOverwrite(file))
        return;
    ExportSelectedPens(file);
    hide();
}

bool frmExportData::ExportSelectedPens(const QString& file)
{
    // Starts at 10 (all pens); the last checked option from 0 to 10 wins. All eleven are radio
    // buttons in one group box, so only one is checked.
    std::int16_t pen = 10;
    for (std::int16_t i = 0; i <= 10; ++i) {
        if (optPenSelect[i]->isChecked())
            pen = i;
    }
    // Passes on the header, comma and Unix choices as they currently stand in the check boxes and
    // options.
    return ExportTextFile(file, false, false, pen, 0, chkIncludeHeader->isChecked(), optCommaDelimted->isChecked(),
                          chkUnix->isChecked());
}

bool frmExportData::ExportTextFile(const QString& strFileName, bool, bool, std::int16_t iPenIndex, std::int16_t,
                                   bool bfHeader, bool bfComma, bool bfUnix)
{
    frmDocument* document = activeDocument();
    if (!document)
        return false;
    chart::SciGraph& chart = *document->sgGraph;
    DeviceLink& device = MainModule::gfrmMain->Device();
    // The link control is initialised before any setting or point is handed to it.
    device.InitialiseExportData();
    // QFile::encodeName gives the path in the local 8-bit file-name encoding the link control
    // takes.
    device.SetExportFileName(QFile::encodeName(strFileName).toStdString());
    // Comma export separates fields with a comma and a blank, and tab export with a tab. Unix
    // format ends lines with LF, otherwise CR LF.
    device.SetExportFormat(bfComma ? ", " : "\t", bfUnix ? "\n" : "\r\n");
    if (bfHeader) {
        // The header carries the program version, the X-axis label as the source, and the main
        // title.
        device.SetExportHeader(1);
        device.SetExportedFrom(latin1(MainModule::ProgramVersionText()));
        device.SetExportSource(latin1(chart.TXAxisLabel()));
        device.SetGraphTitle(latin1(chart.MainTitle()));
    } else {
        device.SetExportHeader(0);
    }
    // The pen index, widened, tells SaveExportFile what to write, so 10 stands for all pens here
    // too.
    const std::int32_t subset = iPenIndex;
    // Index 10 hands over pens 0 to 9 in turn and calculates each one's peak; any other index
    // hands over only that pen.
    if (iPenIndex == 10) {
        for (std::int16_t pen = 0; pen < 10; ++pen) {
            ExportSubset(pen);
            device.CalcPeak(pen, -1);
        }
    } else {
        ExportSubset(iPenIndex);
        device.CalcPeak(iPenIndex, -1);
    }
    // The link control writes the file through the suite's writer, which
    // leaves its errno when it fails; a link without its control fails before.
    errno = 0;
    const bool written = device.SaveExportFile(subset);
    // errno is read right after the save, before the failure report's own calls can change it.
    const int error = errno;
    // The message names the file and adds the reason writeFailureReason derives from the saved
    // errno.
    if (!written)
        reportFailure(QStringLiteral("The data could not be written to ") + strFileName + QLatin1Char('\n') +
                          r41::writeFailureReason(strFileName, error),
                      QStringLiteral("Data Export Error"));
    return written;
}

void frmExportData::ExportSubset(std::int32_t lSubset)
{
    frmDocument* document = activeDocument();
    // A pen the document does not have hands over nothing, as the link
    // control ignores such pens.
    if (!document || lSubset < 0 || lSubset >= PenSubsetGroup::Pens)
        return;
    // Only amplitude, impedance and reactance tests export. Any other test type hands over
    // nothing, not even the pen's legend.
    const std::int16_t kind = document->pgiTestType;
    if (kind != TestType::Amplitude && kind != TestType::Impedance && kind != TestType::Reactance)
        return;
    chart::SciGraph& chart = *document->sgGraph;
    DeviceLink& device = MainModule::gfrmMain->Device();
    const int s = lSubset;
    using namespace PenSubsetGroup;
    // The legend is set before any of the pen's points are added.
    device.SetPenLegend(latin1(chart.SubsetLabels(s)), static_cast<std::int16_t>(s));
    // Points are sent in order and stop at the first with x of 0 or y equal to NoDataValue.
    // Trailing empty points are never sent, and a gap ends the pen there.
    for (int i = 0; i < chart.Points(); ++i) {
        const double x = chart.XData(s, i);
        const double y = chart.YData(s, i);
        if (x == 0 || y == NoDataValue)
            break;
        // Phase values come from parallel subsets at fixed offsets from the pen. Amplitude and
        // impedance send the full-phase value; reactance also sends the half-phase and alternate
        // values.
        if (kind == TestType::Amplitude)
            device.AddExportAData(x, y, chart.YData(s + FullPhaseOffset, i), s, i);
        else if (kind == TestType::Impedance)
            device.AddExportZData(x, y, chart.YData(s + FullPhaseOffset, i), s, i);
        else
            device.AddExportXData(x, y, chart.YData(s + FullPhaseOffset, i), chart.YData(s + HalfPhaseOffset, i),
                                  chart.YData(s + AltOffset, i), s, i);
    }
}
