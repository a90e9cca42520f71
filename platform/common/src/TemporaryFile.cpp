#include "TemporaryFile.h"

#include "FilePlace.h"
#include "TemporaryName.h"
#include "WriterSeams.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <functional>

namespace r41 {
namespace {

// Random names tried before a write gives up; a taken one is all but impossible.
constexpr int kNameTries = 8;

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

// Whether the target's name, free when the write began, may be taken over now:
// not when another user has made it meanwhile in a shared folder (FilePlace.h),
// which is refused as it is at the start (EACCES), before the file is given a
// name there.
bool mayTakeName(int folder, const std::string& name)
{
    struct stat entry {};
    if (::fstatat(folder, name.c_str(), &entry, AT_SYMLINK_NOFOLLOW) != 0)
        return true;   // gone again: the rename below makes it
    return mayUseInFolder(folder, entry);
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
        temp.file = Descriptor(::openat(folder, candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode));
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
    if (temp.name.empty() && !targetExists) {
        if (::linkat(AT_FDCWD, proc.c_str(), folder, target.c_str(), AT_SYMLINK_FOLLOW) == 0)
            return true;
        if (errno != EEXIST)
            return false;
    }
    if (!targetExists && !mayTakeName(folder, target))
        return false;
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
