#pragma once
// The writer of every file the programs write (settings, plots, exports,
// reports, downloads): a file's new content replaces the old one whole, or not
// at all, and only where the kernel would let a program write.
//
// The content goes into a temporary file in the target's folder that has no
// name while it is written (where the file system cannot make such a file, a
// named one, see below). On commit the file is given what it keeps of the
// target (below), synced, then given the target's name in one step (linked
// when the target is new, renamed over it otherwise) and the folder is
// synced. So the file holds either the complete new content or, after a
// failure, an abandoned replacement or a kill at any point, exactly what it
// held before; and the new content survives a power cut once commit() returns
// true. A target that was new when the write began is made without replacing
// anything that has taken its name meanwhile: the write fails (EEXIST, or
// EACCES for what the shared-folder rule below refuses).
//
// Shared folders: a folder writable by others or by its group, sticky or not
// (/tmp, a team's folder, often 02775 with the set-group bit), is shared.
// There anyone who may write may make a name that a user is about to
// write: a link naming a file or folder of the user's, a pipe another user
// reads from or holds open unread, and, in a sticky folder, a regular file
// whose mode lets another user read it. So in a shared folder an existing
// link, pipe or device, and in a sticky one an entry of any kind, is used only
// when it belongs to this user or to the folder's owner; any other is refused
// (EACCES) before anything of the user's is written into the folder. Without
// the sticky bit anyone who may write there may replace any file, and another
// user's regular file is replaced as the user's own is. The kernel refuses
// some of these itself, and only with its protections on
// (fs.protected_symlinks, protected_fifos, protected_regular): links only in a
// sticky folder everyone may write, nothing in a folder without the sticky
// bit. The writer refuses them in a folder a group shares (02775, 01770) too,
// where any member of the group can plant one as anyone can in /tmp. A
// regular file, which is replaced, is moreover refused in a sticky folder
// where the kernel would not let this
// process rename over it (the sticky bit: only the file's owner, the
// folder's owner, or root may; root of a user namespace, a rootless
// container, only where the namespace maps the file's owner and group, and a
// file that shows the overflow id, 65534, only where it maps every id), again
// before anything is written: the folder owner's file in /tmp is not written
// by another user.
//
// Links: every symbolic link of the path, in its folder part as at its end, is
// followed as the kernel follows it when a program opens the path, by the
// shared-folder rule above; the file a link at the end names is replaced
// (made, when it does not exist yet) and the link stays.
//
// Named temporary files are called `.<name>.r41tmp.<16 hex digits>`, the
// digits random, and are locked by their writer from the moment they are made.
// Anyone who may list the folder sees such a name, so the file is readable and
// writable by its writer alone (0600) until its content is whole; only then
// does it get the target's owner and group, then its access list or, without
// one, its mode (after the list the file took from its folder's default list
// goes), or a new file's mode: in that order it is at no moment open to a user
// whom the finished file refuses. One that a writer of this user's left
// behind (unlocked because its writer has gone, and older than a minute) is
// removed by a later write of the same target; files of other users, younger
// ones, and every file a user named stay.
//
// A new file gets what open() would give it: `newFileMode` less the process's
// umask or, in a folder with a default access list, within that list's bits
// and with that list (where the umask cannot be read from /proc, a new file
// written through a named temporary file is its owner's alone). An existing file keeps its permission bits but the
// set-user and set-group bits, which no file written here gets, and its access
// list (one the temporary file took from its folder's default list goes); it
// keeps its owner and group where this process may give them (root may), and
// is otherwise this user's, as a file the user makes, keeping its group where
// the user belongs to it. Where it cannot keep its group either (a group the
// user is not in, or one the user namespace does not map), it has the group a
// file the user makes there gets (its folder's in a folder with the set-group
// bit, else the user's own). A member of that group, or any other user, may
// have been of the old group or not, so the file lets its group and others
// alike only what the old group and others both had: 0604 becomes 0600, 0644
// stays 0644. With an access list, its entry for the owning group grants
// nothing and its entry for others only what the old owning group had too
// (as the mask let it through); the users and groups the list names, and its
// mask, stay. So no one gains a right the old file refused them, and without
// a list no one loses one that both the old group and others had. The file
// is replaced, not rewritten: a second hard link of the old file keeps the
// old content.
//
// What is not a regular file (a device, a pipe) cannot be replaced: it is
// written directly, and a pipe that no program reads fails at once rather than
// waiting for a reader. It is judged on what was opened, before a byte is
// written: opened in the folder its place was found in, without following a
// link, and the shared-folder rule above applied again to the open file, as
// another hand may have put something else at the name since it was judged.
// Another user's pipe or device in a shared folder is refused then too
// (EACCES); a link or a regular file that has taken the name is not written
// into: the name is judged again from the start.
//
// A regular file the user may not write (read-only, another user's, on a
// read-only mount) is refused as the kernel refuses a program that opens it for
// writing (EACCES, EROFS; root may write a read-only file, and an access list
// may let the user write): the kernel is asked, and where the call that asks
// is refused or missing (some containers, older kernels), the file is opened
// for writing, without truncating it, to find out.
// A folder the user may write to and pass through but not list (mode 0300) is
// written: its new files are made there as in any other, but leftovers in it
// cannot be found, and as it cannot be opened to be synced, the file system
// that holds it is synced instead.
//
// error() gives the errno of a failure; common/WriteFailure.h says it in words,
// telling a refusal of what another user placed in a shared folder, or of a
// file there that the user may not replace, apart.

#include <sys/types.h>

#include <filesystem>
#include <memory>
#include <string_view>

namespace r41 {

class FileReplacement {
public:
    // Starts the replacement of `path`: finds its place and makes the
    // temporary file.
    explicit FileReplacement(const std::filesystem::path& path, mode_t newFileMode = 0666);
    // An unfinished replacement is abandoned.
    ~FileReplacement();
    FileReplacement(const FileReplacement&) = delete;
    FileReplacement& operator=(const FileReplacement&) = delete;

    // Whether the replacement is under way: false when it could not start (no
    // such folder, no access, what another user placed in a shared folder),
    // and once it has failed, been committed or been abandoned.
    bool isOpen() const;

    // The errno of the first failure, 0 while there is none.
    int error() const { return error_; }

    // Adds bytes to the new content. False when they could not be written (no
    // space): the replacement has then failed and is dropped.
    bool write(std::string_view bytes);

    // Puts the new content in the file's place. False when it could not: the
    // file keeps what it held and no temporary file remains.
    bool commit();

    // Drops the new content: the file stays as it was and no temporary file remains.
    void abandon();

private:
    class Writing;
    bool fail();

    std::unique_ptr<Writing> writing_;
    int error_ = 0;
};

}  // namespace r41
