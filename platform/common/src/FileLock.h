#pragma once
// The lock file beside a file that several writers change: "<file>.lock",
// held with an exclusive flock while one writer reads, changes and writes
// the file.

#include "Descriptor.h"

#include <chrono>
#include <filesystem>

namespace r41 {

class FileLock {
public:
    // Opens, making it when it is missing, and locks `lockFile`, waiting while
    // other writers hold it until one holding has lasted `longestHolding`:
    // then it is not locked and errno is EWOULDBLOCK. A lock that changes
    // hands is waited for further (each writer counts its taking in the lock
    // file), but the wait ends with EWOULDBLOCK all the same once it has
    // lasted `longestInAll`, whatever is written into the lock file meanwhile.
    // Whoever can open the lock file can hold it (another member of a team
    // whose folder it is in, or any user who may read it) and whoever may
    // write it can write a count, so the wait has an end. The wait is the
    // kernel's, woken now and then to look at the clock by a real-time signal
    // (SIGRTMIN + 4, whose handler does nothing) sent to the waiting thread
    // alone while it waits; the process uses that signal for nothing else.
    // The lock file follows the rules of the file it guards
    // (common/FileReplacement.h): its folder is found as that file's is, links
    // on the way followed by the shared-folder rule; a link at its own name is
    // not followed (ELOOP), and what the shared-folder rule refuses at its
    // name (FilePlace.h: another user's pipe or device in a shared folder,
    // another user's entry of any kind in a sticky one) is refused (EACCES),
    // since whoever made it there could hold it for ever or have it name a
    // file of the user's. The count is written into nothing but a lock file
    // of its own: a regular file with no other name, looked at before the
    // open and on the open descriptor. Anything else at its name is refused,
    // neither locked nor written: a regular file with a second name, which
    // may be another file of the user's (EMLINK), a pipe, socket or device
    // (EEXIST), a folder (EISDIR).
    FileLock(const std::filesystem::path& lockFile, std::chrono::milliseconds longestHolding,
             std::chrono::milliseconds longestInAll);

    // Whether the lock is held; when not, errno says why.
    bool locked() const { return file_.valid(); }

private:
    Descriptor file_;
};

}  // namespace r41
