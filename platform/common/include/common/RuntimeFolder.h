#pragma once
// The user's runtime folder, as the XDG Base Directory rules give it.

#include <filesystem>

namespace r41 {

// $XDG_RUNTIME_DIR when it holds an absolute path; empty when it is unset, empty or
// relative (a relative one is ignored, as the rules say, so that no program makes
// its sockets and lock files in whatever folder it was started from).
std::filesystem::path runtimeFolder();

// Takes a relative (or empty) $XDG_RUNTIME_DIR, which runtimeFolder() ignores, out of
// the environment, so that the libraries of the program (Qt makes the folder it
// names) and the programs it starts see it unset too. Called first in main, before
// any library reads it.
void dropRelativeRuntimeFolder();

}  // namespace r41
