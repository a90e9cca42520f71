#include "common/FileReplace.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <string>
#include <system_error>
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

// Something that is not a regular file (a device, a pipe) is written in place.
bool writeInPlace(const fs::path& path, std::string_view content)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool written = writeAllTo(fd, content);
    return ::close(fd) == 0 && written;
}

// ---- named temporary files -------------------------------------------------------------

constexpr std::string_view kTemporaryMark = ".tmp.";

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

// A writer holds a lock on its temporary file for as long as it uses it, so a
// file that can be locked has been left behind by a writer that has gone.
void removeLeftovers(int dirFd, const std::string& target)
{
    for (const std::string& name : temporaryFilesOf(dirFd, target)) {
        const Descriptor file(::openat(dirFd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        if (!file.valid() || ::flock(file.get(), LOCK_EX | LOCK_NB) != 0)
            continue;
        struct stat opened {}, named {};
        if (::fstat(file.get(), &opened) == 0 && ::fstatat(dirFd, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISREG(opened.st_mode) && opened.st_dev == named.st_dev && opened.st_ino == named.st_ino)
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
    return procMounted;
}

// The file systems that cannot make a file without a name say so with one of these.
bool unnamedFilesUnsupported(int error) { return error == EOPNOTSUPP || error == EISDIR || error == EINVAL; }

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

bool replaceFileContent(const fs::path& path, std::string_view content, mode_t newFileMode)
{
    if (path.empty())
        return false;
    std::error_code error;
    fs::path target = path;
    if (fs::is_symlink(fs::symlink_status(path, error))) {
        target = fs::weakly_canonical(path, error);
        if (error)
            return false;
    }

    struct stat existing {};
    const bool exists = ::stat(target.c_str(), &existing) == 0;
    if (exists && !S_ISREG(existing.st_mode))
        return writeInPlace(target, content);

    const std::string name = target.filename().string();
    if (name.empty() || name == "." || name == "..")
        return false;
    const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
    const Descriptor dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir.valid())
        return false;
    removeLeftovers(dir.get(), name);

    Temporary temp = createTemporary(dir.get(), name, newFileMode);
    if (!temp.file.valid())
        return false;
    const bool replaced = fill(temp, content, exists ? &existing : nullptr) && publish(dir.get(), temp, name, exists);
    if (!temp.name.empty())
        ::unlinkat(dir.get(), temp.name.c_str(), 0);
    return replaced && ::fsync(dir.get()) == 0;
}

}  // namespace r41
