#pragma once
// Whole-file writes that never leave a half-written file behind.

#include <sys/types.h>

#include <filesystem>
#include <string_view>

namespace r41 {

// Writes `content` as the whole new content of `path`. The text goes into a
// temporary file beside the target, which is flushed to disk and then renamed
// over it, so afterwards the file holds either the complete new text or, after
// any failure, exactly what it held before.
//
// A symbolic link is followed: the file it names is replaced, the link stays.
// An existing file keeps its permission bits; a new file gets `newFileMode`
// less the process's umask. A path that names something other than a regular
// file (a device, a pipe) cannot be replaced and is written directly.
//
// False when the text could not be written in full (no such folder, no
// access, no space).
bool replaceFileContent(const std::filesystem::path& path, std::string_view content, mode_t newFileMode = 0666);

// Writes all of `content` to an open descriptor, going on after interrupted
// and partial writes; false at the first failure.
bool writeAllTo(int fd, std::string_view content);

}  // namespace r41
