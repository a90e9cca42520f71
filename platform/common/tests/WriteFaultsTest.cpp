// Whole-file writes and settings writes under the faults a user meets: a full
// disk, a writer killed half-way, and leftovers of writers killed earlier; each
// on both ways of making the temporary file, without a name and named (the way
// of file systems that cannot make files without a name).
#include "common/FileReplace.h"
#include "common/SettingsStore.h"
#include "testing/FileText.h"
#include "testing/FullDisk.h"
#include "testing/KilledWrite.h"
#include "testing/NamedTemporaryFiles.h"
#include "testing/OrdinaryUser.h"
#include "testing/SkippedRow.h"
#include "testing/TestEnvironment.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

using testing_support::ReadFile;

std::set<std::string> Names(const fs::path& folder)
{
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

std::set<std::string> With(std::set<std::string> names, const std::set<std::string>& more)
{
    names.insert(more.begin(), more.end());
    return names;
}

// Puts a file's (or link's) times two minutes back.
void MakeOld(const fs::path& path)
{
    const timespec past{std::time(nullptr) - 120, 0};
    const timespec times[2] = {past, past};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

const std::string kOldSettings = "[S]\nK=old\n";

bool WriteFile(const fs::path& file, const std::string& text) { return r41::replaceFileContent(file, text); }

bool WriteSetting(const fs::path& file, const std::string& text)
{
    return r41::SettingsStore::atFile(file).set("S", "K", text);
}

// One writer of each kind: the file it writes, what the file held before
// (nothing when nullopt) and the names the folder holds afterwards.
struct WriterCase {
    const char* what;
    std::function<bool(const fs::path&, const std::string&)> write;
    std::optional<std::string> before;
    std::set<std::string> namesAfter;
};

const WriterCase kWriters[] = {
    {"a new file", WriteFile, std::nullopt, {}},
    {"an existing file", WriteFile, std::string("the earlier text"), {"file"}},
    {"a settings file", WriteSetting, kOldSettings, {"file", "file.lock"}},
};

// The two ways of making the temporary file.
struct Way {
    const char* what;
    bool named;
};

const Way kWays[] = {{"temporary files without a name", false}, {"named temporary files", true}};

class WriteFaults : public ::testing::Test {
protected:
    void Prepare(const WriterCase& c)
    {
        folder = testing_support::TestEnvironment::makeTempDir("faults");
        file = folder / "file";
        if (c.before)
            std::ofstream(file, std::ios::binary) << *c.before;
    }

    // Runs `test` for each writer on each way; the way without names only where
    // the file system has it.
    void OnEachWay(const std::function<void(const Way&, const WriterCase&)>& test)
    {
        for (const Way& way : kWays) {
            SCOPED_TRACE(way.what);
            if (!way.named && !testing_support::takesUnnamedFiles(testing_support::TestEnvironment::root())) {
                testing_support::SkipRow(way.what, "the file system cannot make them");
                continue;
            }
            std::optional<testing_support::NamedTemporaryFiles> named;
            if (way.named)
                named.emplace();
            for (const WriterCase& c : kWriters) {
                SCOPED_TRACE(c.what);
                Prepare(c);
                test(way, c);
            }
        }
    }

    fs::path folder, file;
};

// A writer killed half-way leaves the old file whole. A named temporary file
// it leaves stays until it is a minute old, since until then it may be one
// another writer has only just made; the next write after that removes it.
TEST_F(WriteFaults, AKillMidWriteLeavesTheOldFileWholeAndNoLeftoverForLong)
{
    constexpr off_t kLimit = 16 * 1024;
    const std::string text(64 * 1024, 'x');
    OnEachWay([&](const Way& way, const WriterCase& c) {
        const testing_support::KilledWrite killed = testing_support::killMidWrite(folder, kLimit, [&] {
            c.write(file, text);
        });
        ASSERT_TRUE(killed.stoppedAtLimit);
        EXPECT_TRUE(killed.killed);
        EXPECT_EQ(killed.openFileBytes, static_cast<std::uintmax_t>(kLimit)) << "killed while the file was half written: "
                                                                            << killed.openFile;
        const std::set<std::string> leftover =
            way.named ? std::set<std::string>{fs::path(killed.openFile).filename().string()} : std::set<std::string>{};
        if (way.named) {
            EXPECT_EQ(fs::path(killed.openFile).parent_path(), fs::canonical(folder));
            EXPECT_EQ(fs::path(killed.openFile).filename().string().rfind(".file.r41tmp.", 0), 0u) << killed.openFile;
        }
        EXPECT_EQ(Names(folder), With(c.namesAfter, leftover));
        if (c.before) {
            EXPECT_EQ(ReadFile(file), *c.before);
        }

        // The dead writer holds nothing: the next write goes through.
        EXPECT_TRUE(c.write(file, "after"));
        EXPECT_NE(ReadFile(file).find("after"), std::string::npos);
        EXPECT_EQ(Names(folder), With(c.namesAfter, With({"file"}, leftover)));
        if (way.named) {
            MakeOld(folder / *leftover.begin());
            EXPECT_TRUE(c.write(file, "later"));
            EXPECT_EQ(Names(folder), With(c.namesAfter, {"file"}));
        }
    });
}

TEST_F(WriteFaults, AFullDiskFailsTheWriteAndLeavesNothingBehindAndTheOldFileWhole)
{
    OnEachWay([&](const Way&, const WriterCase& c) {
        {
            testing_support::FullDisk full;
            EXPECT_FALSE(c.write(file, "new text"));
            EXPECT_FALSE(c.write(file, ""));
        }
        EXPECT_EQ(Names(folder), c.namesAfter);
        if (c.before) {
            EXPECT_EQ(ReadFile(file), *c.before);
        }
        EXPECT_TRUE(c.write(file, "room again"));
    });
}

// The observer hears of a settings write that failed, with the file, once the
// lock is released (another program can write meanwhile); a refused name is
// the caller's mistake, not a failed write.
TEST_F(WriteFaults, AFailedSettingsWriteIsToldToTheObserverWithTheLockReleased)
{
    Prepare(kWriters[2]);
    std::vector<fs::path> told;
    std::vector<r41::SettingsStore::Failure> failures;
    bool lockFree = false;
    r41::SettingsStore::setFailureObserver([&](const fs::path& failed, r41::SettingsStore::Failure failure, int) {
        told.push_back(failed);
        failures.push_back(failure);
        const int lock = ::open((failed.string() + ".lock").c_str(), O_RDWR | O_CLOEXEC);
        lockFree = lock >= 0 && ::flock(lock, LOCK_EX | LOCK_NB) == 0;
        if (lock >= 0)
            ::close(lock);
    });
    r41::SettingsStore store = r41::SettingsStore::atFile(file);
    {
        testing_support::FullDisk full;
        EXPECT_FALSE(store.set("S", "K", "new"));
        EXPECT_FALSE(store.replaceSection("List", {{"File1", "/a.gzd"}}));
        EXPECT_FALSE(store.set("S", "", "refused"));
    }
    r41::SettingsStore::setFailureObserver(nullptr);
    EXPECT_EQ(told, (std::vector<fs::path>{file, file}));
    EXPECT_EQ(failures, (std::vector<r41::SettingsStore::Failure>{r41::SettingsStore::Failure::Write,
                                                                  r41::SettingsStore::Failure::Write}));
    EXPECT_TRUE(lockFree);
    EXPECT_EQ(ReadFile(file), kOldSettings);
}

// A process may have the id of a writer that died long ago (ids are reused,
// above all in containers). Files that such a writer may have left, named
// `<name>.tmp.<this process's id>.<n>`, old and unlocked, never fail a write.
TEST_F(WriteFaults, FilesNamedAfterThisProcessNeverFailAWrite)
{
    OnEachWay([&](const Way&, const WriterCase& c) {
        for (int n = 1; n <= 1000; ++n) {
            const fs::path leftover = folder / ("file.tmp." + std::to_string(::getpid()) + "." + std::to_string(n));
            std::ofstream(leftover) << "half writ";
            MakeOld(leftover);
        }
        EXPECT_TRUE(c.write(file, "after"));
        EXPECT_NE(ReadFile(file).find("after"), std::string::npos);
    });
}

// A second write of the target while the first is under way, with the first
// one's temporary file made to look old: it takes that file for a dead
// writer's unless the first writer holds its lock. Locks of flock() belong to
// an open file, so two opens in one process meet as two processes would.
namespace second_write {

fs::path target;
bool running = false;
bool written = false;

void WhileTheFirstIsUnderWay(int fd)
{
    if (running)
        return;
    running = true;
    const timespec past{std::time(nullptr) - 120, 0};
    const timespec times[2] = {past, past};
    ::futimens(fd, times);
    written = r41::replaceFileContent(target, "second");
    running = false;
}

}  // namespace second_write

TEST_F(WriteFaults, ALiveWritersTemporaryFileIsNeverTakenForALeftover)
{
    const testing_support::NamedTemporaryFiles named;
    Prepare(kWriters[1]);
    second_write::target = file;
    r41::setTemporaryFileSeam(&second_write::WhileTheFirstIsUnderWay);
    const bool written = r41::replaceFileContent(file, "first");
    const int error = errno;
    r41::setTemporaryFileSeam(nullptr);
    EXPECT_TRUE(second_write::written);
    EXPECT_TRUE(written) << std::strerror(error);
    EXPECT_EQ(ReadFile(file), "first");
    EXPECT_EQ(Names(folder), std::set<std::string>{"file"});
}

// Files beside a target that look like temporary files of its writes, and
// whether the next write of the target, by an ordinary user, removes them.
struct Leftover {
    const char* name;
    const char* what;
    bool old = true;
    bool mine = true;            // the writing user's, else another user's
    mode_t mode = 0600;
    bool lockedByAWriter = false;
    bool link = false;
    bool removed = false;
};

const Leftover kLeftovers[] = {
    {".file.r41tmp.0f1e2d3c4b5a6978", "a dead writer's", true, true, 0600, false, false, true},
    {".file.r41tmp.1f1e2d3c4b5a6978", "a dead writer's of a file only its owner may write", true, true, 0200, false, false,
     true},
    {".file.r41tmp.2f1e2d3c4b5a6978", "a dead writer's of a read-only file", true, true, 0400, false, false, true},
    {".file.r41tmp.3f1e2d3c4b5a6978", "just made, its writer about to lock it", false},
    {".file.r41tmp.4f1e2d3c4b5a6978", "a live writer's", true, true, 0600, true},
    {".file.r41tmp.5f1e2d3c4b5a6978", "another user's, readable by all", true, false, 0644},
    {".file.r41tmp.6f1e2d3c4b5a6978", "a link", true, true, 0600, false, true},
    {"file.tmp.4242.1", "the user's own, named as temporary files once were"},
    {"file.r41tmp.7f1e2d3c4b5a6978", "a name that only looks alike: not hidden"},
    {".file.r41tmp.backup", "a name that only looks alike: no random part"},
    {".file.r41tmp.8f1e2d3c4b5a69780", "a name that only looks alike: a digit more"},
    {".other.r41tmp.9f1e2d3c4b5a6978", "another file's"},
};

TEST_F(WriteFaults, AWriteRemovesOnlyWhatItsOwnDeadWritersLeft)
{
    for (const Way& way : kWays) {
        SCOPED_TRACE(way.what);
        std::optional<testing_support::NamedTemporaryFiles> named;
        if (way.named)
            named.emplace();
        folder = testing_support::ordinaryUserFolder("leftovers");
        file = folder / "file";
        const fs::path linked = testing_support::TestEnvironment::makeTempDir("linked") / "kept";
        std::ofstream(linked) << "named by a link";
        int writerLock = -1;
        std::set<std::string> expected = {"file"};
        for (const Leftover& l : kLeftovers) {
            if (!l.mine && !testing_support::canGiveFilesAway()) {
                testing_support::SkipRow(l.what, "only root can give a file to another user");
                continue;
            }
            const fs::path path = folder / l.name;
            if (l.link) {
                fs::create_symlink(linked, path);
            } else {
                std::ofstream(path) << "half writ";
                ::chmod(path.c_str(), l.mode);
            }
            ::lchown(path.c_str(), l.mine ? testing_support::ordinaryUserId() : testing_support::otherUserId(),
                     testing_support::ordinaryGroupId());
            if (l.old)
                MakeOld(path);
            if (l.lockedByAWriter) {
                writerLock = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
                ASSERT_EQ(::flock(writerLock, LOCK_EX), 0);
            }
            if (!l.removed)
                expected.insert(l.name);
        }
        const auto write = [&] {
            return testing_support::asOrdinaryUser([&] { return WriteFile(file, "new") ? "written" : "not written"; });
        };
        EXPECT_EQ(write(), "written");
        EXPECT_EQ(Names(folder), expected);
        EXPECT_EQ(ReadFile(linked), "named by a link");

        // Once its writer has gone, the live writer's goes too.
        ::close(writerLock);
        EXPECT_EQ(write(), "written");
        expected.erase(".file.r41tmp.4f1e2d3c4b5a6978");
        EXPECT_EQ(Names(folder), expected);
    }
}

}  // namespace
