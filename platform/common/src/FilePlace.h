#pragma once
// Where a path puts a file: the folder it lands in and its name there, found
// the way the kernel walks a path when a program opens it, links included, but
// with the kernel's rule for shared folders applied to every link on the way.

#include "Descriptor.h"

#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <string>

namespace r41 {

// A file's place: its folder, open for reading, and its name in that folder;
// and what the name stands for there (never a link), when it stands for
// anything yet.
struct FilePlace {
    Descriptor folder;
    std::string name;
    std::optional<struct stat> existing;
};

// The place of the file that `path` names (relative paths from the working
// folder). Every symbolic link on the way, in the folder part as at the end, is
// followed as open() follows it: from the folder that holds it, at most 40 in
// all. In a folder that is sticky and writable by everyone (/tmp) a link is
// followed only when it belongs to this user or to the folder's owner; any
// other is refused with EACCES, as the kernel refuses it, since anyone can
// plant a link there that names a folder or a file of this user's. A link at
// the end whose file does not exist gives that file's place, so the file is
// made there and the link stays. Nothing, with errno set, when the path leads
// nowhere: a missing folder (ENOENT), a file on the way (ENOTDIR), a path that
// ends in a folder (EISDIR), too many links (ELOOP), a refused link (EACCES).
std::optional<FilePlace> findFilePlace(const std::filesystem::path& path);

}  // namespace r41
