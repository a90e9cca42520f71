#include "common/FileReplacement.h"

#include "common/FileReplace.h"

#include "FilePlace.h"
#include "Leftovers.h"
#include "TemporaryFile.h"
#include "WriterSeams.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>

namespace fs = std::filesystem;

namespace r41 {

// One replacement under way: the target's place and the file its content goes
// to, a temporary file or, for what is not a regular file, the target itself.
class FileReplacement::Writing {
public:
    FilePlace place;
    std::optional<TemporaryFile> temporary;
    Descriptor direct;

    int descriptor() const { return temporary ? temporary->file.get() : direct.get(); }

    // Opens what is not a regular file for writing in place. A pipe without a
    // reader fails (ENXIO) instead of blocking; once open, writes block as usual.
    bool openDirect()
    {
        direct = Descriptor(::openat(place.folder.get(), place.name.c_str(),
                                     O_WRONLY | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW | O_CLOEXEC));
        if (!direct.valid())
            return false;
        const int flags = ::fcntl(direct.get(), F_GETFL);
        return flags >= 0 && ::fcntl(direct.get(), F_SETFL, flags & ~O_NONBLOCK) == 0;
    }

    // Makes the temporary file with the target's owner and permission bits,
    // and removes what dead writers left beside it (where the folder can be
    // listed).
    bool openTemporary(mode_t newFileMode)
    {
        temporary = makeTemporaryFile(place.folder.get(), place.name, newFileMode);
        if (!temporary)
            return false;
        struct stat made {};
        if (place.folderListable && ::fstat(temporary->file.get(), &made) == 0)
            removeLeftovers(place.folder.get(), place.name, made.st_mtime);
        if (place.existing && !takeOverTarget(*place.existing))
            return false;
        if (const TemporaryFileSeam seam = currentTemporaryFileSeam())
            seam(temporary->file.get());
        return true;
    }

    // Gives the temporary file the owner, group and permission bits of the
    // file it replaces. The owner and group are kept where this process may
    // give them (root may; a user may keep a group of the user's own file that
    // the user belongs to); elsewhere the new file is this user's, as any file
    // the user makes. The set-user and set-group bits are never given: what is
    // written here is data, not a program to run with its owner's rights.
    bool takeOverTarget(const struct stat& target)
    {
        const int fd = temporary->file.get();
        (void)::fchown(fd, target.st_uid, target.st_gid);
        return ::fchmod(fd, target.st_mode & (S_IRWXU | S_IRWXG | S_IRWXO)) == 0;
    }

    bool commit()
    {
        if (!temporary)
            return direct.reset();
        return ::fsync(temporary->file.get()) == 0 &&
               publishTemporaryFile(place.folder.get(), *temporary, place.name, place.existing.has_value()) &&
               syncFolder();
    }

    // Makes the file's new name last. A folder the user may not list cannot be
    // opened to be synced: the file system that holds it is synced instead.
    bool syncFolder()
    {
        return place.folderListable ? ::fsync(place.folder.get()) == 0 : ::syncfs(temporary->file.get()) == 0;
    }

    ~Writing()
    {
        if (temporary)
            dropTemporaryFile(place.folder.get(), *temporary);
    }
};

FileReplacement::FileReplacement(const fs::path& path, mode_t newFileMode)
{
    std::optional<FilePlace> place = findWritablePlace(path);
    if (!place) {
        error_ = errno;
        return;
    }
    writing_ = std::make_unique<Writing>();
    writing_->place = std::move(*place);
    const bool direct = writing_->place.existing && !S_ISREG(writing_->place.existing->st_mode);
    if (!(direct ? writing_->openDirect() : writing_->openTemporary(newFileMode)))
        fail();
}

FileReplacement::~FileReplacement() = default;

bool FileReplacement::isOpen() const { return writing_ != nullptr; }

bool FileReplacement::fail()
{
    error_ = errno != 0 ? errno : EIO;
    writing_.reset();
    return false;
}

bool FileReplacement::write(std::string_view bytes)
{
    if (!writing_)
        return false;
    return writeAllTo(writing_->descriptor(), bytes) || fail();
}

bool FileReplacement::commit()
{
    if (!writing_)
        return false;
    if (!writing_->commit())
        return fail();
    writing_.reset();
    return true;
}

void FileReplacement::abandon() { writing_.reset(); }

}  // namespace r41
