#pragma once

#include <QString>

// The folders Tarnveil keeps its files in by default: plot, export, script
// and update files, each in its own folder under "Morvane" in the user's
// documents folder. The settings "Paths"/"PlotFiles", "ExportFiles",
// "ScriptFiles" and "UpdateFiles" name the folders the user chose.
namespace DefaultFolders {

enum class Kind { Plots, Export, Script, Updates };

// Where the default folders lie: the user's documents folder; the home folder
// when the desktop names no documents folder that exists or can be made
// (documentsFound is then false); empty when neither is a usable folder (the
// root of the file system never is).
QString Base(bool& documentsFound);

// A kind's default folder under a base ("<base>/Morvane/Plots"); empty when
// the base is empty.
QString Folder(Kind kind, const QString& base);
// A kind's default folder under Base().
QString Folder(Kind kind);

// The "Paths" key of a kind.
const char* SettingKey(Kind kind);

// The folder a kind's files go to: the folder stored under its "Paths" key,
// or its default folder when none is stored.
QString Stored(Kind kind);

}  // namespace DefaultFolders
