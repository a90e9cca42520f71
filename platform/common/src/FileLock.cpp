#include "FileLock.h"

#include "FilePlace.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <cerrno>
#include <optional>

namespace r41 {
namespace {

// Refuses what stands at the lock's name (errno set): in a shared folder what
// another user made there (EACCES), and any link (ELOOP).
bool mayUseAsLock(int folder, const struct stat& entry)
{
    if (!mayUseInFolder(folder, entry))
        return false;
    if (S_ISLNK(entry.st_mode)) {
        errno = ELOOP;
        return false;
    }
    return true;
}

// The lock file opened, or made, at its place; checked again once open, as
// another user may have made it between the look and the open.
Descriptor openLockFile(const FilePlace& place)
{
    if (place.existing && !mayUseAsLock(place.folder.get(), *place.existing))
        return Descriptor();
    Descriptor file(::openat(place.folder.get(), place.name.c_str(),
                             O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0600));
    struct stat opened {};
    if (file.valid() && (::fstat(file.get(), &opened) != 0 || !mayUseAsLock(place.folder.get(), opened)))
        return Descriptor();
    return file;
}

}  // namespace

FileLock::FileLock(const std::filesystem::path& lockFile)
{
    const std::optional<FilePlace> place = findNamePlace(lockFile);
    if (!place)
        return;
    Descriptor file = openLockFile(*place);
    if (!file.valid())
        return;
    int rc;
    do {
        rc = ::flock(file.get(), LOCK_EX);
    } while (rc != 0 && errno == EINTR);
    if (rc == 0)
        file_ = std::move(file);
}

}  // namespace r41
