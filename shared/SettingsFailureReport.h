#pragma once

#include "common/SettingsStore.h"

#include <QString>

#include <functional>

// A settings file that cannot be read (its settings are kept, and nothing is
// saved to it until it can be read) or cannot be written (a full disk, a
// folder without access) is said to the user, with the file's path and, for a
// write, why it failed, once in a run for each: the first failed read and the
// first failed write are shown, later ones of the same run are passed over,
// since the user already knows.
//
// The message is never shown inside the read or write that failed, which may
// be in the middle of an operation: it waits for the program's event loop,
// which shows it with the program's own box on the user-interface thread.
// With no event loop to show it (no application, or its loop has ended at
// shut-down) it is written to standard error instead.
namespace SettingsFailureReport {

using Show = std::function<void(const QString& strText, const QString& strTitle)>;

// Watches the settings reads and writes from now on, each kind said at most
// once after each call.
void Install(Show show);

// The message and its title for a settings file that could not be read or
// written. Given the errno of a failed write, the message says why
// (common/WriteFailure.h; EWOULDBLOCK: another program held the file's lock
// too long); without it, what to check.
QString MessageText(r41::SettingsStore::Failure failure, const QString& strPath, int error = 0);
QString MessageTitle(r41::SettingsStore::Failure failure);

}  // namespace SettingsFailureReport
