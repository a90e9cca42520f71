#include "TemporaryFile.h"

#include "FilePlace.h"
#include "TemporaryName.h"
#include "WriterSeams.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <functional>

namespace r41 {
namespace {

// Random names tried before a write gives up; a taken one is all but impossible.
constexpr int kNameTries = 8;

// The mode of a named temporary file until its content is whole: its owner's alone.
constexpr mode_t kNamedMode = S_IRUSR | S_IWUSR;

// A file without a name is linked into the folder through its /proc entry.
std::string procPath(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

bool canLinkUnnamedFiles()
{
    static const bool procMounted = ::access("/proc/self/fd", F_OK) == 0;
    return procMounted && !onlyNamedTemporaryFiles();
}

// The file systems that cannot make a file without a name say so with one of these.
bool unnamedFilesUnsupported(int error) { return error == EOPNOTSUPP || error == EISDIR || error == EINVAL; }

// Gives something a fresh temporary name of `target` with `take`, which fails
// with EEXIST when the name is taken; the name taken, or nothing with errno set.
std::optional<std::string> underFreshName(const std::string& target, const std::function<bool(const std::string&)>& take)
{
    for (int tries = 0; tries < kNameTries; ++tries) {
        const std::optional<std::string> name = newTemporaryName(target);
        if (!name)
            return std::nullopt;
        if (take(*name))
            return name;
        if (errno != EEXIST)
            return std::nullopt;
    }
    return std::nullopt;
}

// Fails for a name, free when the write began, that something has taken
// meanwhile: with EACCES where the shared-folder rule (FilePlace.h) refuses
// what took it, as it would have refused it at the start, else with EEXIST.
bool refuseTakenName(int folder, const std::string& name)
{
    struct stat entry {};
    if (::fstatat(folder, name.c_str(), &entry, AT_SYMLINK_NOFOLLOW) == 0 && !mayUseInFolder(folder, entry))
        return false;
    errno = EEXIST;
    return false;
}

// A file system without hard links refuses a link with one of these.
bool noHardLinks(int error) { return error == EPERM || error == EOPNOTSUPP || error == ENOSYS; }

// Gives a named temporary file a name that was free, without replacing what
// has taken it meanwhile. Where the file system cannot rename so (NFS answers
// EINVAL), the file is linked under the name, which fails when it is taken,
// and its temporary name removed; where it has no hard links either, the name
// is looked at and then the file renamed to it.
bool renameToFreeName(int folder, TemporaryFile& temp, const std::string& target)
{
    if (::renameat2(folder, temp.name.c_str(), folder, target.c_str(), RENAME_NOREPLACE) == 0) {
        temp.name.clear();
        return true;
    }
    if (errno == EEXIST)
        return refuseTakenName(folder, target);
    if (errno != EINVAL && errno != ENOSYS)
        return false;
    if (::linkat(folder, temp.name.c_str(), folder, target.c_str(), 0) == 0) {
        ::unlinkat(folder, temp.name.c_str(), 0);
        temp.name.clear();
        return true;
    }
    if (errno == EEXIST)
        return refuseTakenName(folder, target);
    if (!noHardLinks(errno))
        return false;
    struct stat entry {};
    if (::fstatat(folder, target.c_str(), &entry, AT_SYMLINK_NOFOLLOW) == 0)
        return refuseTakenName(folder, target);
    if (errno != ENOENT || ::renameat(folder, temp.name.c_str(), folder, target.c_str()) != 0)
        return false;
    temp.name.clear();
    return true;
}

}  // namespace

std::optional<TemporaryFile> makeTemporaryFile(int folder, const std::string& target, mode_t mode)
{
    TemporaryFile temp;
    if (canLinkUnnamedFiles()) {
        temp.file = Descriptor(::openat(folder, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, mode));
        if (temp.file.valid()) {
            ::flock(temp.file.get(), LOCK_EX);
            return temp;
        }
        if (!unnamedFilesUnsupported(errno))
            return std::nullopt;
    }
    const std::optional<std::string> name = underFreshName(target, [&](const std::string& candidate) {
        temp.file =
            Descriptor(::openat(folder, candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, kNamedMode));
        return temp.file.valid();
    });
    if (!name)
        return std::nullopt;
    ::flock(temp.file.get(), LOCK_EX);
    temp.name = *name;
    return temp;
}

bool publishTemporaryFile(int folder, TemporaryFile& temp, const std::string& target, bool targetExists)
{
    const std::string proc = temp.name.empty() ? procPath(temp.file.get()) : std::string();
    if (!targetExists) {
        if (!temp.name.empty())
            return renameToFreeName(folder, temp, target);
        if (::linkat(AT_FDCWD, proc.c_str(), folder, target.c_str(), AT_SYMLINK_FOLLOW) == 0)
            return true;
        return errno == EEXIST ? refuseTakenName(folder, target) : false;
    }
    if (temp.name.empty()) {
        const std::optional<std::string> name = underFreshName(target, [&](const std::string& candidate) {
            return ::linkat(AT_FDCWD, proc.c_str(), folder, candidate.c_str(), AT_SYMLINK_FOLLOW) == 0;
        });
        if (!name)
            return false;
        temp.name = *name;
    }
    if (::renameat(folder, temp.name.c_str(), folder, target.c_str()) != 0)
        return false;
    temp.name.clear();
    return true;
}

void dropTemporaryFile(int folder, TemporaryFile& temp)
{
    const int error = errno;
    if (!temp.name.empty())
        ::unlinkat(folder, temp.name.c_str(), 0);
    temp.name.clear();
    temp.file.reset();
    errno = error;
}

}  // namespace r41
