#include "usermode/LocalSocket.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "common/RuntimeFolder.h"
#include "usermode/AnswerLimit.h"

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

// The folder a socket path names ("." for a bare name).
fs::path folderOf(const fs::path& socketPath)
{
    return socketPath.parent_path().empty() ? fs::path(".") : socketPath.parent_path();
}

enum class Folder { Private, Missing, Refused };

// A socket's folder is fit only when it is a folder of this user's that no one else
// may enter, and not a link: nobody else can then put a socket in it, or take it.
Folder checkFolder(const fs::path& folder, std::string& error)
{
    struct stat info {};
    if (::lstat(folder.c_str(), &info) != 0) {
        const bool missing = errno == ENOENT;
        error = systemError("cannot inspect " + folder.string());
        return missing ? Folder::Missing : Folder::Refused;
    }
    if (!S_ISDIR(info.st_mode)) {
        error = folder.string() + " is not a folder";
        return Folder::Refused;
    }
    if (info.st_uid != ::getuid()) {
        error = folder.string() + " belongs to another user";
        return Folder::Refused;
    }
    if ((info.st_mode & 0077) != 0) {
        error = folder.string() + " can be entered by other users (it must have mode 0700)";
        return Folder::Refused;
    }
    return Folder::Private;
}

// Bounds a local socket's blocking connect (through its send timeout): the kernel
// waits at most this long for room in a listener's queue, then gives EAGAIN (0:
// no bound). A non-blocking connect gives EAGAIN at once on a full queue, and
// poll() does not say when room is made, so the kernel's own wait is used.
bool boundWaitForRoom(int fd, std::chrono::microseconds limit)
{
    timeval time {};
    time.tv_sec = static_cast<time_t>(limit.count() / 1000000);
    time.tv_usec = static_cast<suseconds_t>(limit.count() % 1000000);
    return ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &time, sizeof time) == 0;
}

// One connect: waiting at most `wait` for room in the listener's queue, or not at
// all when it is zero. The socket is left blocking, with no send timeout.
int connectOnce(int fd, const sockaddr_un& address, std::chrono::microseconds wait)
{
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0)
        return -1;
    const bool waits = wait.count() > 0;
    if (::fcntl(fd, F_SETFL, waits ? flags & ~O_NONBLOCK : flags | O_NONBLOCK) != 0 ||
        (waits && !boundWaitForRoom(fd, wait)))
        return -1;
    const int result = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    const int error = errno;
    ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    boundWaitForRoom(fd, std::chrono::microseconds(0));
    errno = error;
    return result;
}

// Connects, waiting at most `wait` in all for room in the listener's queue (none:
// a full queue fails at once); false with errno set, EAGAIN when it stayed full.
bool connectWithin(int fd, const sockaddr_un& address, std::chrono::milliseconds wait)
{
    const auto deadline = std::chrono::steady_clock::now() + wait;
    for (;;) {
        const auto left = std::chrono::ceil<std::chrono::microseconds>(deadline - std::chrono::steady_clock::now());
        if (connectOnce(fd, address, std::max(left, std::chrono::microseconds(0))) == 0)
            return true;
        if (errno != EINTR)
            return false;
    }
}

int newSocket(std::string& error)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        error = systemError("socket");
    return fd;
}

// The peer's credentials as it connected.
std::optional<ucred> peerCredentials(int fd)
{
    ucred credentials {};
    socklen_t size = sizeof credentials;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0 || size != sizeof credentials)
        return std::nullopt;
    return credentials;
}

}  // namespace

fs::path defaultSocketPath()
{
    if (const char* explicitPath = std::getenv("R41_DEVHOST_SOCKET"); explicitPath && *explicitPath)
        return explicitPath;
    if (const fs::path runtime = r41::runtimeFolder(); !runtime.empty())
        return runtime / "r41" / "devhost.sock";
    return fs::path("/tmp") / ("r41-" + std::to_string(::getuid())) / "devhost.sock";
}

bool prepareSocketFolder(const fs::path& socketPath, std::string& error)
{
    const fs::path folder = folderOf(socketPath);
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        error = systemError("cannot create " + folder.string());
        return false;
    }
    return checkFolder(folder, error) == Folder::Private;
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

int connectTo(const fs::path& socketPath, std::string& error, bool* noAnswer, bool waitForRoom)
{
    if (noAnswer)
        *noAnswer = false;
    sockaddr_un address;
    if (!makeAddress(socketPath, address, error))
        return -1;
    // The folder is checked as the host checks it, before anything is sent there.
    switch (checkFolder(folderOf(socketPath), error)) {
    case Folder::Private:
        break;
    case Folder::Missing:
        errno = ENOENT;
        error = systemError("cannot connect to " + socketPath.string());
        return -1;
    case Folder::Refused:
        return -1;
    }
    const int fd = newSocket(error);
    if (fd < 0)
        return -1;
    if (!connectWithin(fd, address, waitForRoom ? answerLimit() : std::chrono::milliseconds(0))) {
        // A host of this user's whose queue stays full takes no new program.
        const bool timedOut = errno == EAGAIN;
        error = timedOut ? noAnswerReason(socketPath) : systemError("cannot connect to " + socketPath.string());
        if (noAnswer)
            *noAnswer = timedOut;
        ::close(fd);
        return -1;
    }
    if (!peerIsSameUser(fd)) {
        error = "the device host on " + socketPath.string() + " runs as another user";
        ::close(fd);
        return -1;
    }
    return fd;
}

std::optional<SocketFile> socketFileAt(const fs::path& socketPath)
{
    struct stat info {};
    if (::lstat(socketPath.c_str(), &info) != 0)
        return std::nullopt;
    return SocketFile{info.st_dev, info.st_ino, int64_t(info.st_ctim.tv_sec) * 1000000000 + info.st_ctim.tv_nsec};
}

bool peerIsSameUser(int fd)
{
    const std::optional<ucred> credentials = peerCredentials(fd);
    return credentials && credentials->uid == ::getuid();
}

std::optional<pid_t> peerProcess(int fd)
{
    const std::optional<ucred> credentials = peerCredentials(fd);
    return credentials ? std::optional<pid_t>(credentials->pid) : std::nullopt;
}

}  // namespace devhost
