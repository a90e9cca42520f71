#pragma once
// The permission bits a new file gets, as open() gives them.

#include <sys/types.h>

namespace r41 {

// The permission bits that open() gives a regular file it makes in the open
// folder `folder` when asked for `mode`: `mode` less the process's umask, or,
// where the folder has a default access list (which the kernel then takes in
// place of the umask), `mode` within the bits that list stands for. The umask
// is read without being changed (from /proc); where it cannot be read, and
// where the folder's list cannot, the file is its owner's alone, so that it
// never ends wider than open() would have made it.
mode_t newFileModeIn(int folder, mode_t mode);

}  // namespace r41
