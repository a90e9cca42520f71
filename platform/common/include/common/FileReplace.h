#pragma once
// Whole-file writes that never leave a half-written file behind.

#include <sys/types.h>

#include <filesystem>
#include <string_view>

namespace r41 {

// Writes `content` as the whole new content of `path`. The text goes into a
// temporary file in the target's folder that has no name while it is written
// (where the file system cannot make such a file, a named one, locked by its
// writer from the moment it is made); the file is synced, then given the
// target's name in one step (linked when the target is new, renamed over it
// otherwise) and the folder is synced. So afterwards the file holds either the
// complete new text or, after any failure or a kill at any point, exactly what
// it held before, and the replacement survives a power cut once this returns
// true.
//
// A named temporary file that a writer of this user's left behind
// (`<name>.tmp.<pid>.<n>`, no longer locked because its writer has gone, and
// older than a minute) is removed by a later write of the same target. Files
// of other users, and younger ones, stay.
//
// A symbolic link at the end of the path is followed as the kernel follows it
// when a program opens the path: the file it names is replaced (made, when it
// does not exist yet) and the link stays. In a folder that is sticky and
// writable by everyone (such as /tmp) a link is followed only when it belongs
// to this user or to the folder's owner; any other there is refused (false,
// with errno EACCES, as the kernel refuses it), since anyone can plant a link there that names a file of this
// user's. An existing file keeps its permission bits; a new file gets
// `newFileMode` less the process's umask. A path that names something other
// than a regular file (a device, a pipe) cannot be replaced and is written
// directly.
//
// False when the text could not be written in full (no such folder, no
// access, no space, a refused link).
bool replaceFileContent(const std::filesystem::path& path, std::string_view content, mode_t newFileMode = 0666);

// Writes all of `content` to an open descriptor, going on after interrupted
// and partial writes; false at the first failure.
bool writeAllTo(int fd, std::string_view content);

// Test seam, for tests only: while set, `seam` is called with the descriptor
// of each temporary file of replaceFileContent before the text is written to
// it. A test may put another open file in its place (dup2), for example
// /dev/full, whose writes fail with "no space left", to meet a full disk.
// nullptr removes it.
using TemporaryFileSeam = void (*)(int fd);
void setTemporaryFileSeam(TemporaryFileSeam seam);

// Test seam, for tests only: while true, every temporary file is a named one,
// as on a file system that cannot make files without a name.
void setNamedTemporaryFilesOnly(bool named);

}  // namespace r41
