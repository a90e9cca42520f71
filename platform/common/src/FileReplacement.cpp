#include "common/FileReplacement.h"

#include "common/FileReplace.h"

#include "AccessList.h"
#include "FilePlace.h"
#include "Leftovers.h"
#include "NewFileMode.h"
#include "TemporaryFile.h"
#include "UserNamespace.h"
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
    JudgedOpenOutcome open()
    {
        if (place.existing && !S_ISREG(place.existing->st_mode))
            return openDirect();
        return (!place.existing || readTarget()) && openTemporary() ? JudgedOpenOutcome::Opened
                                                                    : JudgedOpenOutcome::Failed;
    }

    // Opens what is not a regular file for writing in place, relative to the
    // folder the place was found in and without following a link, and judges
    // what was opened before a byte is written, as findWritablePlace judged
    // what stood at the name: another hand may have put something else there
    // since. Another user's pipe or device in a shared folder is refused
    // (mayUseInFolder, EACCES); a link or a regular file that has taken the
    // name is not written into, and the name is judged again from the start
    // (a link is then followed by the rule, a file replaced). A pipe without a
    // reader fails (ENXIO) instead of blocking; once open, writes block as usual.
    JudgedOpenOutcome openDirect()
    {
        beforeJudgedOpen(JudgedOpen::WriteInPlace);
        direct = Descriptor(::openat(place.folder.get(), place.name.c_str(),
                                     O_WRONLY | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW | O_CLOEXEC));
        if (!direct.valid())
            return errno == ELOOP ? JudgedOpenOutcome::Changed : JudgedOpenOutcome::Failed;
        struct stat opened {};
        if (::fstat(direct.get(), &opened) != 0)
            return JudgedOpenOutcome::Failed;
        if (S_ISREG(opened.st_mode)) {
            errno = EAGAIN;
            return JudgedOpenOutcome::Changed;
        }
        if (!mayUseInFolder(place.folder.get(), opened))
            return JudgedOpenOutcome::Failed;
        const int flags = ::fcntl(direct.get(), F_GETFL);
        return flags >= 0 && ::fcntl(direct.get(), F_SETFL, flags & ~O_NONBLOCK) == 0 ? JudgedOpenOutcome::Opened
                                                                                      : JudgedOpenOutcome::Failed;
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
    // target's owner, group, access list and permission bits when it replaces
    // one; the mode open() would give a new file when it was made with a name
    // (one without a name was made with that mode).
    bool giveAttributes()
    {
        if (place.existing)
            return takeOverTarget(*place.existing);
        return temporary->name.empty() ||
               (::fchmod(temporary->file.get(), newFileModeIn(place.folder.get(), newFileMode)) == 0 && stepDone());
    }

    // Gives the temporary file the owner, group, access list and permission
    // bits of the file it replaces (the set-user and set-group bits never:
    // what is written here is data, not a program to run with its owner's
    // rights), in an order that never opens it wider than the finished file.
    // A named one is its writer's alone until then (0600, and a list it took
    // from its folder's default list lets no one else in), so it first gets
    // its owner and group, which let no one else in either. Then the target's
    // access list, when it has one, which sets the permission bits with it: a
    // mode given first would be the mask of a list the file has, and let the
    // owning group or the users a list names in until the target's list came.
    // Without one, the list it took from its folder's default list goes,
    // leaving its bits as they were, and only then does it get the target's
    // mode. Where it could not get the target's group, a member of the group
    // it has instead (its folder's, or the user's own), and any other user,
    // may have been of the old group or not: so its group and others both get
    // only what the old group and others had in common (modeFor). With a
    // list, the entry for its owning group grants what the old group's entry,
    // every named group's entry and the entry for others all granted, and the
    // entry for others only what the old group's entry granted too, each as
    // the mask let it through (forAnotherOwningGroup); the users and groups it
    // names keep theirs.
    bool takeOverTarget(const struct stat& target)
    {
        const int fd = temporary->file.get();
        giveOwnerAndGroup(fd, target);
        stepDone();
        const bool groupKept = hasGroupOf(fd, target);
        if (!targetAccessList.empty())
            return giveAccessList(fd, groupKept ? targetAccessList : forAnotherOwningGroup(targetAccessList)) &&
                   stepDone();
        return giveAccessList(fd, std::string()) && stepDone() && ::fchmod(fd, modeFor(target, groupKept)) == 0 &&
               stepDone();
    }

    // The permission bits the file gets of the target without a list: the
    // target's where it keeps the group; else the owner's, and for its group
    // and others alike, what the target's group and others both had.
    static mode_t modeFor(const struct stat& target, bool groupKept)
    {
        const mode_t bits = target.st_mode & (S_IRWXU | S_IRWXG | S_IRWXO);
        if (groupKept)
            return bits;
        const mode_t common = (bits >> 3) & bits & S_IRWXO;
        return (bits & S_IRWXU) | common << 3 | common;
    }

    // Gives the file the target's owner and group where this process may give
    // them: root may give any, a user the user's own and a group the user
    // belongs to. Where the owner cannot be given (another user's file that a
    // user replaces), the group is given alone where it can be, as a shell's
    // ">" and common editors keep it; elsewhere the file stays as it was made,
    // this user's, with the group any file the user makes gets.
    // An owner or group the process's user namespace does not map shows as
    // the overflow id, which stands for another user or group there, and is
    // not given (UserNamespace.h).
    static void giveOwnerAndGroup(int fd, const struct stat& target)
    {
        const uid_t owner = uidMapped(target.st_uid) ? target.st_uid : static_cast<uid_t>(-1);
        const gid_t group = gidMapped(target.st_gid) ? target.st_gid : static_cast<gid_t>(-1);
        if (::fchown(fd, owner, group) != 0)
            (void)::fchown(fd, static_cast<uid_t>(-1), group);
    }

    // Whether the file open as `fd` has the target's group, as it stands: an
    // overflow id the namespace does not map stands for no group in
    // particular, so the file may show it and still have another. Where it
    // cannot be told, the group counts as not kept.
    static bool hasGroupOf(int fd, const struct stat& target)
    {
        struct stat file {};
        return gidMapped(target.st_gid) && ::fstat(fd, &file) == 0 && file.st_gid == target.st_gid;
    }

    // One step of the commit done: the test seam, when set, looks at the
    // temporary file as it stands.
    bool stepDone() const
    {
        if (const CommitStepSeam seam = currentCommitStepSeam())
            seam(temporary->file.get());
        return true;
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
    const bool opened = openJudged([&] {
        writing_.reset();
        std::optional<FilePlace> place = findWritablePlace(path);
        if (!place)
            return JudgedOpenOutcome::Failed;
        writing_ = std::make_unique<Writing>();
        writing_->place = std::move(*place);
        writing_->newFileMode = newFileMode;
        return writing_->open();
    });
    if (!opened)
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
