/*
 * Reads a file whole through a descriptor that a Descriptor object holds, appending chunks of up
 * to 4096 bytes until read reports the end. An interrupted read is retried, and any other failure
 * gives nothing.
 */
#include "ProcFileText.h"

#include "Descriptor.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace r41 {

std::optional<std::string> procFileText(const char* path)
{
    const Descriptor file(::open(path, O_RDONLY | O_CLOEXEC));
    if (!file.valid())
        return std::nullopt;
    std::string text;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(file.get(), buffer, sizeof buffer);
        if (n == 0)
            return text;
        if (n > 0)
            text.append(buffer, static_cast<std::size_t>(n));
        else if (errno != EINTR)
            return std::nullopt;
    }
}

}  // namespace r41
