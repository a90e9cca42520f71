#include "common/FileReplacement.h"

#include "common/FileReplace.h"

#include "AccessList.h"
#include "FilePlace.h"
#include "Leftovers.h"
#include "NewFileMode.h"
#include "TemporaryFile.h"
#include "WriterSeams.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <string>

namespace fs = std::filesystem;

namespace r41 {

// One replacement under way: the target's place and the file its content goes
// to, a temporary file or, for what is not a regular file, the target itself.
class FileReplacement::Writing {
public:
    FilePlace place;
    mode_t newFileMode = 0666;
    std::string targetAccessList;   // of the file replaced; empty for none
    std::optional<TemporaryFile> temporary;
    Descriptor direct;

    int descriptor() const { return temporary ? temporary->file.get() : direct.get(); }

    // Opens what the content goes to: what is not a regular file itself, else
    // a temporary file.
    bool open()
    {
        if (place.existing && !S_ISREG(place.existing->st_mode))
            return openDirect();
        return (!place.existing || readTarget()) && openTemporary();
    }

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

    // Reads what the file replaced keeps besides its owner and mode: its
    // access list, from the file the place found.
    bool readTarget()
    {
        const std::optional<std::string> list = accessListOf(place.folder.get(), place.name, *place.existing);
        if (!list)
            return false;
        targetAccessList = *list;
        return true;
    }

    // Makes the temporary file, and removes what dead writers left beside it
    // (where the folder can be listed).
    bool openTemporary()
    {
        temporary = makeTemporaryFile(place.folder.get(), place.name, newFileMode);
        if (!temporary)
            return false;
        struct stat made {};
        if (place.folderListable && ::fstat(temporary->file.get(), &made) == 0)
            removeLeftovers(place.folder.get(), place.name, made.st_mtime);
        if (const TemporaryFileSeam seam = currentTemporaryFileSeam())
            seam(temporary->file.get());
        return true;
    }

    // Gives the temporary file, its content whole, what the file gets: the
    // target's owner, group, permission bits and access list when it replaces
    // one; the mode open() would give a new file when it was made with a name
    // (one without a name was made with that mode).
    bool giveAttributes()
    {
        if (place.existing)
            return takeOverTarget(*place.existing);
        return temporary->name.empty() ||
               ::fchmod(temporary->file.get(), newFileModeIn(place.folder.get(), newFileMode)) == 0;
    }

    // Gives the temporary file the owner, group, permission bits and access
    // list of the file it replaces. The owner and group are kept where this
    // process may give them (root may; a user may keep a group of the user's
    // own file that the user belongs to); elsewhere the new file is this
    // user's, as any file the user makes. The set-user and set-group bits are
    // never given: what is written here is data, not a program to run with its
    // owner's rights. The access list is given last, as the owner and mode
    // would change it; one the temporary file took from its folder's default
    // list goes when the target had none.
    bool takeOverTarget(const struct stat& target)
    {
        const int fd = temporary->file.get();
        (void)::fchown(fd, target.st_uid, target.st_gid);
        return ::fchmod(fd, target.st_mode & (S_IRWXU | S_IRWXG | S_IRWXO)) == 0 &&
               giveAccessList(fd, targetAccessList);
    }

    bool commit()
    {
        if (!temporary)
            return direct.reset();
        return giveAttributes() && ::fsync(temporary->file.get()) == 0 &&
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
    writing_->newFileMode = newFileMode;
    if (!writing_->open())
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
