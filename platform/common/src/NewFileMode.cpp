#include "NewFileMode.h"

#include "AccessList.h"
#include "Descriptor.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <optional>
#include <string>

namespace r41 {
namespace {

// The umask taken where the process's own cannot be read: the file its owner's alone.
constexpr mode_t kStrictestUmask = 077;

// The process's umask, from its "Umask:" line in /proc (umask() can only be
// read by setting it, which another thread making a file meanwhile would
// meet); nothing where /proc or the line (kernels before 4.7) is missing.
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

}  // namespace

mode_t newFileModeIn(int folder, mode_t mode)
{
    mode &= S_IRWXU | S_IRWXG | S_IRWXO;
    const std::optional<std::string> list = defaultAccessListOf(folder);
    if (list && !list->empty()) {
        const std::optional<mode_t> bits = permissionBitsOf(*list);
        return mode & (bits ? *bits : S_IRWXU);
    }
    return mode & ~(list ? processUmask().value_or(kStrictestUmask) : kStrictestUmask);
}

}  // namespace r41
