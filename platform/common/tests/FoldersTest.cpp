// Folders made for the programs' files (common/Folders.h): as mkdir -p makes
// them, along the writer's walk, never through a link another user planted in
// a shared folder.
#include "common/Folders.h"
#include "common/WriteFailure.h"

#include "testing/KernelProtections.h"
#include "testing/OrdinaryUser.h"
#include "testing/SkippedRow.h"
#include "testing/TestEnvironment.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using testing_support::TestEnvironment;

const std::string kPlanted = "Another user's file, link, pipe or device in a shared folder";

// Each row makes `path` in a fresh folder `place`, as the ordinary user, with
// umask 022. `own` is a folder of the user's that a link may name. `result`
// is "made" or the reason the failure gives (common/WriteFailure.h);
// `folder`, relative to `place` or to `own` ("own/..."), is a folder there
// afterwards, when made; nothing is ever made in `own` but what a row
// names there.
// Its rows turn the kernel's protections off: it runs alone (testing/KernelProtections.h).
TEST(FoldersWithoutKernelProtectionsTest, MadeAsMkdirMakesThemButNeverThroughAnotherUsersLink)
{
    struct Case {
        const char* what;
        bool needsRoot;
        std::function<void(const fs::path& place, const fs::path& own)> prepare;
        const char* path;
        std::string result;
        const char* folder;   // a folder there afterwards, or nullptr
    };
    const uid_t me = testing_support::ordinaryUserId();
    const uid_t other = testing_support::otherUserId(1);
    const uid_t folderOwner = testing_support::otherUserId(0);
    const auto link = [](const fs::path& target, const fs::path& at, uid_t owner) {
        fs::create_symlink(target, at);
        ASSERT_EQ(::lchown(at.c_str(), owner, owner), 0);
    };
    const auto shared = [](const fs::path& place, uid_t owner) {
        ASSERT_EQ(::chown(place.c_str(), owner, owner), 0);
        ASSERT_EQ(::chmod(place.c_str(), 01777), 0);
    };
    const Case cases[] = {
        {"missing folders on the way", false, [](const fs::path&, const fs::path&) {}, "a/b/c", "made", "a/b/c"},
        {"folders already there", false,
         [&](const fs::path& place, const fs::path&) {
             for (const fs::path& folder : {place / "a", place / "a/b"}) {
                 ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
                 ASSERT_EQ(::chown(folder.c_str(), me, testing_support::ordinaryGroupId()), 0);
             }
         },
         "a/b", "made", "a/b"},
        {"a file on the way", false, [](const fs::path& place, const fs::path&) { std::ofstream(place / "f") << "x"; },
         "f/sub", std::strerror(ENOTDIR), nullptr},
        {"a folder the user may not write to", false,
         [](const fs::path& place, const fs::path&) { ::chmod(place.c_str(), 0555); }, "a/b", std::strerror(EACCES),
         nullptr},
        {"the user's own link to a folder, on the way", false,
         [&](const fs::path& place, const fs::path& own) { link(own, place / "l", me); },
         "l/sub/deeper", "made", "own/sub/deeper"},
        {"the user's own link to a folder not made yet, at the end", false,
         [&](const fs::path& place, const fs::path& own) { link(own / "later", place / "l", me); },
         "l", "made", "own/later"},
        {"another user's link in a shared folder, on the way", true,
         [&](const fs::path& place, const fs::path& own) {
             link(own, place / "mdir", other);
             shared(place, 0);
         },
         "mdir/sub/deeper", kPlanted, nullptr},
        {"another user's link to a folder not made yet in a shared folder, at the end", true,
         [&](const fs::path& place, const fs::path& own) {
             link(own / "later", place / "mdir", other);
             shared(place, 0);
         },
         "mdir", kPlanted, nullptr},
        {"another user's link reached through the user's own link", true,
         [&](const fs::path& place, const fs::path& own) {
             fs::create_directory(place / "team");
             link(own, place / "team" / "mdir", other);
             shared(place / "team", 0);
             link(place / "team" / "mdir", place / "mine", me);
         },
         "mine/sub", kPlanted, nullptr},
        {"the folder owner's link in a shared folder", true,
         [&](const fs::path& place, const fs::path& own) {
             link(own, place / "mdir", folderOwner);
             shared(place, folderOwner);
         },
         "mdir/sub", "made", "own/sub"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.needsRoot && !testing_support::canGiveFilesAway()) {
            testing_support::SkipRow(c.what, "only root can give a link to another user");
            continue;
        }
        // Without the kernel's protections, only the walk's own rule keeps a
        // planted link from being followed.
        std::optional<testing_support::KernelProtectionsOff> protections;
        if (c.needsRoot) {
            protections.emplace();
            if (!protections->off()) {
                testing_support::SkipRow(c.what, protections->whyNot());
                continue;
            }
        }
        const fs::path place = testing_support::ordinaryUserFolder("place");
        const fs::path own = testing_support::ordinaryUserFolder("own");
        c.prepare(place, own);
        const fs::path path = place / c.path;
        const std::string result = testing_support::asOrdinaryUser([&] {
            ::umask(022);
            return r41::makeFolders(path) ? std::string("made") : r41::writeFailureReason(path, errno);
        });
        EXPECT_EQ(result, c.result);
        if (c.folder) {
            const std::string folder = c.folder;
            const fs::path made = folder.starts_with("own/") ? own / folder.substr(4) : place / folder;
            struct stat info {};
            const bool there = ::stat(made.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
            EXPECT_TRUE(there) << made;
            if (there) {
                EXPECT_EQ(info.st_uid, me);
                EXPECT_EQ(info.st_mode & 07777, 0755u) << "mode 0777 less the umask";
            }
        }
        if (!c.folder || !std::string(c.folder).starts_with("own/")) {
            EXPECT_TRUE(fs::is_empty(own)) << "made in the user's own folder";
        }
        ::chmod(place.c_str(), 0755);
    }
}

// Programs that make the same folders at once (two windows saving to a new
// folder) each find the folder another made meanwhile and go on through it.
// Each round starts the programs together on fresh folders, so that some
// round meets the moment between one program's look and its mkdir.
TEST(Folders, ProgramsMakingTheSameFoldersAtOnceAllFindThem)
{
    constexpr int kRounds = 25;
    constexpr int kPrograms = 4;
    const fs::path race = TestEnvironment::makeTempDir("race");
    for (int round = 0; round < kRounds; ++round) {
        const fs::path path = race / std::to_string(round) / "a" / "b" / "c";
        int start[2];
        ASSERT_EQ(::pipe(start), 0);
        std::vector<pid_t> programs;
        for (int p = 0; p < kPrograms; ++p) {
            const pid_t pid = ::fork();
            ASSERT_GE(pid, 0);
            if (pid == 0) {
                ::close(start[1]);
                char go;
                const bool started = ::read(start[0], &go, 1) == 0;   // all go when the pipe closes
                ::_exit(started && r41::makeFolders(path) ? 0 : 1);
            }
            programs.push_back(pid);
        }
        ::close(start[0]);
        ::close(start[1]);
        int failed = 0;
        for (const pid_t pid : programs) {
            int status = 0;
            ASSERT_EQ(::waitpid(pid, &status, 0), pid);
            failed += WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 0 : 1;
        }
        EXPECT_EQ(failed, 0) << "round " << round;
        EXPECT_TRUE(fs::is_directory(path));
    }
}

}  // namespace
