#pragma once

#include "common/SettingsStore.h"

#include <QString>

#include <array>
#include <cstdint>

class QComboBox;
class QSlider;
namespace chart {
class SciGraph;
}

// The image formats of the export dialogs, by their index in the format list.
namespace ImageExportFormat {
constexpr std::int16_t Jpeg = 0, Metafile = 1, Bitmap = 2;
}

// The image files the export dialogs have a chart write: the three formats,
// the six square sizes stretched by a width and a height percentage, the name
// a file is written under and the name Save As proposes.
namespace ChartImageFile {

struct Format {
    const char* listText;    // the entry of the dialogs' format list
    const char* filter;      // the Save As dialog's filter
    const char* extension;
    int action;              // the chart action that writes it
};

// By ImageExportFormat.
extern const std::array<Format, 3> Formats;
// By the index of the resolution list: the side of the square image in pixels.
constexpr std::array<int, 6> Resolutions{320, 640, 800, 1024, 1280, 1600};

// The side of a resolution list entry (0 to 5), or 0 for any other index.
int ResolutionSide(int index);

// The name a file of the format is written under: the file-name part of the
// name cut at its first "." (dots in folder names stay) and the format's
// extension, ".wmf" for a format that is none of the three.
QString FileName(const QString& name, std::int16_t format);

// The name Save As proposes for a chart: the file-name part of its title
// when that is a valid file name other than "Title", else of the window's
// caption, cut at its first "."; "fileName" when that is no valid file name.
QString ProposedName(const QString& title, const QString& caption);

// The folder Save As starts in: the setting Paths/ExportFiles, else the
// default export folder under the documents folder.
QString ExportFolder();

// An export dialog's image choices: its format and resolution lists and its
// width and height percentages (50 to 100).
struct Choices {
    QComboBox* format;
    QComboBox* resolution;
    QSlider* widthPercent;
    QSlider* heightPercent;
};
// Fills the two lists and sets the choices stored in a settings section of
// the program (keys Type, Resolution, XAspect and YAspect; defaults bitmap,
// 1600 x 1600 and 100 %; a stored number outside its range counts as the
// nearer end).
void LoadChoices(const Choices& choices, const char* section);
// Stores the choices in that section, in one write with `alongside`, further
// values the dialog keeps.
void SaveChoices(const Choices& choices, const char* section, r41::SettingsStore::Values alongside = {});

enum class Outcome { Written, NothingWritten, Failed };

// Has the chart write the file at the chosen size: JPEG and bitmap at the
// resolution's side times the percentages, the metafile at 20000 units
// times the percentages whatever the resolution. Without a resolution (index
// outside 0 to 5) the chart's size arguments become 1600 and, as for a
// format that is none of the three, nothing is written. Failed: the chart
// could not write the file, which the user is told with its path.
Outcome Write(chart::SciGraph& chart, const QString& path, std::int16_t format, int resolution, int xPercent,
              int yPercent);

}  // namespace ChartImageFile
