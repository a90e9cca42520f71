#include "common/FileReader.h"

#include "FilePlace.h"
#include "WriterSeams.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace fs = std::filesystem;

namespace r41 {
namespace {

constexpr int kReadFlags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;

ReadRefusal systemRefusal(int error)
{
    ReadRefusal refusal;
    refusal.kind = ReadRefusal::Kind::System;
    refusal.error = error;
    return refusal;
}

ReadRefusal notRegular(mode_t type)
{
    ReadRefusal refusal;
    refusal.kind = ReadRefusal::Kind::NotRegularFile;
    refusal.fileType = type & S_IFMT;
    return refusal;
}

ReadRefusal tooLarge(std::uint64_t size, std::uint64_t limit)
{
    ReadRefusal refusal;
    refusal.kind = ReadRefusal::Kind::TooLarge;
    refusal.size = size;
    refusal.limit = limit;
    return refusal;
}

ReadRefusal anotherUsers()
{
    ReadRefusal refusal;
    refusal.kind = ReadRefusal::Kind::AnotherUsers;
    return refusal;
}

// Whether the file in `folder` may be taken by a reader that takes only the
// user's own file in a shared folder with the sticky bit. Without it anyone
// who may write there may replace any file, the user's own too, so whose the
// file is tells nothing.
bool ownOrUnshared(int folder, const struct stat& file)
{
    struct stat info {};
    if (::fstat(folder, &info) != 0)
        return false;
    return !isSharedFolder(info) || (info.st_mode & S_ISVTX) == 0 || file.st_uid == ::geteuid();
}

// Whether the file in `folder` may be taken by a reader of what the writer
// would replace there: in a shared folder what the shared-folder rule lets
// the writer use (FilePlace.h), and in a sticky one only a file the sticky bit
// lets the user replace.
bool replaceableThere(int folder, const struct stat& file)
{
    return mayUseInFolder(folder, file) && mayReplaceInFolder(folder, file);
}

// Whether the reader takes the opened file `file` of `folder` as `owner` asks.
bool takenAs(FileReader::Owner owner, int folder, const struct stat& file)
{
    switch (owner) {
    case FileReader::Owner::Anyone: return true;
    case FileReader::Owner::OwnInSharedFolder: return ownOrUnshared(folder, file);
    case FileReader::Owner::Replaceable: return replaceableThere(folder, file);
    }
    return false;
}

}  // namespace

FileReader::FileReader(const fs::path& path, std::uint64_t limit, Owner owner, LinkAtTheName link) : limit_(limit)
{
    openJudged([&] {
        if (!openOnce(path, owner, link))
            return JudgedOpenOutcome::Changed;
        return isOpen() ? JudgedOpenOutcome::Opened : JudgedOpenOutcome::Failed;
    });
}

FileReader::~FileReader()
{
    if (fd_ >= 0)
        ::close(fd_);
}

bool FileReader::openOnce(const fs::path& path, Owner owner, LinkAtTheName link)
{
    // The file is opened in the folder that holds it, as the walk reached it,
    // so that folder is the one judged; at its name nothing is followed.
    const bool followed = link == LinkAtTheName::Followed;
    bool refusedLink = false;
    const std::optional<FilePlace> place = followed ? findFilePlace(path, &refusedLink)
                                                    : findNamePlace(path, &refusedLink);
    if (!place) {
        const int error = errno;
        refuse(refusedLink ? anotherUsers() : error == EISDIR ? notRegular(S_IFDIR) : systemRefusal(error));
        return true;
    }
    beforeJudgedOpen(JudgedOpen::Read);
    fd_ = ::openat(place->folder.get(), place->name.c_str(), kReadFlags | O_NOFOLLOW);
    if (fd_ < 0) {
        const int error = errno;
        refuse(systemRefusal(error));
        // A link at the name, where the walk found none, came after it: the
        // path is walked again, and the link followed only by the rule.
        if (error == ELOOP && followed)
            return false;
        // A socket, or a device without its driver, cannot be opened at all
        // (ENXIO): the refusal then says what the name stands for.
        struct stat named {};
        if (error == ENXIO &&
            ::fstatat(place->folder.get(), place->name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
            !S_ISREG(named.st_mode))
            refuse(notRegular(named.st_mode));
        return true;
    }
    if (::fstat(fd_, &info_) != 0)
        refuse(systemRefusal(errno));
    else if (!S_ISREG(info_.st_mode))
        refuse(notRegular(info_.st_mode));
    else if (static_cast<std::uint64_t>(info_.st_size) > limit_)
        refuse(tooLarge(static_cast<std::uint64_t>(info_.st_size), limit_));
    else if (!takenAs(owner, place->folder.get(), info_))
        refuse(anotherUsers());
    else
        refusal_ = {};
    return true;
}

void FileReader::refuse(const ReadRefusal& refusal)
{
    refusal_ = refusal;
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
}

std::optional<std::size_t> FileReader::read(char* buffer, std::size_t size)
{
    if (!isOpen())
        return std::nullopt;
    // One byte more than the limit allows shows a file that grew past it.
    const std::uint64_t room = limit_ - read_;
    if (room < size)
        size = static_cast<std::size_t>(room) + 1;
    ssize_t got;
    do {
        got = ::read(fd_, buffer, size);
    } while (got < 0 && errno == EINTR);
    if (got < 0) {
        refuse(systemRefusal(errno));
        return std::nullopt;
    }
    read_ += static_cast<std::uint64_t>(got);
    if (read_ > limit_) {
        refuse(tooLarge(read_, limit_));
        return std::nullopt;
    }
    return static_cast<std::size_t>(got);
}

std::optional<std::string> readWholeFile(const fs::path& path, std::uint64_t limit, ReadRefusal* refusal)
{
    FileReader reader(path, limit);
    std::optional<std::string> content = reader.readAll();
    if (refusal)
        *refusal = reader.refusal();
    return content;
}

}  // namespace r41
