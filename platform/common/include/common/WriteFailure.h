#pragma once
// Why a write through the suite's writer (common/FileReplacement.h) failed,
// in words for the user.

#include <filesystem>
#include <string>

namespace r41 {

// The reason a write of `path` failed with `error` (the errno the writer
// gave): the system's text for the error ("Permission denied", "No space left
// on device"), except for a refusal of something another user placed in a
// shared folder, a link on the way or what the path ends in (a file, a link,
// a pipe, a socket or a device), or of a file there that the user may not
// replace, which says so (such refusals give the same EACCES as a file the
// user may not write). That is told by looking at the path again as the
// writer did, so callers need keep only the errno, even across a module that
// has its own copy of the writer.
std::string writeFailureReason(const std::filesystem::path& path, int error);

}  // namespace r41
