/*
 * Gives the process's file-creation mask, read as octal from the Umask line of /proc/self/status.
 */
#include "common/ProcessUmask.h"

#include "ProcFileText.h"

#include <cstdlib>
#include <string>

namespace r41 {

std::optional<mode_t> processUmask()
{
    const std::optional<std::string> text = procFileText("/proc/self/status");
    if (!text)
        return std::nullopt;
    // The newline ties the key to the start of a line; strtoul skips the whitespace after it.
    const std::string key = "\nUmask:";
    const std::size_t at = text->find(key);
    if (at == std::string::npos)
        return std::nullopt;
    char* end = nullptr;
    const unsigned long value = std::strtoul(text->c_str() + at + key.size(), &end, 8);
    // No digits, or a value above 0777, gives nothing.
    if (end == text->c_str() + at + key.size() || value > 0777)
        return std::nullopt;
    return static_cast<mode_t>(value);
}

}  // namespace r41
