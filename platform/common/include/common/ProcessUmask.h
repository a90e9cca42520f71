#pragma once
// The process's umask, read without changing it.

#include <sys/types.h>

#include <optional>

namespace r41 {

// The umask, from the process's "Umask:" line in /proc (umask() can only be
// read by setting it, which another thread making a file meanwhile would
// meet); nothing where /proc or the line (kernels before 4.7) is missing.
std::optional<mode_t> processUmask();

}  // namespace r41
