#include "Leftovers.h"

#include "Descriptor.h"
#include "TemporaryName.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace r41 {
namespace {

// A named temporary file younger than this may be one whose writer has just
// made it and not locked yet; only older ones can be a dead writer's.
constexpr time_t kLeftoverAgeSeconds = 60;

std::vector<std::string> temporaryFilesOf(int folder, const std::string& target)
{
    std::vector<std::string> names;
    const int listFd = ::dup(folder);
    if (listFd < 0)
        return names;
    DIR* dir = ::fdopendir(listFd);
    if (!dir) {
        ::close(listFd);
        return names;
    }
    ::rewinddir(dir);
    while (const dirent* entry = ::readdir(dir))
        if (isTemporaryNameOf(entry->d_name, target))
            names.emplace_back(entry->d_name);
    ::closedir(dir);
    return names;
}

// A regular file of this user whose last change is at least a minute before `now`.
bool oldFileOfMine(const struct stat& info, time_t now)
{
    return S_ISREG(info.st_mode) && info.st_uid == ::geteuid() && now - info.st_mtime >= kLeftoverAgeSeconds;
}

// A lock on a file that no one else holds one on. The descriptor is opened for
// writing where the file allows it, as locks over NFS need; a file of this
// user's that is read-only is locked through a reading one.
Descriptor lockedFile(int folder, const std::string& name)
{
    constexpr int kFlags = O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    Descriptor file(::openat(folder, name.c_str(), O_WRONLY | kFlags));
    if (!file.valid() && errno == EACCES)
        file = Descriptor(::openat(folder, name.c_str(), O_RDONLY | kFlags));
    if (file.valid() && ::flock(file.get(), LOCK_EX | LOCK_NB) != 0)
        return Descriptor();
    return file;
}

}  // namespace

void removeLeftovers(int folder, const std::string& target, time_t now)
{
    for (const std::string& name : temporaryFilesOf(folder, target)) {
        struct stat named {};
        if (::fstatat(folder, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 || !oldFileOfMine(named, now))
            continue;
        const Descriptor file = lockedFile(folder, name);
        struct stat opened {};
        if (file.valid() && ::fstat(file.get(), &opened) == 0 && oldFileOfMine(opened, now) &&
            opened.st_dev == named.st_dev && opened.st_ino == named.st_ino)
            ::unlinkat(folder, name.c_str(), 0);
    }
}

}  // namespace r41
