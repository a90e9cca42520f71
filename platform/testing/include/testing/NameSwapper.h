#pragma once
// A hand in a shared folder: a process of another user's (a member of the
// team whose folder it is, the folder's owner, or a second program of the
// user's own) that exchanges two names of the folder in one step (renameat2
// with RENAME_EXCHANGE), as anyone who may write a folder without the sticky
// bit may, each time it is told. A test tells it at the moment of its choosing
// (a seam of the code under test), from whatever process that moment comes
// in: swap() makes only system calls, so a child of the test's process (one
// that acts as the ordinary user, OrdinaryUser.h) may call it.

#include "testing/OrdinaryUser.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

namespace testing_support {

class NameSwapper {
public:
    // A process acting as `user`, with the groups `groups` besides one of the
    // user's own id, that exchanges `first` and `second`. As root only
    // (canGiveFilesAway()); elsewhere ready() is false.
    NameSwapper(const std::filesystem::path& first, const std::filesystem::path& second, uid_t user,
                const std::vector<gid_t>& groups)
    {
        int told[2];
        int said[2];
        if (!canGiveFilesAway() || ::pipe2(told, O_CLOEXEC) != 0)
            return;
        if (::pipe2(said, O_CLOEXEC) != 0) {
            ::close(told[0]);
            ::close(told[1]);
            return;
        }
        const std::string one = first.string();
        const std::string two = second.string();
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(told[1]);
            ::close(said[0]);
            if (!actAs(user, groups) || ::write(said[1], "r", 1) != 1)
                ::_exit(2);
            for (char step = 0; ::read(told[0], &step, 1) == 1;) {
                const bool swapped = ::renameat2(AT_FDCWD, one.c_str(), AT_FDCWD, two.c_str(), RENAME_EXCHANGE) == 0;
                if (::write(said[1], swapped ? "d" : "f", 1) != 1)
                    ::_exit(3);
            }
            ::_exit(0);
        }
        ::close(told[0]);
        ::close(said[1]);
        told_ = told[1];
        said_ = said[0];
        char ready = 0;
        ready_ = pid_ > 0 && ::read(said_, &ready, 1) == 1 && ready == 'r';
    }
    ~NameSwapper()
    {
        if (told_ >= 0)
            ::close(told_);
        if (said_ >= 0)
            ::close(said_);
        if (pid_ > 0)
            ::waitpid(pid_, nullptr, 0);
    }
    NameSwapper(const NameSwapper&) = delete;
    NameSwapper& operator=(const NameSwapper&) = delete;

    // Whether the process acts as the user and waits to be told.
    bool ready() const { return ready_; }

    // Exchanges the two names; true once they are exchanged.
    bool swap() const
    {
        char done = 0;
        return ready_ && ::write(told_, "s", 1) == 1 && ::read(said_, &done, 1) == 1 && done == 'd';
    }

private:
    pid_t pid_ = -1;
    int told_ = -1;
    int said_ = -1;
    bool ready_ = false;
};

}  // namespace testing_support
