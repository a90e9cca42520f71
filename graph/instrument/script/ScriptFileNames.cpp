/*
 * Turns the file names a running script sends into paths inside the configured folders. Each
 * public builder makes the file name: the script's name, optionally the date, time and instrument
 * stamp, and an extension. It then passes the result to InFolder. InFolder checks the script's
 * name and the folder of the finished path, and returns a Path whose empty path means refused,
 * with the refusal text for the user. Folder and Stamp are also used on their own by callers
 * outside this file.
 */
#include "ScriptFileNames.h"

#include "DeviceModule.h"

#include "MainModuleGlobals.h"
#include "document/DocumentTypes.h"

#include "common/PathText.h"
#include "forms/App.h"

#include <QDir>

#include <filesystem>

namespace ScriptFileNames {

namespace {

// A path in the folder made of a name from the instrument; refused when the
// name could leave the folder or the finished path lies anywhere else.
Path InFolder(const char* key, const QString& name, const QString& fileName)
{
    // The bare-name check is made on the name exactly as the script sent it; the stamp and
    // extension added by this program are not part of what is checked here.
    if (!r41::isBareFileName(name.toStdString()))
        return {QString(), QStringLiteral("The file name \"") + name + QStringLiteral("\" is not allowed")};
    const QString folder = Folder(key);
    const QString path = QDir(folder).filePath(fileName);
    const std::filesystem::path parent = std::filesystem::path(path.toStdString()).parent_path();
    // A second check on the finished path: its parent folder must be the configured folder itself,
    // so a path that resolves anywhere else is refused even after the name passed.
    if (!r41::samePath(parent, folder.toStdString()))
        return {QString(), QStringLiteral("The file \"") + fileName + QStringLiteral("\" would lie outside ") + folder};
    return {path, QString()};
}

QString Stamped(const QString& name, bool bfNoStamp, const QString& serial, const QDateTime& when)
{
    // With bfNoStamp false, "run" becomes "run" followed by the stamp; with it true, the name is
    // used as given.
    return bfNoStamp ? name : name + Stamp(serial, when);
}

}  // namespace

QString Folder(const char* key)
{
    // Reads the key under the "Paths" section, falling back to the program's own folder when the
    // setting is absent.
    return QString::fromStdString(MainModule::AppSettings().get("Paths", key, forms::App::path().toStdString()));
}

QString Stamp(const QString& strSerialNumber, const QDateTime& when)
{
    // HH is the 24-hour clock, so 3:05:09 in the afternoon gives "150509" between the underscores.
    return QLatin1Char('_') + when.toString(QStringLiteral("yyyyMMdd")) + QLatin1Char('_') +
           when.toString(QStringLiteral("HHmmss")) + QLatin1Char('_') +
           DeviceModule::InstrumentSectionName(strSerialNumber);
}

Path PlotSavePath(const QString& name, bool bfNoStamp, const QString& serial, const QDateTime& when,
                  std::int16_t testType)
{
    // The extension is appended here, so the returned path already names the file as written.
    return InFolder("PlotFiles", name, Stamped(name, bfNoStamp, serial, when) + PlotFileExtension(testType));
}

Path ImageExportPath(const QString& name, bool bfNoStamp, const QString& serial, const QDateTime& when)
{
    return InFolder("ExportFiles", name, Stamped(name, bfNoStamp, serial, when));
}

Path TextExportPath(const QString& name, bool bfNoStamp, const QString& serial, const QDateTime& when)
{
    // The stem ends before the first ".", or is the whole name when there is none: "run.1" gives
    // "run", then the stamp, then ".txt".
    const QString stem = name.left(name.indexOf(QLatin1Char('.')) < 0 ? name.size() : name.indexOf(QLatin1Char('.')));
    return InFolder("ExportFiles", name, Stamped(stem, bfNoStamp, serial, when) + QStringLiteral(".txt"));
}

Path PlotLoadPath(const QString& name)
{
    // The extension test ignores letter case, so "RUN.GZD" is accepted; a loaded name gets no
    // stamp and is looked up as given in the plot folder.
    for (const char* extension : {".gzd", ".gad", ".gxd"}) {
        if (name.endsWith(QLatin1String(extension), Qt::CaseInsensitive))
            return InFolder("PlotFiles", name, name);
    }
    return {QString(), QStringLiteral("\"") + name + QStringLiteral("\" is not a plot file")};
}

}  // namespace ScriptFileNames
