#include "common/ProcessUmask.h"

#include "Descriptor.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

namespace r41 {

std::optional<mode_t> processUmask()
{
    const Descriptor status(::open("/proc/self/status", O_RDONLY | O_CLOEXEC));
    if (!status.valid())
        return std::nullopt;
    std::string text;
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(status.get(), buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR))
        if (n > 0)
            text.append(buffer, static_cast<std::size_t>(n));
    const std::string key = "\nUmask:";
    const std::size_t at = text.find(key);
    if (at == std::string::npos)
        return std::nullopt;
    char* end = nullptr;
    const unsigned long value = std::strtoul(text.c_str() + at + key.size(), &end, 8);
    if (end == text.c_str() + at + key.size() || value > 0777)
        return std::nullopt;
    return static_cast<mode_t>(value);
}


}  // namespace r41
