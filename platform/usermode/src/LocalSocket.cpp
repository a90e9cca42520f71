#include "usermode/LocalSocket.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace devhost {

namespace {

std::string systemError(const std::string& what)
{
    const int error = errno;   // before the text is put together, which may call the allocator
    return what + ": " + std::strerror(error);
}

bool makeAddress(const fs::path& path, sockaddr_un& address, std::string& error)
{
    const std::string text = path.string();
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    if (text.empty() || text.size() >= sizeof address.sun_path) {
        error = "socket path too long: " + text;
        return false;
    }
    std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
    return true;
}

int newSocket(std::string& error)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        error = systemError("socket");
    return fd;
}

}  // namespace

fs::path defaultSocketPath()
{
    if (const char* explicitPath = std::getenv("R41_DEVHOST_SOCKET"); explicitPath && *explicitPath)
        return explicitPath;
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime)
        return fs::path(runtime) / "r41" / "devhost.sock";
    return fs::path("/tmp") / ("r41-" + std::to_string(::getuid())) / "devhost.sock";
}

bool prepareSocketFolder(const fs::path& socketPath, std::string& error)
{
    const fs::path folder = socketPath.parent_path().empty() ? fs::path(".") : socketPath.parent_path();
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        error = systemError("cannot create " + folder.string());
        return false;
    }
    struct stat info {};
    if (::lstat(folder.c_str(), &info) != 0) {
        error = systemError("cannot inspect " + folder.string());
        return false;
    }
    if (!S_ISDIR(info.st_mode)) {
        error = folder.string() + " is not a folder";
        return false;
    }
    if (info.st_uid != ::getuid()) {
        error = folder.string() + " belongs to another user";
        return false;
    }
    if ((info.st_mode & 0077) != 0) {
        error = folder.string() + " can be entered by other users (it must have mode 0700)";
        return false;
    }
    return true;
}

int listenOn(const fs::path& socketPath, std::string& error)
{
    sockaddr_un address;
    if (!makeAddress(socketPath, address, error))
        return -1;

    // A socket file that nobody answers on is left over from a host that ended
    // without removing it; one that answers belongs to a running host.
    struct stat info {};
    if (::lstat(socketPath.c_str(), &info) == 0) {
        if (!S_ISSOCK(info.st_mode)) {
            error = socketPath.string() + " exists and is not a socket";
            return -1;
        }
        std::string ignored;
        const int probe = connectTo(socketPath, ignored);
        if (probe >= 0) {
            ::close(probe);
            error = "a device host already listens on " + socketPath.string();
            return -1;
        }
        ::unlink(socketPath.c_str());
    }

    const int fd = newSocket(error);
    if (fd < 0)
        return -1;
    // The socket is created inside the private folder, then narrowed to 0600.
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::chmod(socketPath.c_str(), 0600) != 0 || ::listen(fd, 16) != 0) {
        error = systemError("cannot listen on " + socketPath.string());
        ::close(fd);
        return -1;
    }
    return fd;
}

int connectTo(const fs::path& socketPath, std::string& error, bool* refused)
{
    if (refused)
        *refused = false;
    sockaddr_un address;
    if (!makeAddress(socketPath, address, error))
        return -1;
    const int fd = newSocket(error);
    if (fd < 0)
        return -1;
    int result;
    do {
        result = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    } while (result != 0 && errno == EINTR);
    if (result != 0) {
        error = systemError("cannot connect to " + socketPath.string());
        ::close(fd);
        return -1;
    }
    if (!peerIsSameUser(fd)) {
        error = "the device host on " + socketPath.string() + " runs as another user";
        if (refused)
            *refused = true;
        ::close(fd);
        return -1;
    }
    return fd;
}

bool peerIsSameUser(int fd)
{
    ucred credentials {};
    socklen_t size = sizeof credentials;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0 || size != sizeof credentials)
        return false;
    return credentials.uid == ::getuid();
}

}  // namespace devhost
