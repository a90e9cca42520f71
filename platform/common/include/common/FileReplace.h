#pragma once
// Whole-file writes that never leave a half-written file behind.

#include <sys/types.h>

#include <filesystem>
#include <string_view>

namespace r41 {

// Writes `content` as the whole new content of `path`, through the writer of
// common/FileReplacement.h (its rules for links, temporary files, permission
// bits and what is not a regular file hold here). Afterwards the file holds
// either the complete new text or, after any failure or a kill at any point,
// exactly what it held before, and the replacement survives a power cut once
// this returns true.
//
// False, with errno set, when the text could not be written in full (no such
// folder, no access, no space, what another user placed in a shared folder);
// common/WriteFailure.h says why in words.
bool replaceFileContent(const std::filesystem::path& path, std::string_view content, mode_t newFileMode = 0666);

// Writes all of `content` to an open descriptor, going on after interrupted
// and partial writes; false at the first failure.
bool writeAllTo(int fd, std::string_view content);

// Test seam, for tests only: while set, `seam` is called with the descriptor
// of each temporary file of the writer before its content is written to it.
// A test may put another open file in its place (dup2), for example
// /dev/full, whose writes fail with "no space left", to meet a full disk.
// nullptr removes it.
using TemporaryFileSeam = void (*)(int fd);
void setTemporaryFileSeam(TemporaryFileSeam seam);

// Test seam, for tests only: while set, `seam` is called with the descriptor
// of each temporary file at commit, after each change of its owner and group,
// its access list and its mode, before it takes the file's name. A test may
// try there whether another user can open it. nullptr removes it.
using CommitStepSeam = void (*)(int fd);
void setCommitStepSeam(CommitStepSeam seam);

// Test seam, for tests only: while true, every temporary file is a named one,
// as on a file system that cannot make files without a name.
void setNamedTemporaryFilesOnly(bool named);

}  // namespace r41
