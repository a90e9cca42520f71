#pragma once
// What dead writers left: the named temporary files of writers that were
// killed, or lost their machine, before they could give their file its name.

#include <ctime>
#include <string>

namespace r41 {

// A writer holds a lock on its temporary file for as long as it uses it, so a
// file in `folder` of this user's, named as a temporary file of `target`
// (TemporaryName.h), at least a minute older than `now` and not locked, has
// been left behind: it is removed. `now` is a time of the folder's own file
// system (the modification time of a file just made there), so a clock of
// another machine serving the folder does not mislead. Files of other users,
// younger ones and locked ones stay.
void removeLeftovers(int folder, const std::string& target, time_t now);

}  // namespace r41
