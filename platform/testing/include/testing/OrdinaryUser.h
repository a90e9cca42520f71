#pragma once
// Files as an ordinary user meets them: a file the user may not read, a file
// or link that belongs to another user. Tests here often run as root, which
// may read and write any file; an ordinary user may not.
//
// asOrdinaryUser runs code in a child process (fork) with an ordinary user's
// rights: as root the child drops to the user and group "nobody" (65534),
// with one further group, its team's (teamGroupId()); otherwise it keeps the
// test's own rights. OrdinaryUserHere gives this whole process those rights
// for a while, for code that needs the test's threads and event loop (a
// download from the test's own web server). Files can be given to other users
// (otherUserId(), lchown) only as root: tests that need it skip without.

#include "testing/InChild.h"
#include "testing/TestEnvironment.h"

#include <grp.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace testing_support {

// The user the child runs as.
inline uid_t ordinaryUserId() { return ::geteuid() == 0 ? 65534 : ::geteuid(); }
inline gid_t ordinaryGroupId() { return ::geteuid() == 0 ? 65534 : ::getegid(); }

// A group the ordinary user belongs to besides its own, as a team's members
// do; other users may be given it too. Only as root is the user a member.
inline gid_t teamGroupId() { return 65520; }

// A group the ordinary user does not belong to (an auditors' group, say);
// other users may be given it. A file of it that the user replaces cannot
// keep it.
inline gid_t auditGroupId() { return 65521; }

// A third group, of neither the ordinary user nor the files it meets: one
// that an access list may name (visitors, say); other users may be given it.
inline gid_t visitorsGroupId() { return 65522; }

// Makes this process, for good, the user `user` with the groups `groups` besides
// a group of the user's own id: as root only, in a child (fork) that acts as
// another user. Only system calls, so a child of a process with threads may call
// it. Whether it could.
inline bool actAs(uid_t user, const std::vector<gid_t>& groups)
{
    return ::setgroups(groups.size(), groups.data()) == 0 && ::setresgid(user, user, user) == 0 &&
           ::setresuid(user, user, user) == 0;
}

// Whether files can be given to other users: as root only.
inline bool canGiveFilesAway() { return ::geteuid() == 0; }

// A user other than the test's and the ordinary user (for files given away).
inline uid_t otherUserId(int n = 0) { return static_cast<uid_t>(65533 - n); }

// A fresh folder that belongs to the ordinary user, below folders it may pass through.
inline std::filesystem::path ordinaryUserFolder(const std::string& prefix)
{
    namespace fs = std::filesystem;
    const fs::path folder = TestEnvironment::makeTempDir(prefix);
    if (::geteuid() == 0) {
        fs::permissions(TestEnvironment::root(), fs::perms::others_exec, fs::perm_options::add);
        ::chown(folder.c_str(), ordinaryUserId(), ordinaryGroupId());
    }
    return folder;
}

// A fresh folder that is sticky and writable by everyone, as /tmp is.
inline std::filesystem::path sharedFolder(const std::string& prefix)
{
    const std::filesystem::path folder = TestEnvironment::makeTempDir(prefix);
    ::chmod(folder.c_str(), 01777);
    return folder;
}

// A pipe that another user (otherUserId()) made under `name` in `folder`, to
// read what a user writes there; as root only (canGiveFilesAway()).
inline std::filesystem::path plantPipe(const std::filesystem::path& folder, const std::string& name)
{
    const std::filesystem::path pipe = folder / name;
    ::mkfifo(pipe.c_str(), 0622);
    ::chown(pipe.c_str(), otherUserId(), otherUserId());
    return pipe;
}

// While it lives, the process (every thread of it) acts with the ordinary
// user's rights: as root, its effective user and group become "nobody" and its
// only further group is the team's (teamGroupId()); root's rights, kept as the
// saved user, come back when it goes. Not root, nothing changes. Files made
// meanwhile belong to the user.
class OrdinaryUserHere {
public:
    OrdinaryUserHere()
    {
        if (::geteuid() != 0)
            return;
        groups_.resize(static_cast<std::size_t>(std::max(::getgroups(0, nullptr), 0)));
        groups_.resize(static_cast<std::size_t>(std::max(::getgroups(static_cast<int>(groups_.size()), groups_.data()), 0)));
        group_ = ::getegid();
        const gid_t team = teamGroupId();
        dropped_ = ::setgroups(1, &team) == 0 && ::setresgid(-1, 65534, -1) == 0 && ::setresuid(-1, 65534, -1) == 0;
    }
    ~OrdinaryUserHere()
    {
        if (group_ == static_cast<gid_t>(-1))
            return;
        if (::setresuid(-1, 0, -1) != 0 || ::setresgid(-1, group_, -1) != 0 ||
            ::setgroups(groups_.size(), groups_.data()) != 0)
            std::abort();   // a test that cannot get root's rights back cannot go on
    }
    OrdinaryUserHere(const OrdinaryUserHere&) = delete;
    OrdinaryUserHere& operator=(const OrdinaryUserHere&) = delete;

    // False when the rights could not be dropped (the test should fail).
    bool ok() const { return group_ == static_cast<gid_t>(-1) || dropped_; }

private:
    std::vector<gid_t> groups_;
    gid_t group_ = static_cast<gid_t>(-1);
    bool dropped_ = false;
};

// Runs `body` in a child process with the ordinary user's rights and returns
// the text it returned, or a text saying why the child did not end normally.
// `prepare`, when given, runs in the child first, with the test's own rights
// (to make a mount of the child's own, say); the body runs only when it
// returns no text, else its text is returned.
inline std::string asOrdinaryUser(const std::function<std::string()>& body,
                                  const std::function<std::string()>& prepare = nullptr)
{
    return inChild([&]() -> std::string {
        const std::string prepared = prepare ? prepare() : std::string();
        if (!prepared.empty())
            return prepared;
        const gid_t team = teamGroupId();
        if (::geteuid() == 0 &&
            (::setgroups(1, &team) != 0 || ::setresgid(65534, 65534, 65534) != 0 ||
             ::setresuid(65534, 65534, 65534) != 0))
            ::_exit(2);
        return body();
    });
}

}  // namespace testing_support
