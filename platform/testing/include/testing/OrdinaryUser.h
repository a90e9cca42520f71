#pragma once
// Files as an ordinary user meets them: a file the user may not read, a file
// or link that belongs to another user. Tests here often run as root, which
// may read and write any file; an ordinary user may not.
//
// asOrdinaryUser runs code in a child process (fork) with an ordinary user's
// rights: as root the child drops to the user and group "nobody" (65534),
// otherwise it keeps the test's own rights. Files can be given to other users
// (otherUserId(), lchown) only as root: tests that need it skip without.

#include "testing/TestEnvironment.h"

#include <grp.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>

namespace testing_support {

// The user the child runs as.
inline uid_t ordinaryUserId() { return ::geteuid() == 0 ? 65534 : ::geteuid(); }
inline gid_t ordinaryGroupId() { return ::geteuid() == 0 ? 65534 : ::getegid(); }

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

// Runs `body` in a child process with the ordinary user's rights and returns
// the text it returned, or a text saying why the child did not end normally.
inline std::string asOrdinaryUser(const std::function<std::string()>& body)
{
    int channel[2];
    if (::pipe(channel) != 0)
        return "no pipe";
    const pid_t pid = ::fork();
    if (pid < 0)
        return "no child";
    if (pid == 0) {
        ::close(channel[0]);
        const bool root = ::geteuid() == 0;
        if (root && (::setgroups(0, nullptr) != 0 || ::setresgid(65534, 65534, 65534) != 0 ||
                     ::setresuid(65534, 65534, 65534) != 0))
            ::_exit(2);
        const std::string text = body();
        std::size_t done = 0;
        while (done < text.size()) {
            const ssize_t n = ::write(channel[1], text.data() + done, text.size() - done);
            if (n <= 0)
                ::_exit(3);
            done += static_cast<std::size_t>(n);
        }
        ::_exit(0);
    }
    ::close(channel[1]);
    std::string text;
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(channel[0], buffer, sizeof buffer)) > 0)
        text.append(buffer, static_cast<std::size_t>(n));
    ::close(channel[0]);
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return "the child did not end normally (status " + std::to_string(status) + "): " + text;
    return text;
}

}  // namespace testing_support
