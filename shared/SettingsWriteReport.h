#pragma once

#include <QString>

#include <functional>

// Settings that cannot be written (a full disk, a folder without access) are
// said to the user, with the settings file's path, once in a run: the first
// failed write is shown, later ones of the same run are passed over, since the
// user already knows. Each program shows the message with its own box.
namespace SettingsWriteReport {

using Show = std::function<void(const QString& strText, const QString& strTitle)>;

// Watches the settings writes from now on; the message is shown on the
// program's user-interface thread, at most once after each call.
void Install(Show show);

// The message for a settings file that could not be written.
QString MessageText(const QString& strPath);
QString MessageTitle();

}  // namespace SettingsWriteReport
