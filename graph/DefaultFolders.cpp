/*
 * Resolves where each kind of file goes. Base picks the documents folder or else the home folder,
 * Folder adds the kind's subfolder, and Stored prefers a path saved under "Paths" in the settings.
 */
#include "DefaultFolders.h"

#include "MainModuleGlobals.h"

#include "forms/Services.h"

#include <QDir>
#include <QFileInfo>

namespace DefaultFolders {

QString Base(bool& documentsFound)
{
    const QString documents = forms::documentsFolder();
    documentsFound = !documents.isEmpty();
    if (documentsFound)
        return documents;
    const QString home = QDir::homePath();
    // The home folder is used only when it exists as a folder and is not the root.
    if (QFileInfo(home).isDir() && !QDir(home).isRoot())
        return home;
    return QString();
}

QString Folder(Kind kind, const QString& base)
{
    // An empty base gives an empty result rather than a path such as "/Morvane/Plots".
    if (base.isEmpty())
        return QString();
    switch (kind) {
    case Kind::Plots:
        return base + QStringLiteral("/Morvane/Plots");
    case Kind::Export:
        return base + QStringLiteral("/Morvane/Export");
    case Kind::Script:
        return base + QStringLiteral("/Morvane/Script");
    case Kind::Updates:
        break;
    }
    // Updates breaks out to here, so every path through the switch returns a value.
    return base + QStringLiteral("/Morvane/Updates");
}

QString Folder(Kind kind)
{
    // Whether a documents folder was found does not matter here and is dropped.
    bool documentsFound = false;
    return Folder(kind, Base(documentsFound));
}

const char* SettingKey(Kind kind)
{
    switch (kind) {
    case Kind::Plots:
        return "PlotFiles";
    case Kind::Export:
        return "ExportFiles";
    case Kind::Script:
        return "ScriptFiles";
    case Kind::Updates:
        break;
    }
    return "UpdateFiles";
}

QString Stored(Kind kind)
{
    const QString stored = QString::fromStdString(MainModule::AppSettings().get("Paths", SettingKey(kind), ""));
    // A missing key reads as the empty default, which falls back to the default folder.
    return stored.isEmpty() ? Folder(kind) : stored;
}

}  // namespace DefaultFolders
