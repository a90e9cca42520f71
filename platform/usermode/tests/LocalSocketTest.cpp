/*
 * Checks the devhost socket helpers against real files in temporary folders: how defaultSocketPath
 * picks a path from R41_DEVHOST_SOCKET and XDG_RUNTIME_DIR, how prepareSocketFolder creates or
 * refuses the socket's folder, and how listenOn and connectTo treat modes, stale and live sockets,
 * links and foreign owners. ScopedEnv sets a variable for one loop pass and restores it at the end
 * of that pass, so cases do not leak into one another. The row that needs another user's folder is
 * skipped unless files can be given away.
 */
#include "usermode/LocalSocket.h"

#include <cstdlib>
#include <fstream>
#include <optional>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include "testing/OrdinaryUser.h"
#include "testing/SkippedRow.h"
#include "testing/TestEnvironment.h"

namespace fs = std::filesystem;
using testing_support::TestEnvironment;

namespace {

// lstat examines a link itself rather than its target; the mask keeps only the permission and
// special bits. A failed call is recorded by EXPECT_EQ and then returns 0.
mode_t modeOf(const fs::path& path)
{
    struct stat info {};
    EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
}

// Restores an environment variable at the end of a test.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : name_(name)
    {
        // The old value is captured before anything changes, so the destructor can put it back.
        if (const char* old = std::getenv(name))
            old_ = old;
        // A null value unsets the variable instead of setting it.
        value ? ::setenv(name, value, 1) : ::unsetenv(name);
    }
    // A variable that was unset before is unset again rather than set to an empty value.
    ~ScopedEnv() { old_ ? ::setenv(name_, old_->c_str(), 1) : ::unsetenv(name_); }

private:
    // Only the pointer is kept, so the name must outlive the object; string literals do.
    const char* name_;
    std::optional<std::string> old_;
};

}  // namespace

TEST(LocalSocketTest, DefaultPathComesFromTheEnvironment)
{
    struct Case {
        const char* explicitPath;
        const char* runtimeDir;
        std::string expected;
    };
    // An explicit non-empty path wins; an empty one counts as unset. An absolute runtime folder
    // gives <dir>/r41/devhost.sock; otherwise the uid picks the folder, so uid 1000 gives
    // /tmp/r41-1000/devhost.sock.
    const Case cases[] = {
        {"/x/host.sock", "/run/user/5", "/x/host.sock"},
        {"", "/run/user/5", "/run/user/5/r41/devhost.sock"},
        {nullptr, "/run/user/5", "/run/user/5/r41/devhost.sock"},
        {nullptr, nullptr, "/tmp/r41-" + std::to_string(::getuid()) + "/devhost.sock"},
        // A relative runtime folder counts as unset: the socket is not looked for
        // below whatever folder the program was started in.
        {nullptr, "run/user/5", "/tmp/r41-" + std::to_string(::getuid()) + "/devhost.sock"},
        {nullptr, "", "/tmp/r41-" + std::to_string(::getuid()) + "/devhost.sock"},
    };
    for (const Case& c : cases) {
        ScopedEnv socket("R41_DEVHOST_SOCKET", c.explicitPath);
        ScopedEnv runtime("XDG_RUNTIME_DIR", c.runtimeDir);
        EXPECT_EQ(devhost::defaultSocketPath(), fs::path(c.expected));
    }
}

TEST(LocalSocketTest, FolderIsCreatedPrivateAndAnOpenFolderIsRefused)
{
    const fs::path base = TestEnvironment::makeTempDir("sock");
    std::string error;

    // Both missing levels are created; the folder holding the socket must end up with mode 0700.
    const fs::path fresh = base / "fresh" / "devhost.sock";
    ASSERT_TRUE(devhost::prepareSocketFolder(fresh, error)) << error;
    EXPECT_EQ(modeOf(fresh.parent_path()), 0700u);

    const fs::path open = base / "open";
    fs::create_directory(open);
    // Mode 0750: group members may enter, so the folder is refused and the message names the
    // required mode.
    fs::permissions(open, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
    EXPECT_FALSE(devhost::prepareSocketFolder(open / "devhost.sock", error));
    EXPECT_NE(error.find("0700"), std::string::npos) << error;

    const fs::path file = base / "file";
    // A regular file where the folder should be is refused.
    std::ofstream(file) << "x";
    EXPECT_FALSE(devhost::prepareSocketFolder(file / "devhost.sock", error));

    const fs::path link = base / "link";
    // The link points at a valid private folder, yet it is refused because it is not that folder
    // itself.
    fs::create_directory_symlink(fresh.parent_path(), link);
    EXPECT_FALSE(devhost::prepareSocketFolder(link / "devhost.sock", error)) << "a link is not the folder itself";
}

TEST(LocalSocketTest, SocketIsOwnerOnlyStaleOneReplacedLiveOneRefused)
{
    const fs::path path = TestEnvironment::makeTempDir("sock") / "private" / "devhost.sock";
    std::string error;
    ASSERT_TRUE(devhost::prepareSocketFolder(path, error)) << error;

    const int first = devhost::listenOn(path, error);
    ASSERT_GE(first, 0) << error;
    // The socket file is created readable and writable by its owner only.
    EXPECT_EQ(modeOf(path), 0600u);

    const int client = devhost::connectTo(path, error);
    EXPECT_GE(client, 0) << error;
    ::close(client);

    // The first socket still has a listener, so this listen is refused and the message says so.
    EXPECT_LT(devhost::listenOn(path, error), 0) << "a host already listens";
    EXPECT_NE(error.find("already"), std::string::npos) << error;

    ::close(first);  // the file stays behind, nobody answers
    // The file is still there but nothing listens on it, so listenOn takes it as stale and
    // replaces it.
    const int second = devhost::listenOn(path, error);
    EXPECT_GE(second, 0) << error;
    ::close(second);
}

// A client checks the socket's folder as the host does before it connects: a
// folder others may enter, a link or another user's folder is refused with the
// reason, and nothing reaches the socket in it.
TEST(LocalSocketTest, ConnectingChecksTheFolderAsTheHostDoes)
{
    enum class Folder { Private, OpenToOthers, Link, AnotherUsers };
    struct Case {
        const char* what;
        Folder folder;
        const char* refusal;  // nullptr: connected
    };
    const Case cases[] = {
        {"the user's own private folder", Folder::Private, nullptr},
        {"a folder others may enter", Folder::OpenToOthers, "can be entered by other users (it must have mode 0700)"},
        {"a link to the user's own private folder", Folder::Link, "is not a folder"},
        {"another user's folder", Folder::AnotherUsers, "belongs to another user"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Changing a folder's owner needs privileges; without them this row is reported as
        // skipped.
        if (c.folder == Folder::AnotherUsers && !testing_support::canGiveFilesAway()) {
            testing_support::SkipRow(c.what, "only root can give a folder to another user");
            continue;
        }
        const fs::path base = TestEnvironment::makeTempDir("sock");
        const fs::path real = base / "real" / "devhost.sock";
        std::string error;
        ASSERT_TRUE(devhost::prepareSocketFolder(real, error)) << error;
        const int listener = devhost::listenOn(real, error);
        ASSERT_GE(listener, 0) << error;
        fs::path socket = real;
        if (c.folder == Folder::OpenToOthers)
            fs::permissions(real.parent_path(), fs::perms::group_exec | fs::perms::others_exec, fs::perm_options::add);
        if (c.folder == Folder::Link) {
            fs::create_directory_symlink(real.parent_path(), base / "link");
            socket = base / "link" / "devhost.sock";
        }
        if (c.folder == Folder::AnotherUsers) {
            ASSERT_EQ(::chown(real.parent_path().c_str(), testing_support::otherUserId(), testing_support::otherUserId()),
                      0);
        }

        const int client = devhost::connectTo(socket, error);
        // A zero-timeout poll: the listener is readable only if a connection is queued, so a
        // refused client must leave it unreadable, showing the folder was checked before
        // connecting.
        pollfd waiting{listener, POLLIN, 0};
        const bool reached = ::poll(&waiting, 1, 0) == 1;
        if (c.refusal == nullptr) {
            EXPECT_GE(client, 0) << error;
            EXPECT_TRUE(reached);
        } else {
            EXPECT_LT(client, 0);
            // The refusal text is the folder path, a space, then the reason.
            EXPECT_EQ(error, socket.parent_path().string() + " " + c.refusal);
            EXPECT_FALSE(reached) << "the client connected before it looked at the folder";
        }
        if (client >= 0)
            ::close(client);
        ::close(listener);
    }
}

TEST(LocalSocketTest, ConnectingToNothingFails)
{
    std::string error;
    EXPECT_LT(devhost::connectTo(TestEnvironment::makeTempDir("sock") / "none.sock", error), 0);
    // A failed connect leaves a reason in `error`.
    EXPECT_FALSE(error.empty());
}
