#pragma once
// The temporary file a whole-file write puts its text in, beside the target,
// and its hand-over to the target's name.

#include "Descriptor.h"

#include <sys/types.h>

#include <optional>
#include <string>

namespace r41 {

struct TemporaryFile {
    Descriptor file;
    std::string name;   // empty while the file has no name
};

// Makes the temporary file in `folder`, locked (see Leftovers.h): one without
// a name where the file system can make it, with `mode` as open() gives it,
// else a named one (TemporaryName.h), locked the moment it is made; until a
// minute has passed no other writer takes it for a leftover, locked or not. A
// named one is made readable and writable by its owner alone (0600), as
// anyone who may list the folder sees its name and could open it before its
// content is whole; the writer gives it its mode once it is. A name that is
// taken already is never fatal: another random one is tried. Nothing, with
// errno set, when no file can be made.
std::optional<TemporaryFile> makeTemporaryFile(int folder, const std::string& target, mode_t mode);

// Gives the written file the target's name. A target that exists is replaced:
// a file without a name is linked under a temporary name first, and renamed
// over it. A target that was new when the write began is made, and never
// replaces what has taken the name meanwhile: a file without a name is linked
// straight in, a named one renamed without replacing (or, where the file system
// cannot rename so, linked under the target's name and its temporary name
// removed). A name taken meanwhile fails with EEXIST, or with EACCES when the
// shared-folder rule (FilePlace.h) refuses what took it, as it would have
// at the start. False, with errno set, when it cannot.
bool publishTemporaryFile(int folder, TemporaryFile& temp, const std::string& target, bool targetExists);

// Removes the temporary file's name, if it has one, and closes it.
void dropTemporaryFile(int folder, TemporaryFile& temp);

}  // namespace r41
