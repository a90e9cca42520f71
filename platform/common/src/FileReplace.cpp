#include "common/FileReplace.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <optional>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace r41 {

bool writeAllTo(int fd, std::string_view content)
{
    std::size_t done = 0;
    while (done < content.size()) {
        const ssize_t n = ::write(fd, content.data() + done, content.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

namespace {

std::atomic<TemporaryFileSeam> temporaryFileSeam{nullptr};
std::atomic<bool> namedTemporaryFilesOnly{false};

// An open descriptor, closed at the end of its scope.
class Descriptor {
public:
    explicit Descriptor(int fd = -1) : fd_(fd) {}
    ~Descriptor()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Descriptor(Descriptor&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    Descriptor& operator=(Descriptor&& other) noexcept
    {
        if (this != &other) {
            if (fd_ >= 0)
                ::close(fd_);
            fd_ = other.fd_;
            other.fd_ = -1;
        }
        return *this;
    }

    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }

private:
    int fd_;
};

// ---- where the file is ---------------------------------------------------------------

// A file's place: its folder, open, and its name in that folder; and what the
// name stands for there, when it stands for anything yet.
struct Place {
    Descriptor folder;
    std::string name;
    std::optional<struct stat> existing;
};

// Opens the folder of `path` (relative paths from `base`); the kernel walks the
// folders on the way, links among them included, by its own rules.
std::optional<Place> openPlace(int base, const fs::path& path)
{
    Place place;
    place.name = path.filename().string();
    if (place.name.empty() || place.name == "." || place.name == "..") {
        errno = EISDIR;
        return std::nullopt;
    }
    const fs::path folder = path.has_parent_path() ? path.parent_path() : fs::path(".");
    place.folder = Descriptor(::openat(base, folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!place.folder.valid())
        return std::nullopt;
    return place;
}

// The kernel's rule for links in shared folders: in a folder that is sticky and
// writable by everyone (/tmp), a link is followed only when it belongs to the
// user who follows it or to the folder's owner. Anyone may plant a link there,
// naming any file the user can write.
bool mayFollow(int folder, const struct stat& link)
{
    struct stat info {};
    if (::fstat(folder, &info) != 0)
        return false;
    const bool shared = (info.st_mode & (S_ISVTX | S_IWOTH)) == (S_ISVTX | S_IWOTH);
    return !shared || link.st_uid == ::geteuid() || link.st_uid == info.st_uid;
}

std::optional<std::string> linkText(const Place& place)
{
    std::vector<char> text(PATH_MAX);
    const ssize_t n = ::readlinkat(place.folder.get(), place.name.c_str(), text.data(), text.size());
    if (n <= 0 || static_cast<std::size_t>(n) >= text.size())
        return std::nullopt;
    return std::string(text.data(), static_cast<std::size_t>(n));
}

// The place of the file that `path` names, links at its end followed as open()
// follows them: each from the folder that holds it, at most 40 in a row, and
// never one the rule above forbids (EACCES, as the kernel refuses it). A link
// whose file does not exist gives that file's place, so the file is made there
// and the link stays.
std::optional<Place> resolve(const fs::path& path)
{
    constexpr int kMostLinks = 40;
    std::optional<Place> place = openPlace(AT_FDCWD, path);
    for (int links = 0; place; ++links) {
        struct stat info {};
        if (::fstatat(place->folder.get(), place->name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno != ENOENT)
                return std::nullopt;
            return place;   // a file still to be made
        }
        if (!S_ISLNK(info.st_mode)) {
            place->existing = info;
            return place;
        }
        if (links == kMostLinks) {
            errno = ELOOP;
            return std::nullopt;
        }
        if (!mayFollow(place->folder.get(), info)) {
            errno = EACCES;
            return std::nullopt;
        }
        const std::optional<std::string> text = linkText(*place);
        if (!text)
            return std::nullopt;
        const fs::path next(*text);
        place = openPlace(next.is_absolute() ? AT_FDCWD : place->folder.get(), next);
    }
    return place;
}

// Something that is not a regular file (a device, a pipe) is written in place.
bool writeInPlace(const Place& place, std::string_view content)
{
    const int fd = ::openat(place.folder.get(), place.name.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool written = writeAllTo(fd, content);
    return ::close(fd) == 0 && written;
}

// ---- named temporary files -------------------------------------------------------------

constexpr std::string_view kTemporaryMark = ".tmp.";

// A named temporary file younger than this may be one whose writer has just made
// it; only older ones can be a dead writer's.
constexpr time_t kLeftoverAgeSeconds = 60;

std::string temporaryName(const std::string& target)
{
    static std::atomic<unsigned> counter{0};
    return target + std::string(kTemporaryMark) + std::to_string(::getpid()) + "." + std::to_string(++counter);
}

bool allDigits(std::string_view text)
{
    return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

// `<target>.tmp.<pid>.<n>`, the name temporaryName() gives.
bool isTemporaryOf(std::string_view entry, const std::string& target)
{
    if (entry.size() <= target.size() + kTemporaryMark.size() || entry.substr(0, target.size()) != target ||
        entry.substr(target.size(), kTemporaryMark.size()) != kTemporaryMark)
        return false;
    const std::string_view numbers = entry.substr(target.size() + kTemporaryMark.size());
    const std::size_t dot = numbers.find('.');
    return dot != std::string_view::npos && allDigits(numbers.substr(0, dot)) && allDigits(numbers.substr(dot + 1));
}

std::vector<std::string> temporaryFilesOf(int dirFd, const std::string& target)
{
    std::vector<std::string> names;
    const int listFd = ::dup(dirFd);
    if (listFd < 0)
        return names;
    DIR* dir = ::fdopendir(listFd);
    if (!dir) {
        ::close(listFd);
        return names;
    }
    while (const dirent* entry = ::readdir(dir))
        if (isTemporaryOf(entry->d_name, target))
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
Descriptor lockedFile(int dirFd, const std::string& name)
{
    constexpr int kFlags = O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
    Descriptor file(::openat(dirFd, name.c_str(), O_WRONLY | kFlags));
    if (!file.valid() && errno == EACCES)
        file = Descriptor(::openat(dirFd, name.c_str(), O_RDONLY | kFlags));
    if (file.valid() && ::flock(file.get(), LOCK_EX | LOCK_NB) != 0)
        return Descriptor();
    return file;
}

// Removes what dead writers of this program left: a writer holds a lock on its
// temporary file for as long as it uses it, so a file of this user's, named as
// this writer names them, older than a minute and not locked, has been left
// behind. `now` is a time of the folder's own file system (the modification
// time of a file just made there), so a clock of another machine serving the
// folder does not mislead.
void removeLeftovers(int dirFd, const std::string& target, time_t now)
{
    for (const std::string& name : temporaryFilesOf(dirFd, target)) {
        struct stat named {};
        if (::fstatat(dirFd, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 || !oldFileOfMine(named, now))
            continue;
        const Descriptor file = lockedFile(dirFd, name);
        struct stat opened {};
        if (file.valid() && ::fstat(file.get(), &opened) == 0 && oldFileOfMine(opened, now) &&
            opened.st_dev == named.st_dev && opened.st_ino == named.st_ino)
            ::unlinkat(dirFd, name.c_str(), 0);
    }
}

// ---- the temporary file ----------------------------------------------------------------

struct Temporary {
    Descriptor file;
    std::string name;   // empty while the file has no name
};

// A file without a name is linked into the folder through its /proc entry.
std::string procPath(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

bool canLinkUnnamedFiles()
{
    static const bool procMounted = ::access("/proc/self/fd", F_OK) == 0;
    return procMounted && !namedTemporaryFilesOnly.load();
}

// The file systems that cannot make a file without a name say so with one of these.
bool unnamedFilesUnsupported(int error) { return error == EOPNOTSUPP || error == EISDIR || error == EINVAL; }

// The temporary file, locked (see removeLeftovers). A named one is locked the
// moment it is made; until a minute has passed no other writer takes it for a
// leftover, locked or not.
Temporary createTemporary(int dirFd, const std::string& target, mode_t mode)
{
    Temporary temp;
    if (canLinkUnnamedFiles()) {
        temp.file = Descriptor(::openat(dirFd, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, mode));
        if (temp.file.valid() || !unnamedFilesUnsupported(errno)) {
            if (temp.file.valid())
                ::flock(temp.file.get(), LOCK_EX);
            return temp;
        }
    }
    temp.name = temporaryName(target);
    temp.file = Descriptor(::openat(dirFd, temp.name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode));
    if (temp.file.valid())
        ::flock(temp.file.get(), LOCK_EX);
    else
        temp.name.clear();
    return temp;
}

bool fill(const Temporary& temp, std::string_view content, const struct stat* existing)
{
    const int fd = temp.file.get();
    if (existing && ::fchmod(fd, existing->st_mode & 07777) != 0)
        return false;
    if (const TemporaryFileSeam seam = temporaryFileSeam.load())
        seam(fd);
    return writeAllTo(fd, content) && ::fsync(fd) == 0;
}

// Gives the written file the target's name: a file without a name is linked
// straight in when the target is new, or linked under a temporary name first
// and renamed over the target.
bool publish(int dirFd, Temporary& temp, const std::string& target, bool targetExists)
{
    if (temp.name.empty()) {
        const std::string proc = procPath(temp.file.get());
        if (!targetExists && ::linkat(AT_FDCWD, proc.c_str(), dirFd, target.c_str(), AT_SYMLINK_FOLLOW) == 0)
            return true;
        if (!targetExists && errno != EEXIST)
            return false;
        const std::string name = temporaryName(target);
        if (::linkat(AT_FDCWD, proc.c_str(), dirFd, name.c_str(), AT_SYMLINK_FOLLOW) != 0)
            return false;
        temp.name = name;
    }
    if (::renameat(dirFd, temp.name.c_str(), dirFd, target.c_str()) != 0)
        return false;
    temp.name.clear();
    return true;
}

}  // namespace

void setTemporaryFileSeam(TemporaryFileSeam seam) { temporaryFileSeam.store(seam); }

void setNamedTemporaryFilesOnly(bool named) { namedTemporaryFilesOnly.store(named); }

bool replaceFileContent(const fs::path& path, std::string_view content, mode_t newFileMode)
{
    if (path.empty())
        return false;
    const std::optional<Place> place = resolve(path);
    if (!place)
        return false;
    const int dir = place->folder.get();
    const struct stat* existing = place->existing ? &*place->existing : nullptr;
    if (existing && !S_ISREG(existing->st_mode))
        return writeInPlace(*place, content);

    Temporary temp = createTemporary(dir, place->name, newFileMode);
    if (!temp.file.valid())
        return false;
    struct stat made {};
    if (::fstat(temp.file.get(), &made) == 0)
        removeLeftovers(dir, place->name, made.st_mtime);
    const bool replaced = fill(temp, content, existing) && publish(dir, temp, place->name, existing != nullptr);
    if (!temp.name.empty())
        ::unlinkat(dir, temp.name.c_str(), 0);
    return replaced && ::fsync(dir) == 0;
}

}  // namespace r41
