#pragma once
// The names of the writer's named temporary files:
//
//     .<target>.r41tmp.<16 hexadecimal digits>
//
// hidden, marked as this writer's, and with a random part, so that no name a
// user gives a file is taken for one, and a name left by a writer that died
// (even one whose process id this process now has) is not met again. A target
// name so long that the temporary name would pass the longest name a folder
// takes is cut short in it, before a UTF-8 character that would not fit whole.

#include <optional>
#include <string>
#include <string_view>

namespace r41 {

// A fresh temporary name for `target`; nothing (errno set) when no random
// bytes can be had.
std::optional<std::string> newTemporaryName(std::string_view target);

// Whether `entry` is a temporary name newTemporaryName gives for `target`.
bool isTemporaryNameOf(std::string_view entry, std::string_view target);

}  // namespace r41
