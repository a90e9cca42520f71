#pragma once
// The text of a small file of /proc, read whole.

#include <optional>
#include <string>

namespace r41 {

// The whole text of the file at `path`, read until its end, as a file of /proc
// tells no size; nothing, with errno set, when it cannot be opened or read.
std::optional<std::string> procFileText(const char* path);

}  // namespace r41
