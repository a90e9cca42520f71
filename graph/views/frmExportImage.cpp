/*
 * Writes the admittance loop window's chart to an image file chosen in a save dialog. Loading the
 * dialog restores the format, resolution and two aspect-ratio sliders from the settings section
 * below, and unloading stores them again. Save runs the file dialog, then ExportFile, then
 * unloads. Cancel only hides, so its choices are stored later, at the next unload. ExportFile can
 * also be called without the dialog being shown.
 */
#include "frmExportImage.h"

#include "ChartImageFile.h"
#include "DialogRegistry.h"
#include "MainModuleGlobals.h"
#include "frmGvsB.h"
#include "frmMain.h"

#include "GeneralFunctions.h"
#include "forms/App.h"
#include "forms/Events.h"
#include "forms/Placement.h"
#include "forms/Twips.h"
#include "frmTesmerMessage.h"

#include <QGroupBox>
#include <QPainter>
#include <QPixmap>

namespace {

// Choices are read from this section in Form_Load and written back in Form_Unload.
const char* const kExportSection = "GBExportImage";

// A small picture of a rectangle that narrows (or flattens) from left to right.
QPixmap ShrinkingPicture(bool width)
{
    QPixmap picture(forms::twipsToPixels(600), forms::twipsToPixels(300));
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setPen(Qt::black);
    // Left rectangle is the full shape; right one is half as wide (width) or half as high and
    // bottom-aligned. For a 40-pixel-wide picture, w is 18 and the right shape starts at x 22.
    const int h = picture.height() - 1;
    const int w = picture.width() / 2 - 2;
    painter.drawRect(0, 0, w, h);
    if (width)
        painter.drawRect(w + 4, 0, w / 2, h);
    else
        painter.drawRect(w + 4, h / 2, w, h / 2);
    return picture;
}

}  // namespace

frmExportImage::frmExportImage() : forms::Form(QStringLiteral("frmExportImage"))
{
    setBorderStyle(forms::BorderStyle::FixedDialog);
    setMinButton(false);
    setMaxButton(false);
    setShowInTaskbar(false);
    setCentreOnOwner(true);
    setDesignSize(4800, 4335);
    DialogRegistry::Register(name(), this);
}

void frmExportImage::createControls(QWidget* window)
{
    window->setWindowTitle(QStringLiteral("Export Image"));
    auto* formatLabel = new QLabel(QStringLiteral("Select the file type for export:"), window);
    forms::placeControl(formatLabel, 240, 120, 4200, 255);
    combFormat = new QComboBox(window);
    forms::placeControl(combFormat.peek(), 240, 420, 4200, 315);
    lblResolution = new QLabel(QStringLiteral("Select the resolution:"), window);
    forms::placeControl(lblResolution.peek(), 240, 900, 4200, 255);
    combResolution = new QComboBox(window);
    forms::placeControl(combResolution.peek(), 240, 1200, 4200, 315);

    auto* frame = new QGroupBox(QStringLiteral("Aspect ratio (%)"), window);
    forms::placeControl(frame, 240, 1680, 4200, 1800);
    const auto slider = [frame](int top) {
        auto* s = new QSlider(Qt::Horizontal, frame);
        // The sliders give percentages from 50 to 100, which ExportFile passes to the chart writer
        // as the X and Y ratios.
        s->setRange(50, 100);
        s->setSingleStep(1);
        s->setPageStep(5);
        forms::placeControl(s, 120, top, 3240, 420);
        return s;
    };
    sldXRatio = slider(360);
    sldYRatio = slider(1080);
    // Each slider gets a picture at its right, 60 twips lower: narrowing beside X, flattening
    // beside Y.
    for (const auto& [top, width] : {std::pair{360, true}, std::pair{1080, false}}) {
        auto* picture = new QLabel(frame);
        picture->setPixmap(ShrinkingPicture(width));
        forms::placeControl(picture, 3480, top + 60, 600, 300);
    }

    cmdSave = new QPushButton(QStringLiteral("&Save"), window);
    forms::placeControl(cmdSave.peek(), 1920, 3660, 1215, 375);
    cmdCancel = new QPushButton(QStringLiteral("&Cancel"), window);
    forms::placeControl(cmdCancel.peek(), 3240, 3660, 1215, 375);

    forms::onClick(combFormat.peek(), [this] { combFormat_Click(); });
    forms::onClick(static_cast<QAbstractButton*>(cmdSave.peek()), [this] { cmdSave_Click(); });
    forms::onClick(static_cast<QAbstractButton*>(cmdCancel.peek()), [this] { cmdCancel_Click(); });
}

void frmExportImage::Form_Load()
{
    ChartImageFile::LoadChoices(ImageChoices(), kExportSection);
    // Matches the resolution row's visibility to the format just restored.
    combFormat_Click();
}

void frmExportImage::Form_Unload(bool&)
{
    ChartImageFile::SaveChoices(ImageChoices(), kExportSection);
}

void frmExportImage::combFormat_Click()
{
    // A metafile has no pixel size, so the resolution choice is hidden for it.
    const bool sized = forms::listIndex(combFormat.get()) != ImageExportFormat::Metafile;
    lblResolution->setVisible(sized);
    combResolution->setVisible(sized);
}

void frmExportImage::cmdSave_Click()
{
    SaveImageAs();
    // Unloading here also stores the choices.
    unload();
}

void frmExportImage::cmdCancel_Click()
{
    hide();
}

void frmExportImage::SaveImageAs()
{
    frmMain* main = MainModule::gfrmMain;
    const int format = forms::listIndex(combFormat.get());
    // A list index below 0 means no format is selected.
    if (!main || format < 0)
        return;
    frmGvsB& loop = forms::the<frmGvsB>();
    forms::CommonDialog& dialog = main->dlgCommonDialog;
    dialog.Filter = QLatin1String(ChartImageFile::Formats[static_cast<std::size_t>(format)].filter);
    dialog.InitDir = ChartImageFile::ExportFolder();
    dialog.DialogTitle = QStringLiteral("Save As");
    // The proposed name comes from the loop chart's main title and the loop window's caption.
    dialog.FileName = ChartImageFile::ProposedName(loop.sgGraph->MainTitle(), loop.caption());
    if (!dialog.ShowSave())
        return;
    QString fileName = dialog.FileName;
    if (fileName.isEmpty()) {
        forms::the<frmTesmerMessage>().message(this, QStringLiteral("You must enter a filename to save the image."),
                                               64, QStringLiteral("Save Error"));
        return;
    }
    // The result is not checked, and the dialog hides even when writing failed or overwrite was
    // refused.
    ExportFile(fileName, static_cast<std::int16_t>(format), true);
    hide();
}

bool frmExportImage::ExportFile(QString& l_strFileName, std::int16_t iExportFormat, bool bfCheckOverWrite)
{
    // The resolution and slider controls read below exist only once the dialog is loaded.
    ensureLoaded();
    // Replaces the caller's name with the final one, extension included.
    l_strFileName = ChartImageFile::FileName(l_strFileName, iExportFormat);
    if (bfCheckOverWrite && !GeneralFunctions::ConfirmOverwrite(l_strFileName))
        return false;
    return ChartImageFile::Write(*forms::the<frmGvsB>().sgGraph, l_strFileName, iExportFormat,
                                 forms::listIndex(combResolution.get()), sldXRatio->value(),
                                 sldYRatio->value()) == ChartImageFile::Outcome::Written;
}
