#pragma once
// A local socket bound at a path, for tests that meet a socket where a file is
// expected.

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>

namespace testing_support {

// Binds a new local socket at `path` and returns it (listening when `listen`
// is set), or -1 when it cannot: the path too long, or taken. The socket file
// stays when the caller closes it.
inline int bindSocketFile(const std::filesystem::path& path, bool listen = false)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.native().size() >= sizeof address.sun_path)
        return -1;
    std::strcpy(address.sun_path, path.c_str());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd >= 0 && (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
                    (listen && ::listen(fd, 1) != 0))) {
        ::close(fd);
        return -1;
    }
    return fd;
}

}  // namespace testing_support
