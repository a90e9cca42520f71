#pragma once
// The user's runtime folder, as the XDG Base Directory rules give it.

#include <filesystem>

namespace r41 {

// $XDG_RUNTIME_DIR when it holds an absolute path; empty when it is unset, empty or
// relative (a relative one is ignored, as the rules say, so that no program makes
// its sockets and lock files in whatever folder it was started from).
std::filesystem::path runtimeFolder();

}  // namespace r41
