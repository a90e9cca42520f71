/*
 * Gathers what the image-export dialogs share. It holds the format table, the resolution lookup,
 * file-name building, loading and saving of the dialog choices, and the chart write. Write turns a
 * resolution index and percentages into the chart's size arguments, then starts the format's chart
 * action. When that action fails, it reports the errno captured right after the attempt, together
 * with the path.
 */
#include "ChartImageFile.h"

#include "DefaultFolders.h"
#include "DocumentTypes.h"
#include "MainModuleGlobals.h"
#include "frmMain.h"

#include "MainModule.h"
#include "chart/SciGraph.h"
#include "common/SettingsStore.h"
#include "common/WholeFile.h"
#include "forms/Events.h"
#include "frmTesmerMessage.h"

#include <QComboBox>
#include <QSlider>

#include <cerrno>

namespace ChartImageFile {

namespace {

// The metafile's size at 100 % in both directions, in its own units.
constexpr double kMetafileSide = 20000;

bool KnownFormat(std::int16_t format)
{
    // Accepts exactly the indices 0 to 2 of Formats.
    return format >= 0 && format < static_cast<int>(Formats.size());
}

}  // namespace

const std::array<Format, 3> Formats{{
    {"JPEG image file (*.jpg)", "JPEG files (*.jpg)|*.jpg", ".jpg", ChartAction::Jpeg},
    {"Windows meta file (*.wmf)", "Meta files (*.wmf)|*.wmf", ".wmf", ChartAction::Metafile},
    {"Bitmap image file (*.bmp)", "Bitmap files (*.bmp)|*.bmp", ".bmp", ChartAction::Bitmap},
}};

int ResolutionSide(int index)
{
    return index >= 0 && index < static_cast<int>(Resolutions.size()) ? Resolutions[static_cast<std::size_t>(index)]
                                                                      : 0;
}

QString FileName(const QString& name, std::int16_t format)
{
    // An unknown format falls back to the metafile extension rather than failing.
    const std::int16_t known = KnownFormat(format) ? format : ImageExportFormat::Metafile;
    return DropFileExtension(name) + QLatin1String(Formats[static_cast<std::size_t>(known)].extension);
}

QString ProposedName(const QString& title, const QString& caption)
{
    // A title still reading "Title" counts as unset, so the caption is used instead. For example,
    // a title of "Run 5.gzd" gives the proposal "Run 5".
    const bool titled = title != QLatin1String("Title") && MainModule::IsValidFileName(title);
    const QString proposal = DropFileExtension(MainModule::GetFileNamePart(titled ? title : caption));
    return MainModule::IsValidFileName(proposal) ? proposal : QStringLiteral("fileName");
}

void LoadChoices(const Choices& choices, const char* section)
{
    const r41::SettingsStore settings = MainModule::AppSettings();
    const auto stored = [&](const char* key, int fallback, int first, int last) {
        return MainModule::StoredWholeNumber(settings, section, key, fallback, first, last);
    };
    const int lastResolution = static_cast<int>(Resolutions.size()) - 1;
    // Percentages are kept within 50..100, so a stored 30 loads as 50.
    choices.widthPercent->setValue(stored("XAspect", 100, 50, 100));
    choices.heightPercent->setValue(stored("YAspect", 100, 50, 100));
    for (int side : Resolutions)
        choices.resolution->addItem(QStringLiteral("%1 x %1").arg(side));
    // The default is the last entry (index 5, 1600 × 1600), and a stored 9 is taken to 5.
    forms::setListIndex(choices.resolution, stored("Resolution", lastResolution, 0, lastResolution));
    for (const Format& format : Formats)
        choices.format->addItem(QString::fromLatin1(format.listText));
    // The default is the bitmap format at index 2.
    forms::setListIndex(choices.format, stored("Type", ImageExportFormat::Bitmap, 0, static_cast<int>(Formats.size()) - 1));
}

void SaveChoices(const Choices& choices, const char* section, r41::SettingsStore::Values alongside)
{
    alongside.push_back({section, "Type", std::to_string(forms::listIndex(choices.format))});
    alongside.push_back({section, "Resolution", std::to_string(forms::listIndex(choices.resolution))});
    alongside.push_back({section, "XAspect", std::to_string(choices.widthPercent->value())});
    alongside.push_back({section, "YAspect", std::to_string(choices.heightPercent->value())});
    // The dialog's own values and the four choices go out in one setAll call, so the disk is
    // written only once.
    MainModule::AppSettings().setAll(alongside);
}

QString ExportFolder()
{
    return DefaultFolders::Stored(DefaultFolders::Kind::Export);
}

Outcome Write(chart::SciGraph& chart, const QString& path, std::int16_t format, int resolution, int xPercent,
              int yPercent)
{
    const int side = ResolutionSide(resolution);
    // The size arguments are set even when nothing will be written, to 1600 when the index has no
    // side.
    chart.setSGnarg1(side ? side : Resolutions.back());
    chart.setSGnarg2(side ? side : Resolutions.back());
    if (!side || !KnownFormat(format))
        return Outcome::NothingWritten;
    chart.setSGstrarg1(path);
    // A bitmap at index 1 (640) with 50 % width and 100 % height becomes 320 × 640. A metafile at
    // 80 % becomes 16000 units whatever the resolution.
    const double base = format == ImageExportFormat::Metafile ? kMetafileSide : side;
    chart.setSGnarg1(base * xPercent / 100);
    chart.setSGnarg2(base * yPercent / 100);
    errno = 0;   // the writer sets it when it fails; the chart may fail before writing
    if (chart.setSGactions(Formats[static_cast<std::size_t>(format)].action))
        return Outcome::Written;
    // errno is copied at once, before building the message can change it.
    const int error = errno;
    forms::the<frmTesmerMessage>().message(MainModule::gfrmMain,
                                           QStringLiteral("The image could not be written to ") + path +
                                               QLatin1Char('\n') + r41::writeFailureReason(path, error),
                                           16, QStringLiteral("Image Export Error"));
    return Outcome::Failed;
}

}  // namespace ChartImageFile
