#include "FilePlace.h"

#include "UserNamespace.h"

#include <fcntl.h>
#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <deque>
#include <vector>

namespace r41 {

bool isSharedFolder(const struct stat& folder)
{
    return (folder.st_mode & (S_IWOTH | S_IWGRP)) != 0;
}

namespace {

// Whether a write goes through `entry`, or into it, rather than replacing it:
// a link, a pipe, a device.
bool writtenThrough(const struct stat& entry)
{
    return S_ISLNK(entry.st_mode) || S_ISFIFO(entry.st_mode) || S_ISCHR(entry.st_mode) || S_ISBLK(entry.st_mode);
}

}  // namespace

bool mayUseInFolder(int folder, const struct stat& entry)
{
    struct stat info {};
    if (::fstat(folder, &info) != 0)
        return false;
    const bool guarded = isSharedFolder(info) && ((info.st_mode & S_ISVTX) != 0 || writtenThrough(entry));
    if (!guarded || (uidMapped(entry.st_uid) && (entry.st_uid == ::geteuid() || entry.st_uid == info.st_uid)))
        return true;
    errno = EACCES;
    return false;
}

namespace {

// Whether this process may act on `entry` as its owner whoever owns it: the
// capability CAP_FOWNER in its effective set (root's, unless dropped), which
// the kernel honours only where the entry's owner and group are mapped in the
// process's user namespace.
bool mayActForAnyOwner(const struct stat& entry)
{
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct sets[_LINUX_CAPABILITY_U32S_3] = {};
    return ::syscall(SYS_capget, &header, sets) == 0 &&
           (sets[CAP_TO_INDEX(CAP_FOWNER)].effective & CAP_TO_MASK(CAP_FOWNER)) != 0 && ownerAndGroupMapped(entry);
}

}  // namespace

bool mayReplaceInFolder(int folder, const struct stat& entry)
{
    struct stat info {};
    if (::fstat(folder, &info) != 0)
        return false;
    if ((info.st_mode & S_ISVTX) == 0 || entry.st_uid == ::geteuid() || info.st_uid == ::geteuid() ||
        mayActForAnyOwner(entry))
        return true;
    errno = EACCES;
    return false;
}

namespace {

// Links followed in one walk at most, as the kernel allows.
constexpr int kMostLinks = 40;

// The parts of a path text in order. "." parts inside it are dropped; a text
// that ends in "/" or "/." ends in a "." part, which names a folder.
void prependParts(std::deque<std::string>& parts, const std::string& text)
{
    std::vector<std::string> split;
    std::size_t start = 0;
    while (start <= text.size()) {
        const std::size_t end = std::min(text.find('/', start), text.size());
        split.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    std::vector<std::string> kept;
    for (std::size_t i = 0; i < split.size(); ++i) {
        const bool last = i + 1 == split.size();
        if (split[i].empty() || split[i] == ".") {
            if (last && !kept.empty() && kept.back() != ".")
                kept.emplace_back(".");
            continue;
        }
        kept.push_back(split[i]);
    }
    parts.insert(parts.begin(), kept.begin(), kept.end());
}

// The text of the link that `link` (opened with O_PATH | O_NOFOLLOW) is.
std::optional<std::string> linkText(int link)
{
    std::vector<char> text(PATH_MAX);
    const ssize_t n = ::readlinkat(link, "", text.data(), text.size());
    if (n < 0)
        return std::nullopt;
    if (n == 0) {
        errno = ENOENT;
        return std::nullopt;
    }
    if (static_cast<std::size_t>(n) >= text.size()) {
        errno = ENAMETOOLONG;
        return std::nullopt;
    }
    return std::string(text.data(), static_cast<std::size_t>(n));
}

// The walk through a path: the folder reached so far and the parts still to go.
class Walk {
public:
    // `followLast`: whether a link at the end is followed, or is itself what
    // the path names. `makeMissing`: whether a folder missing on the way is
    // made (mkdir -p), in the folder reached, before it is entered.
    Walk(const std::string& path, bool followLast, bool makeMissing = false)
        : followLast_(followLast), makeMissing_(makeMissing)
    {
        prependParts(parts_, path);
        folder_ = Descriptor(::open(path[0] == '/' ? "/" : ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
    }

    std::optional<FilePlace> place()
    {
        if (!folder_.valid())
            return std::nullopt;
        if (parts_.empty()) {
            errno = EISDIR;   // "/" alone
            return std::nullopt;
        }
        while (!parts_.empty()) {
            const std::string name = std::move(parts_.front());
            parts_.pop_front();
            if (!step(name, parts_.empty()))
                return std::nullopt;
            if (found_)
                return std::move(found_);
        }
        return std::nullopt;
    }

    // The folder the whole path names: every part, the last too, entered as
    // a folder on the way.
    Descriptor folder()
    {
        while (folder_.valid() && !parts_.empty()) {
            const std::string name = std::move(parts_.front());
            parts_.pop_front();
            if (!step(name, false))
                return Descriptor();
        }
        return std::move(folder_);
    }

    // Whether the walk ended at a link the shared-folder rule refuses.
    bool refusedLink() const { return refusedLink_; }

private:
    // One part of the path: into a folder, through a link, or, at the end, the file.
    bool step(const std::string& name, bool last)
    {
        if (last && (name == "." || name == "..")) {
            errno = EISDIR;
            return false;
        }
        if (name == ".")
            return true;
        Descriptor next(::openat(folder_.get(), name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
        if (!next.valid() && errno == ENOENT && !last && makeMissing_ && makeFolder(name))
            next = Descriptor(::openat(folder_.get(), name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
        if (!next.valid())
            return last && errno == ENOENT ? finish(name, std::nullopt) : false;
        struct stat info {};
        if (::fstat(next.get(), &info) != 0)
            return false;
        if (S_ISLNK(info.st_mode) && (followLast_ || !last))
            return follow(next.get(), info);
        if (last)
            return finish(name, info);
        if (!S_ISDIR(info.st_mode)) {
            errno = ENOTDIR;
            return false;
        }
        folder_ = std::move(next);
        return true;
    }

    // A missing folder made in the folder reached, as mkdir -p makes it (mode
    // 0777 less the umask). One that another program made meanwhile (EEXIST)
    // counts as found: it is then entered as any part is, a link by the
    // shared-folder rule.
    bool makeFolder(const std::string& name) const
    {
        return ::mkdirat(folder_.get(), name.c_str(), 0777) == 0 || errno == EEXIST;
    }

    // A link: its text takes its place in the path, from the folder that holds
    // it, or from the root when it is absolute.
    bool follow(int link, const struct stat& info)
    {
        if (++links_ > kMostLinks) {
            errno = ELOOP;
            return false;
        }
        if (!mayUseInFolder(folder_.get(), info)) {
            refusedLink_ = true;
            return false;
        }
        const std::optional<std::string> text = linkText(link);
        if (!text)
            return false;
        if ((*text)[0] == '/') {
            folder_ = Descriptor(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
            if (!folder_.valid())
                return false;
        }
        prependParts(parts_, *text);
        if (parts_.empty())
            parts_.emplace_back(".");   // a link at the end to "/" or "." names a folder
        return true;
    }

    // The last part: the folder that holds it, opened for reading where the
    // user may list it, else kept as the path it was reached by.
    bool finish(const std::string& name, std::optional<struct stat> existing)
    {
        FilePlace place;
        place.folder = Descriptor(::openat(folder_.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        place.folderListable = place.folder.valid();
        if (!place.folderListable && errno == EACCES)
            place.folder = std::move(folder_);
        if (!place.folder.valid())
            return false;
        place.name = name;
        place.existing = existing;
        found_ = std::move(place);
        return true;
    }

    const bool followLast_;
    const bool makeMissing_;
    Descriptor folder_;
    std::deque<std::string> parts_;
    int links_ = 0;
    bool refusedLink_ = false;
    std::optional<FilePlace> found_;
};

// Whether the kernel lets this process open the regular file `name` in
// `folder` for writing, errno set when not. Asked without opening it, as root,
// access lists and read-only mounts count for an open(); where that call is
// refused (a container's filter answers EPERM) or missing (a kernel before 5.8:
// ENOSYS, where the C library's stand-in reads the permission bits only), by
// opening the file so, without truncating it and without waiting. A lease
// another program holds on the file is broken only once access is granted:
// the open that would wait for it is taken as a yes.
bool kernelLetsWrite(int folder, const std::string& name)
{
    if (::syscall(SYS_faccessat2, folder, name.c_str(), W_OK, AT_EACCESS | AT_SYMLINK_NOFOLLOW) == 0)
        return true;
    if (errno != EPERM && errno != ENOSYS)
        return false;
    const Descriptor file(::openat(folder, name.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    return file.valid() || errno == EWOULDBLOCK;
}

std::optional<FilePlace> findPlace(const std::filesystem::path& path, bool followLast, bool* refusedLink)
{
    if (path.empty()) {
        errno = ENOENT;
        return std::nullopt;
    }
    Walk walk(path.native(), followLast);
    std::optional<FilePlace> place = walk.place();
    if (refusedLink)
        *refusedLink = walk.refusedLink();
    return place;
}

}  // namespace

std::optional<FilePlace> findFilePlace(const std::filesystem::path& path, bool* refusedLink)
{
    return findPlace(path, true, refusedLink);
}

std::optional<FilePlace> findNamePlace(const std::filesystem::path& path, bool* refusedLink)
{
    return findPlace(path, false, refusedLink);
}

Descriptor makeFolderPlace(const std::filesystem::path& path)
{
    if (path.empty()) {
        errno = ENOENT;
        return Descriptor();
    }
    return Walk(path.native(), true, true).folder();
}

std::optional<FilePlace> findWritablePlace(const std::filesystem::path& path, bool* planted)
{
    bool refusedLink = false;
    std::optional<FilePlace> place = findFilePlace(path, &refusedLink);
    if (planted)
        *planted = refusedLink;
    if (!place || !place->existing)
        return place;
    const bool replaced = S_ISREG(place->existing->st_mode);
    if (!mayUseInFolder(place->folder.get(), *place->existing) ||
        (replaced && !mayReplaceInFolder(place->folder.get(), *place->existing))) {
        if (planted)
            *planted = true;
        return std::nullopt;
    }
    if (replaced && !kernelLetsWrite(place->folder.get(), place->name))
        return std::nullopt;
    return place;
}

}  // namespace r41
