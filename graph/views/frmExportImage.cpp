#include "frmExportImage.h"

#include "DialogRegistry.h"
#include "DocumentTypes.h"
#include "MainModuleGlobals.h"
#include "frmGvsB.h"
#include "frmMain.h"

#include "GeneralFunctions.h"
#include "MainModule.h"
#include "common/NumberText.h"
#include "common/SettingsStore.h"
#include "forms/App.h"
#include "forms/Events.h"
#include "forms/Twips.h"
#include "frmTesmerMessage.h"

#include <QGroupBox>
#include <QPainter>
#include <QPixmap>

namespace {

const char* const kExportSection = "GBExportImage";
constexpr int kSides[] = {320, 640, 800, 1024, 1280, 1600};
constexpr int kResolutions = 6;
constexpr int kLargest = 1600;
constexpr double kMetafileSide = 20000;

int StoredNumber(const char* key, int fallback)
{
    const std::string text = MainModule::AppSettings().get(kExportSection, key, std::to_string(fallback));
    return r41::toInt32(r41::val(text)).value_or(fallback);
}

// A small picture of a rectangle that narrows (or flattens) from left to right.
QPixmap ShrinkingPicture(bool width)
{
    QPixmap picture(forms::twipsToPixels(600), forms::twipsToPixels(300));
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setPen(Qt::black);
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

int frmExportImage::ResolutionSide(int index)
{
    return index >= 0 && index < kResolutions ? kSides[index] : 0;
}

QString frmExportImage::ExportFileName(const QString& name, std::int16_t format)
{
    const QString stem = MainModule::GetFileNamePart(name).section(QLatin1Char('.'), 0, 0);
    const char* extension = format == Jpeg ? ".jpg" : format == Bitmap ? ".bmp" : ".wmf";
    return MainModule::GetPathPart(name) + stem + QLatin1String(extension);
}

QString frmExportImage::ProposedFileName(const QString& mainTitle, const QString& loopCaption)
{
    const bool titled = mainTitle != QLatin1String("Title") && MainModule::IsValidFileName(mainTitle);
    const QString proposal =
        MainModule::GetFileNamePart(titled ? mainTitle : loopCaption).section(QLatin1Char('.'), 0, 0);
    return MainModule::IsValidFileName(proposal) ? proposal : QStringLiteral("fileName");
}

void frmExportImage::createControls(QWidget* window)
{
    window->setWindowTitle(QStringLiteral("Export Image"));
    auto* formatLabel = new QLabel(QStringLiteral("Select the file type for export:"), window);
    formatLabel->setGeometry(forms::twipsRect(240, 120, 4200, 255));
    combFormat = new QComboBox(window);
    combFormat.peek()->setGeometry(forms::twipsRect(240, 420, 4200, 315));
    lblResolution = new QLabel(QStringLiteral("Select the resolution:"), window);
    lblResolution.peek()->setGeometry(forms::twipsRect(240, 900, 4200, 255));
    combResolution = new QComboBox(window);
    combResolution.peek()->setGeometry(forms::twipsRect(240, 1200, 4200, 315));

    auto* frame = new QGroupBox(QStringLiteral("Aspect ratio (%)"), window);
    frame->setGeometry(forms::twipsRect(240, 1680, 4200, 1800));
    const auto slider = [frame](int top) {
        auto* s = new QSlider(Qt::Horizontal, frame);
        s->setRange(50, 100);
        s->setSingleStep(1);
        s->setPageStep(5);
        s->setGeometry(forms::twipsRect(120, top, 3240, 420));
        return s;
    };
    sldXRatio = slider(360);
    sldYRatio = slider(1080);
    for (const auto& [top, width] : {std::pair{360, true}, std::pair{1080, false}}) {
        auto* picture = new QLabel(frame);
        picture->setPixmap(ShrinkingPicture(width));
        picture->setGeometry(forms::twipsRect(3480, top + 60, 600, 300));
    }

    cmdSave = new QPushButton(QStringLiteral("&Save"), window);
    cmdSave.peek()->setGeometry(forms::twipsRect(1920, 3660, 1215, 375));
    cmdCancel = new QPushButton(QStringLiteral("&Cancel"), window);
    cmdCancel.peek()->setGeometry(forms::twipsRect(3240, 3660, 1215, 375));

    forms::onClick(combFormat.peek(), [this] { combFormat_Click(); });
    forms::onClick(static_cast<QAbstractButton*>(cmdSave.peek()), [this] { cmdSave_Click(); });
    forms::onClick(static_cast<QAbstractButton*>(cmdCancel.peek()), [this] { cmdCancel_Click(); });
}

void frmExportImage::Form_Load()
{
    const int resolution = StoredNumber("Resolution", 5);
    sldXRatio->setValue(StoredNumber("XAspect", 100));
    sldYRatio->setValue(StoredNumber("YAspect", 100));
    for (int index = 0; index < kResolutions; ++index)
        combResolution->addItem(QStringLiteral("%1 x %1").arg(kSides[index]));
    forms::setListIndex(combResolution.get(), resolution >= kResolutions ? kResolutions - 1 : resolution);
    combFormat->addItems({QStringLiteral("JPEG image file (*.jpg)"), QStringLiteral("Windows meta file (*.wmf)"),
                          QStringLiteral("Bitmap image file (*.bmp)")});
    forms::setListIndex(combFormat.get(), StoredNumber("Type", Bitmap));
    combFormat_Click();
}

void frmExportImage::Form_Unload(bool&)
{
    r41::SettingsStore settings = MainModule::AppSettings();
    settings.set(kExportSection, "Type", std::to_string(forms::listIndex(combFormat.get())));
    settings.set(kExportSection, "Resolution", std::to_string(forms::listIndex(combResolution.get())));
    settings.set(kExportSection, "XAspect", std::to_string(sldXRatio->value()));
    settings.set(kExportSection, "YAspect", std::to_string(sldYRatio->value()));
}

void frmExportImage::combFormat_Click()
{
    const bool sized = forms::listIndex(combFormat.get()) != Metafile;
    lblResolution->setVisible(sized);
    combResolution->setVisible(sized);
}

void frmExportImage::cmdSave_Click()
{
    SaveImageAs();
    unload();
}

void frmExportImage::cmdCancel_Click()
{
    hide();
}

void frmExportImage::SaveImageAs()
{
    frmMain* main = MainModule::gfrmMain;
    if (!main)
        return;
    static const char* const filters[] = {"JPEG files (*.jpg)|*.jpg", "Meta files (*.wmf)|*.wmf",
                                          "Bitmap files (*.bmp)|*.bmp"};
    const int format = forms::listIndex(combFormat.get());
    if (format < 0 || format > Bitmap)
        return;
    frmGvsB& loop = forms::the<frmGvsB>();
    forms::CommonDialog& dialog = main->dlgCommonDialog;
    dialog.Filter = QLatin1String(filters[format]);
    dialog.InitDir = QString::fromStdString(
        MainModule::AppSettings().get("Paths", "ExportFiles", forms::App::path().toStdString()));
    dialog.DialogTitle = QStringLiteral("Save As");
    dialog.FileName = ProposedFileName(loop.sgGraph->MainTitle(), loop.caption());
    if (!dialog.ShowSave())
        return;
    QString fileName = dialog.FileName;
    if (fileName.isEmpty()) {
        forms::the<frmTesmerMessage>().message(this, QStringLiteral("You must enter a filename to save the image."),
                                               64, QStringLiteral("Save Error"));
        return;
    }
    ExportFile(fileName, static_cast<std::int16_t>(format), true);
    hide();
}

bool frmExportImage::ExportFile(QString& l_strFileName, std::int16_t iExportFormat, bool bfCheckOverWrite)
{
    ensureLoaded();
    l_strFileName = ExportFileName(l_strFileName, iExportFormat);
    if (bfCheckOverWrite && !GeneralFunctions::ConfirmOverwrite(l_strFileName))
        return false;
    chart::SciGraph& chart = *forms::the<frmGvsB>().sgGraph;
    const int side = ResolutionSide(forms::listIndex(combResolution.get()));
    if (side == 0) {
        chart.setSGnarg1(kLargest);
        chart.setSGnarg2(kLargest);
        return false;
    }
    chart.setSGnarg1(side);
    chart.setSGnarg2(side);
    chart.setSGstrarg1(l_strFileName);
    const double x = sldXRatio->value();
    const double y = sldYRatio->value();
    int action = 0;
    switch (iExportFormat) {
    case Jpeg:
    case Bitmap:
        chart.setSGnarg1(side * x / 100);
        chart.setSGnarg2(side * y / 100);
        action = iExportFormat == Jpeg ? ChartAction::Jpeg : ChartAction::Bitmap;
        break;
    case Metafile:
        chart.setSGnarg1(kMetafileSide * x / 100);
        chart.setSGnarg2(kMetafileSide * y / 100);
        action = ChartAction::Metafile;
        break;
    default:
        return false;
    }
    if (chart.setSGactions(action))
        return true;
    forms::Form* owner = isVisible() ? static_cast<forms::Form*>(this) : MainModule::gfrmMain;
    forms::the<frmTesmerMessage>().message(owner, QStringLiteral("The image could not be written to ") + l_strFileName,
                                           48, QStringLiteral("Export Image"));
    return false;
}
