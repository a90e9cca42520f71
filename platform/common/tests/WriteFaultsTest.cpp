// Whole-file writes and settings writes under the faults a user meets: a full
// disk, a writer killed half-way, and leftovers of writers killed earlier.
#include "common/FileReplace.h"
#include "common/SettingsStore.h"
#include "testing/FileText.h"
#include "testing/FullDisk.h"
#include "testing/KilledWrite.h"
#include "testing/TestEnvironment.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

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

class WriteFaults : public ::testing::Test {
protected:
    void Prepare(const WriterCase& c)
    {
        folder = testing_support::TestEnvironment::makeTempDir("faults");
        file = folder / "file";
        if (c.before)
            std::ofstream(file, std::ios::binary) << *c.before;
    }

    fs::path folder, file;
};

TEST_F(WriteFaults, AKillMidWriteLeavesNothingBehindAndTheOldFileWhole)
{
    constexpr off_t kLimit = 16 * 1024;
    const std::string text(64 * 1024, 'x');
    for (const WriterCase& c : kWriters) {
        SCOPED_TRACE(c.what);
        Prepare(c);
        const testing_support::KilledWrite killed = testing_support::killMidWrite(folder, kLimit, [&] {
            c.write(file, text);
        });
        ASSERT_TRUE(killed.stoppedAtLimit);
        EXPECT_TRUE(killed.killed);
        EXPECT_EQ(killed.openFileBytes, static_cast<std::uintmax_t>(kLimit)) << "killed while the file was half written: "
                                                                            << killed.openFile;
        if (testing_support::takesUnnamedFiles(folder)) {
            EXPECT_EQ(Names(folder), c.namesAfter);
        }
        if (c.before) {
            EXPECT_EQ(ReadFile(file), *c.before);
        }

        // The dead writer holds nothing: the next write goes through, and
        // nothing but the file is left in any case.
        EXPECT_TRUE(c.write(file, "after"));
        std::set<std::string> namesAfterWrite = c.namesAfter;
        namesAfterWrite.insert("file");
        EXPECT_EQ(Names(folder), namesAfterWrite);
    }
}

TEST_F(WriteFaults, AFullDiskFailsTheWriteAndLeavesNothingBehindAndTheOldFileWhole)
{
    for (const WriterCase& c : kWriters) {
        SCOPED_TRACE(c.what);
        Prepare(c);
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
    }
}

// The observer hears of a settings write that failed, with the file, once the
// lock is released (another program can write meanwhile); a refused name is
// the caller's mistake, not a failed write.
TEST_F(WriteFaults, AFailedSettingsWriteIsToldToTheObserverWithTheLockReleased)
{
    Prepare(kWriters[2]);
    std::vector<fs::path> told;
    bool lockFree = false;
    r41::SettingsStore::setWriteFailureObserver([&](const fs::path& failed) {
        told.push_back(failed);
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
    r41::SettingsStore::setWriteFailureObserver(nullptr);
    EXPECT_EQ(told, (std::vector<fs::path>{file, file}));
    EXPECT_TRUE(lockFree);
    EXPECT_EQ(ReadFile(file), kOldSettings);
}

// Named temporary files that writers killed earlier left behind go with the
// next write of the same file; one that a live writer holds stays, and so do
// names that only look alike.
TEST_F(WriteFaults, LeftoversOfEarlierWritersGoWithTheNextWrite)
{
    Prepare(kWriters[1]);
    const fs::path stale = folder / "file.tmp.4242.1";
    const fs::path inUse = folder / "file.tmp.4243.7";
    std::ofstream(stale) << "half writ";
    std::ofstream(inUse) << "being written";
    for (const char* name : {"file.tmp.backup", "file.tmp.1", "other.tmp.4242.1"})
        std::ofstream(folder / name) << "not a leftover of this file";
    const int writer = ::open(inUse.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(writer, 0);
    ASSERT_EQ(::flock(writer, LOCK_EX), 0);

    EXPECT_TRUE(WriteFile(file, "new"));
    EXPECT_EQ(Names(folder),
              (std::set<std::string>{"file", "file.tmp.4243.7", "file.tmp.backup", "file.tmp.1", "other.tmp.4242.1"}));
    ::close(writer);
    EXPECT_TRUE(WriteFile(file, "newer"));
    EXPECT_FALSE(fs::exists(inUse));
    EXPECT_EQ(ReadFile(file), "newer");
}

}  // namespace
