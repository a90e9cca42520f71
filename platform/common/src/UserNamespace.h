#pragma once
// The user namespace this process runs in, as far as the kernel's honouring of
// its capabilities on a file depends on it.

#include <sys/stat.h>

namespace r41 {

// Whether the owner and group of `entry`, as stat() shows them to this
// process, are both mapped in its user namespace (/proc/self/uid_map,
// gid_map). The kernel honours a capability that acts on a file (CAP_FOWNER,
// CAP_CHOWN) only then: root of a namespace (a rootless container, unshare -Ur)
// has no power over a file whose owner or group the namespace does not map. In
// the initial namespace, which maps every id, every entry is mapped. stat()
// shows an id the namespace does not map as the overflow id
// (/proc/sys/kernel/overflowuid, overflowgid; 65534 by default), which a
// mapped id may be too: so an entry that shows an overflow id counts as
// unmapped unless the namespace maps every id, and nothing is taken for
// mapped that the kernel might not take so. Where the maps cannot be read, an
// overflow id counts as unmapped.
bool ownerAndGroupMapped(const struct stat& entry);

// Whether the user id or group id `id`, as stat() shows it to this process, is
// mapped in its user namespace, by the rule above.
bool uidMapped(uid_t id);
bool gidMapped(gid_t id);

}  // namespace r41
