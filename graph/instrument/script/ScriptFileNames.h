#pragma once

#include <QDateTime>
#include <QString>

#include <cstdint>
#include <optional>

// The files a running script names: plot files saved and loaded, images and
// text exports. A name from the instrument becomes a file only inside its
// configured folder: it must be a bare file name (no separator, no "..", no
// control character), and the folder the finished path lies in must be the
// configured folder itself, compared in canonical form.
namespace ScriptFileNames {

// The folder of a "Paths" setting under the program's name; the program's
// own folder when it is not set.
QString Folder(const char* key);

// "_", the date as yyyymmdd, "_", the time as hhmmss, "_" and the serial
// number, with the characters a settings section cannot hold made "_".
QString Stamp(const QString& strSerialNumber, const QDateTime& when);

// A name refused, or a path built.
struct Path {
    QString path;      // empty when refused
    QString refusal;   // why, for the user
    bool ok() const { return !path.isEmpty(); }
};

// Paths/PlotFiles, the name, (unless bfNoStamp) the stamp and the plot file
// extension of a document of kind testType, so that the path is the file's
// full name from the start.
Path PlotSavePath(const QString& name, bool bfNoStamp, const QString& serial, const QDateTime& when,
                  std::int16_t testType);
// Paths/ExportFiles, the name and the stamp; the export gives it the image
// format's extension.
Path ImageExportPath(const QString& name, bool bfNoStamp, const QString& serial, const QDateTime& when);
// Paths/ExportFiles, the name cut before its first ".", the stamp and ".txt".
Path TextExportPath(const QString& name, bool bfNoStamp, const QString& serial, const QDateTime& when);
// Paths/PlotFiles and the name, which must end in a plot file's extension
// (".gzd", ".gad" or ".gxd" in any letter case).
Path PlotLoadPath(const QString& name);

}  // namespace ScriptFileNames
