#pragma once
// Code run as root of a user namespace of its own (as in a rootless
// container, or after unshare -Ur), with the ids it maps chosen by the test:
// in a child process (fork) that enters a new namespace, whose maps a helper
// process with the test's own rights writes for it. Only root may map ids
// other than its own: tests that need it skip without, and where no user
// namespace can be made (a container's filter, user.max_user_namespaces 0).

#include "testing/InChild.h"

#include <sched.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <functional>
#include <optional>
#include <string>

namespace testing_support {

namespace user_namespace_detail {

// Writes `text` to the file at `path`, in one write as /proc's maps take it.
inline bool WriteWhole(const std::string& path, const std::string& text)
{
    std::ofstream file(path);
    file << text;
    file.flush();
    return static_cast<bool>(file);
}

}  // namespace user_namespace_detail

// Runs `body` in a child process as root of a user namespace of its own whose
// uid_map and gid_map are `uidMap` and `gidMap` (lines of an id inside, the id
// outside it stands for, and a count: "0 0 1\n" maps root alone), and returns
// the text it returned. Where the namespace cannot be made or mapped, the
// text starts with "no user namespace: " and says why; a child that did not
// end normally says so, as inChild does.
inline std::string inUserNamespace(const std::function<std::string()>& body, const std::string& uidMap,
                                   const std::string& gidMap)
{
    return inChild([&]() -> std::string {
        int entered[2];
        if (::pipe(entered) != 0)
            return "no user namespace: no pipe";
        const pid_t child = ::getpid();
        const pid_t mapper = ::fork();
        if (mapper < 0)
            return "no user namespace: no helper";
        if (mapper == 0) {
            ::close(entered[1]);
            char unshared = 0;
            const std::string proc = "/proc/" + std::to_string(child) + "/";
            ::_exit(::read(entered[0], &unshared, 1) == 1 && unshared == 1 &&
                            user_namespace_detail::WriteWhole(proc + "uid_map", uidMap) &&
                            user_namespace_detail::WriteWhole(proc + "gid_map", gidMap)
                        ? 0
                        : 1);
        }
        ::close(entered[0]);
        const bool unshared = ::unshare(CLONE_NEWUSER) == 0;
        const int error = errno;
        const char said = unshared ? 1 : 0;
        const bool told = ::write(entered[1], &said, 1) == 1;
        ::close(entered[1]);
        int status = 0;
        const bool mapped = ::waitpid(mapper, &status, 0) == mapper && WIFEXITED(status) && WEXITSTATUS(status) == 0;
        if (!unshared)
            return std::string("no user namespace: ") + std::strerror(error);
        if (!told || !mapped)
            return "no user namespace: its ids could not be mapped";
        return body();
    });
}

// Why a user namespace of its own, mapping root alone, cannot be made here;
// nothing when it can.
inline std::optional<std::string> NoUserNamespace()
{
    const std::string result = inUserNamespace([] { return std::string(::geteuid() == 0 ? "" : "not root in it"); },
                                               "0 0 1\n", "0 0 1\n");
    return result.empty() ? std::nullopt : std::optional<std::string>(result);
}

}  // namespace testing_support
