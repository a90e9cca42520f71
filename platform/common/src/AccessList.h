#pragma once
// A file's access list (POSIX ACL, the extended attribute
// system.posix_acl_access) as the writer keeps it across a replacement, and a
// folder's default list, which gives the files made in the folder their
// permissions in place of the umask.
//
// A list is kept as the bytes of its attribute, as the kernel gives and takes
// them; an empty text stands for no list (none set, or a file system that
// keeps none).

#include <sys/stat.h>
#include <sys/types.h>

#include <optional>
#include <string>

namespace r41 {

// The access list of the file `name` in `folder`, read from the very file that
// `expected` describes (opened without following a link, and checked to be
// that file): an empty text when it has none. Nothing, with errno set, when it
// cannot be read, or when the name no longer stands for that file (EAGAIN).
std::optional<std::string> accessListOf(int folder, const std::string& name, const struct stat& expected);

// Gives the open file `fd` the access list `list`: sets it, or removes the one
// the file has when `list` is empty (a list the file took from its folder's
// default list). True on a file system that keeps no lists; false, with errno
// set, when it cannot.
bool giveAccessList(int fd, const std::string& list);

// The list `list` for a file that gets another group than the one the list
// was meant for, whose members may have been of the old owning group, of a
// group the list names, or of neither: its entry for the owning group grants
// what all of those had (the old owning group's entry, every named group's
// entry and the entry for others, as the mask let them through), so that a
// member of the new group gains nothing and keeps what every other user
// keeps; its entry for others grants only what the old owning group had as
// well, as the mask let it through (the owning group's entry and the mask, or
// that entry alone without a mask). Its other entries (the owner, the users
// and groups it names, the mask) stay as they were.
std::string forAnotherOwningGroup(std::string list);

// The default list of the open folder `folder` (opened for reading or as a
// path only): an empty text when it has none. Nothing, with errno set, when it
// cannot be read.
std::optional<std::string> defaultAccessListOf(int folder);

// The permission bits that the list `list` stands for, as the kernel shows
// them in a file's mode: the owner's from its owner entry, the group's from its
// mask entry or, without one, its group entry, and others' from its entry for
// others. Nothing when `list` is not a well-formed list.
std::optional<mode_t> permissionBitsOf(const std::string& list);

}  // namespace r41
