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

// A file's place: its folder, and its name in that folder; and what the name
// stands for there (never a link), when it stands for anything yet. The folder
// is open for reading where the user may list it; a folder the user may write
// to and pass through but not list (mode 0300) is open as a path only, which
// serves every step of a write but the listing and the sync of the folder.
struct FilePlace {
    Descriptor folder;
    bool folderListable = false;
    std::string name;
    std::optional<struct stat> existing;
};

// Whether a folder is shared: writable by others or by its group, sticky or
// not (/tmp, a team's folder, often 02775 with the set-group bit). Anyone who
// may write there may make a name in it.
bool isSharedFolder(const struct stat& folder);

// The rule for shared folders: in a shared folder, a link, a pipe or a device
// is used only when it belongs to the user or to the folder's owner, and in
// one with the sticky bit an entry of any kind (a socket, a regular file too).
// Anyone who may write there may plant one under a name a user is about to
// write: a link naming a file or folder of the user's, a pipe another user
// reads from or holds open unread so that the write waits for ever, and, in a
// sticky folder, a file whose mode lets another user read what is written
// into it. Without the sticky bit anyone who may write there may replace any
// file, so another user's regular file is replaced as the user's own is. The
// kernel refuses some of these itself, and only with its protections on:
// links only in a sticky folder everyone may write (fs.protected_symlinks),
// pipes and files there and, set to 2, in a sticky one a group may write
// (fs.protected_fifos, fs.protected_regular); in a folder without the sticky
// bit, none. The rule refuses them all, whatever those settings, in a folder a
// group shares (02775, 01770) as in /tmp: any member of the group can plant an
// entry there as anyone can in /tmp. In a user namespace an owner it does not map shows
// as the overflow id, whoever it is, so such an entry is never taken for the
// user's or the folder owner's (UserNamespace.h). `entry` is what a name in
// `folder` stands for. False, with errno set (EACCES for a refusal, as the
// kernel gives it), when it may not be used.
bool mayUseInFolder(int folder, const struct stat& entry);

// The kernel's rule for replacing an entry of a sticky folder (renaming a file
// over it, removing it): only the entry's owner, the folder's owner, or a
// process that may act for any owner (CAP_FOWNER: root) may. The kernel
// honours that capability only for an entry whose owner and group are both
// mapped in the process's user namespace, and so it counts here
// (UserNamespace.h): root of a namespace (a rootless container) may not
// replace an entry of a user or group the namespace does not map. An entry
// that shows the overflow id, which may stand for an unmapped id, is taken for
// unmapped unless the namespace maps every id (the initial one does). Asked
// before anything is written, as the rename that the rule refuses (EPERM)
// comes only once the new content lies in the folder under a temporary name.
// `entry` is what a name in `folder` stands for. False, with errno EACCES,
// when it may not be replaced.
bool mayReplaceInFolder(int folder, const struct stat& entry);

// The open of what a judgement found at a name: opened, failed, or finding
// that something else has taken the name since the judgement (a link where
// the walk found a file, a regular file where it found a pipe), which the
// open does not use: the name is then judged again from the start.
enum class JudgedOpenOutcome { Opened, Failed, Changed };

// How often a name is judged in all while what stands at it keeps changing
// between the judgement and the open: another program of the user's may
// change it now and then, but a hand that keeps changing it does not keep the
// program judging; the last open's failure is then the outcome.
constexpr int kMostJudgements = 4;

// Runs `judgeAndOpen` (a judgement of a name and the open of what it found,
// giving a JudgedOpenOutcome) again while it finds the name changed, at most
// kMostJudgements times in all. Whether it opened.
template <typename JudgeAndOpen>
bool openJudged(JudgeAndOpen judgeAndOpen)
{
    for (int judgement = 1;; ++judgement) {
        const JudgedOpenOutcome outcome = judgeAndOpen();
        if (outcome != JudgedOpenOutcome::Changed || judgement == kMostJudgements)
            return outcome == JudgedOpenOutcome::Opened;
    }
}

// The place of the file that `path` names (relative paths from the working
// folder). Every symbolic link on the way, in the folder part as at the end, is
// followed as open() follows it: from the folder that holds it, at most 40 in
// all. In a shared folder (isSharedFolder), sticky or not, a link is followed
// only when it belongs to this user or to the folder's owner (mayUseInFolder);
// any other is refused with EACCES, since anyone who may write there can plant
// a link that names a folder or a file of this user's. The kernel refuses such
// links only in a sticky folder everyone may write, with fs.protected_symlinks
// on; the writer refuses them in a folder a group shares (02775, 01770) too,
// where any member of the group can plant one. A link at the end whose file does not exist
// gives that file's place, so the file is made there and the link stays.
// Nothing, with errno set, when the path leads nowhere: a missing folder
// (ENOENT), a file on the way (ENOTDIR), a path that ends in a folder (EISDIR),
// too many links (ELOOP), a refused link (EACCES, and `refusedLink` set).
std::optional<FilePlace> findFilePlace(const std::filesystem::path& path, bool* refusedLink = nullptr);

// The place of the name `path` ends in, found as findFilePlace finds it but for
// a link at the end, which is not followed: `existing` is then the link itself.
// For files that are never reached through a link of their own (lock files).
std::optional<FilePlace> findNamePlace(const std::filesystem::path& path, bool* refusedLink = nullptr);

// The folder `path` names, made where it is missing, as mkdir -p makes it, but
// along findFilePlace's walk: each part reached as findFilePlace reaches it
// (every link on the way followed by the shared-folder rule, a link at the end
// too), each missing folder made with mkdirat in the folder reached (mode 0777
// less the umask), one that appears meanwhile taken as found and entered by the
// same rule. So nothing is made through a link another user planted in a shared
// folder. The folder, opened as a path (O_PATH); invalid, with errno set, when
// it cannot be reached or made: a file on the way (ENOTDIR), too many links
// (ELOOP), a folder it may not make (EACCES), a refused link (EACCES, as
// findWritablePlace refuses it).
Descriptor makeFolderPlace(const std::filesystem::path& path);

// The place of `path` as the writer takes it before writing anything: found
// by findFilePlace, and refused where the kernel would refuse a program that
// opened the path for writing. In a shared folder, what the path ends in (a
// pipe or a device; in a sticky folder an entry of any kind) is refused unless
// it belongs to the user or the folder's owner (mayUseInFolder, EACCES); a
// regular file, which is replaced, is refused in a sticky folder
// where the kernel would refuse its replacement (mayReplaceInFolder, EACCES).
// A regular file the user may not write is refused as an open() for
// writing is refused (EACCES for a read-only file unless the user is root,
// EROFS on a read-only mount), access lists counted, even where the system
// call that asks it is refused or missing. Nothing, with errno set,
// when refused; `planted` tells whether it was for something another user
// placed in a shared folder, a link or what the path ends in, or for a file
// there that the user may not replace.
std::optional<FilePlace> findWritablePlace(const std::filesystem::path& path, bool* planted = nullptr);

}  // namespace r41
