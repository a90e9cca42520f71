#include "common/SettingsStore.h"
#include "common/WriteFailure.h"

#include "testing/FileText.h"
#include "testing/KernelProtections.h"
#include "testing/OrdinaryUser.h"
#include "testing/SkippedRow.h"
#include "testing/SocketFile.h"
#include "testing/TestEnvironment.h"
#include "testing/WholeFileWrites.h"
#include "testing/WriterLinkCases.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using r41::SettingsStore;
using testing_support::TestEnvironment;

// Each test works on its own application name in the test process's config folder.
class SettingsStoreTest : public ::testing::Test {
protected:
    std::string appName() const
    {
        return std::string("App-") + ::testing::UnitTest::GetInstance()->current_test_info()->name();
    }
    std::string fileText(const SettingsStore& store) const
    {
        std::ifstream in(store.file(), std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }

    // Runs `write` at once in `processes` child processes, each with its own
    // store of the file and its number p; a child whose writes did not all
    // succeed fails the test.
    static void WriteInProcesses(const fs::path& file, int processes,
                                 const std::function<bool(SettingsStore& store, int p)>& write)
    {
        std::vector<pid_t> children;
        for (int p = 0; p < processes; ++p) {
            const pid_t pid = ::fork();
            ASSERT_GE(pid, 0);
            if (pid == 0) {
                SettingsStore store = SettingsStore::atFile(file);
                ::_exit(write(store, p) ? 0 : 1);
            }
            children.push_back(pid);
        }
        for (pid_t pid : children) {
            int status = 0;
            ASSERT_EQ(::waitpid(pid, &status, 0), pid);
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        }
    }
};

TEST_F(SettingsStoreTest, ReadsWithADefaultAndKeepsMissingAndEmptyApart)
{
    SettingsStore store(appName());
    EXPECT_EQ(store.get("Paths", "ExportFiles", "fallback"), "fallback");
    EXPECT_EQ(store.read("Paths", "ExportFiles"), std::nullopt);

    ASSERT_TRUE(store.set("Paths", "ExportFiles", ""));
    EXPECT_EQ(store.get("Paths", "ExportFiles", "fallback"), "");
    EXPECT_EQ(store.read("Paths", "ExportFiles"), std::string());
    EXPECT_TRUE(store.contains("Paths", "ExportFiles"));

    ASSERT_TRUE(store.set("Paths", "ExportFiles", "/home/u/exports"));
    EXPECT_EQ(store.get("Paths", "ExportFiles", "fallback"), "/home/u/exports");
    EXPECT_EQ(store.get("Paths", "Other", "fallback"), "fallback");
    EXPECT_EQ(store.get("Other", "ExportFiles"), "");
}

TEST_F(SettingsStoreTest, NamesMatchIgnoringCaseAndKeepTheFirstSpelling)
{
    SettingsStore writer(appName());
    ASSERT_TRUE(writer.set("Privilege", "TestSchedule", "1"));
    ASSERT_TRUE(writer.set("PRIVILEGE", "testschedule", "0"));

    // Another program (another store object) reads it under any spelling.
    std::string upper = appName();
    for (char& c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    SettingsStore reader(upper);
    EXPECT_EQ(reader.file(), writer.file());
    EXPECT_EQ(reader.get("privilege", "TESTSCHEDULE", "x"), "0");
    EXPECT_EQ(reader.sections(), std::vector<std::string>{"Privilege"});
    EXPECT_EQ(reader.keys("privilege"), std::vector<std::string>{"TestSchedule"});
}

TEST_F(SettingsStoreTest, NamesAndValuesKeepBlanksAndSpecialCharacters)
{
    SettingsStore store(appName());
    for (int pen = 0; pen < 10; ++pen)
        ASSERT_TRUE(store.set("Pens", " " + std::to_string(pen), "pen " + std::to_string(pen)));
    ASSERT_TRUE(store.set("Pens", "0", "no blank"));
    EXPECT_EQ(store.get("Pens", " 0"), "pen 0");
    EXPECT_EQ(store.get("Pens", "0"), "no blank");
    EXPECT_EQ(store.keys("Pens").front(), " 0");
    EXPECT_EQ(store.keys("Pens").size(), 11u);

    const std::vector<std::pair<std::string, std::string>> odd = {
        {" lead", "  two leading blanks"},
        {"trail ", "trailing blanks  "},
        {"a=b", "x=y=z"},
        {"[notasection]", "[value]"},
        {";notacomment", ";value"},
        {"back\\slash", "C:\\Data\\x.plt"},
        {"lines", "one\r\ntwo\nthree"},
        {"tab\tkey", "\ttab"},
        {"latin1", "\xE9t\xE9 \xB5s"},
        {"nul", std::string("a\0b", 3)},
    };
    for (const auto& [key, value] : odd)
        ASSERT_TRUE(store.set(" Odd ]section[", key, value)) << key;
    for (const auto& [key, value] : odd)
        EXPECT_EQ(store.read(" Odd ]section[", key), value) << key;
    EXPECT_EQ(store.entries(" Odd ]section["), odd);
    EXPECT_EQ(store.sections(), (std::vector<std::string>{"Pens", " Odd ]section["}));
}

TEST_F(SettingsStoreTest, EmptyNamesAreRefused)
{
    SettingsStore store(appName());
    EXPECT_FALSE(store.set("", "key", "v"));
    EXPECT_FALSE(store.set("section", "", "v"));
    EXPECT_FALSE(store.replaceSection("section", {{"", "v"}}));
    EXPECT_FALSE(fs::exists(store.file()));
}

TEST_F(SettingsStoreTest, RemovesKeysAndSectionsAndReplacesSections)
{
    SettingsStore store(appName());
    ASSERT_TRUE(store.set("Recent", "File1", "/a.plt"));
    ASSERT_TRUE(store.set("Recent", "File2", "/b.plt"));
    ASSERT_TRUE(store.set("Window", "Left", "10"));

    EXPECT_TRUE(store.removeKey("recent", "file1"));
    EXPECT_EQ(store.keys("Recent"), std::vector<std::string>{"File2"});
    EXPECT_TRUE(store.removeKey("Recent", "File1"));  // already gone
    EXPECT_TRUE(store.removeKey("Nothing", "Here"));

    ASSERT_TRUE(store.replaceSection("RECENT", {{"File1", "/c.plt"}, {"File2", "/a.plt"}, {"File3", "/b.plt"}}));
    EXPECT_EQ(store.entries("Recent"),
              (std::vector<std::pair<std::string, std::string>>{{"File1", "/c.plt"}, {"File2", "/a.plt"}, {"File3", "/b.plt"}}));

    EXPECT_TRUE(store.removeSection("recent"));
    EXPECT_TRUE(store.keys("Recent").empty());
    EXPECT_EQ(store.get("Window", "Left"), "10");
    EXPECT_EQ(store.sections(), std::vector<std::string>{"Window"});

    ASSERT_TRUE(store.replaceSection("Window", {}));
    EXPECT_TRUE(store.sections().empty());
}

TEST_F(SettingsStoreTest, FileLivesUnderTheConfigFolderChosenByTheEnvironment)
{
    const std::string app = appName();
    EXPECT_EQ(SettingsStore(app).file().parent_path(), TestEnvironment::configHome() / "r41" / "settings");
    EXPECT_EQ(SettingsStore::fileFor("Tarnveil").filename(), "tarnveil.ini");
    EXPECT_EQ(SettingsStore::fileFor("Tarnveil 2").filename(), "tarnveil 2.ini");
    EXPECT_EQ(SettingsStore::fileFor("../x/y").filename(), "%2E.%2Fx%2Fy.ini");

    const std::string r41Home = std::getenv("R41_CONFIG_HOME");
    const std::string xdgHome = std::getenv("XDG_CONFIG_HOME");
    const std::string home = std::getenv("HOME");
    const fs::path other = TestEnvironment::makeTempDir("xdg");

    ::unsetenv("R41_CONFIG_HOME");
    ::setenv("XDG_CONFIG_HOME", other.c_str(), 1);
    EXPECT_EQ(r41::configFolder(), other / "r41");
    ::setenv("XDG_CONFIG_HOME", "", 1);
    EXPECT_EQ(r41::configFolder(), fs::path(home) / ".config" / "r41");
    ::setenv("R41_CONFIG_HOME", other.c_str(), 1);
    EXPECT_EQ(r41::configFolder(), other / "r41");

    ::setenv("R41_CONFIG_HOME", r41Home.c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", xdgHome.c_str(), 1);
    EXPECT_EQ(r41::configFolder(), fs::path(r41Home) / "r41");
}

TEST_F(SettingsStoreTest, DamagedLinesAreSkippedAndTheRestIsRead)
{
    SettingsStore store(appName());
    fs::create_directories(store.file().parent_path());
    {
        std::ofstream out(store.file(), std::ios::binary);
        out << "orphan=before any section\n"
            << "[Good]\r\n"
            << "Key1=one\r\n"
            << "no equals sign here\n"
            << "=no key\n"
            << std::string("bin\0ary=x\n", 10)
            << "bad\\qescape=x\n"
            << "Key2=two\n"
            << "[Broken\n"
            << "Lost=under a damaged header\n"
            << "[Second]\n"
            << "; a comment\n"
            << "Key3=three\n"
            << "Key3=three again\n"
            << "\xFF\xFE\x01\x02\n"
            << "[Good]\n"
            << "Key4=four\n"
            << "Tail=no newline at the end";
    }
    EXPECT_EQ(store.entries("Good"), (std::vector<std::pair<std::string, std::string>>{
                                         {"Key1", "one"}, {"Key2", "two"}, {"Key4", "four"}, {"Tail", "no newline at the end"}}));
    EXPECT_EQ(store.get("Second", "Key3"), "three again");
    EXPECT_EQ(store.read("Broken", "Lost"), std::nullopt);
    EXPECT_EQ(store.sections(), (std::vector<std::string>{"Good", "Second"}));

    // A write keeps everything that could be read.
    ASSERT_TRUE(store.set("Second", "Key5", "five"));
    EXPECT_EQ(store.get("Good", "Key1"), "one");
    EXPECT_EQ(store.get("Good", "Tail"), "no newline at the end");
    EXPECT_EQ(store.get("Second", "Key3"), "three again");
}

TEST_F(SettingsStoreTest, WritesReplaceTheFileAndLeaveNoTemporaryFiles)
{
    SettingsStore store(appName());
    ASSERT_TRUE(store.set("S", "K", "v"));
    ASSERT_TRUE(store.set("S", "K", "w"));
    for (const auto& entry : fs::directory_iterator(store.file().parent_path())) {
        const std::string name = entry.path().filename().string();
        EXPECT_EQ(name.find(".r41tmp."), std::string::npos) << name;
    }
    EXPECT_EQ(fileText(store), "[S]\nK=w\n");
}

TEST_F(SettingsStoreTest, AFileThatCannotBeWrittenReportsFailure)
{
    const fs::path blocker = TestEnvironment::makeTempDir("blocked") / "not-a-folder";
    std::ofstream(blocker) << "x";
    SettingsStore store = SettingsStore::atFile(blocker / "app.ini");
    EXPECT_FALSE(store.set("S", "K", "v"));
    EXPECT_FALSE(store.removeSection("S") && store.replaceSection("S", {{"K", "v"}}));
    EXPECT_EQ(store.get("S", "K", "default"), "default");
}

// A settings write goes through the suite's writer, by its rules: nothing
// reaches another user's pipe in a shared folder (a settings file is never
// read from a pipe, so none is written either), a read-only settings file
// stays as it is unless root writes it, a folder the user may write to but
// not list is written, no other user reads a settings file while it is
// written, and temporary names keep whole characters.
TEST_F(SettingsStoreTest, AWriteGoesOnlyWhereTheKernelWouldLetTheUserWrite)
{
    testing_support::FileWriter writer;
    writer.write = [](const fs::path& path) { return SettingsStore::atFile(path).set("S", "K", "new"); };
    writer.wrote = [](const fs::path& path) { return SettingsStore::atFile(path).get("S", "K", "") == "new"; };
    writer.writesPipes = false;
    testing_support::ExpectSharedFolderEntriesWrittenAsTheKernelDoes(writer);
    testing_support::ExpectWrittenWhereTheKernelLetsTheUserWrite(writer);
    testing_support::ExpectNoOtherUserReadsTheFileWhileItIsWritten(writer);
    testing_support::ExpectLongNamesGiveWholeCharactersInTemporaryNames(writer);
}

// The lock file beside a settings file follows the rules of the file it
// guards: a link at its name is not followed, not even the user's own (the
// store would make a file wherever the link's maker chose, or lock through
// it), and in a shared folder a lock file another user made is not used (its
// maker could hold it for ever). Such a write writes nothing and is told to
// the observer with the lock file's path and a reason that says what stood
// there. The kernel's protections are off for the rows in sticky folders: with
// them on, the kernel itself refuses what the store must refuse.
// The tests that turn the kernel's protections off run alone (testing/KernelProtections.h).
class SettingsStoreWithoutKernelProtectionsTest : public SettingsStoreTest {};

TEST_F(SettingsStoreWithoutKernelProtectionsTest, TheLockFileFollowsTheWritersRules)
{
    const uid_t me = ::geteuid();
    const uid_t other = testing_support::otherUserId(1);
    enum class Lock { Link, File };
    struct Case {
        const char* what;
        Lock lock;
        uid_t lockOwner;
        mode_t folderMode;
        uid_t folderOwner;
        bool written;
        std::string reason;   // of the refusal
    };
    const std::string planted = "Another user's file, link, pipe or device in a shared folder";
    const Case cases[] = {
        {"the user's own link at the lock's name", Lock::Link, me, 0700, me, false, std::strerror(ELOOP)},
        {"another user's link at the lock's name in a shared folder", Lock::Link, other, 01777, me, false, planted},
        {"another user's lock file in a shared folder", Lock::File, other, 01777, me, false, planted},
        {"another member's lock file in a sticky folder its group may write", Lock::File, other, 01770,
         testing_support::otherUserId(0), false, planted},
        {"the folder owner's lock file in a shared folder", Lock::File, testing_support::otherUserId(0), 01777,
         testing_support::otherUserId(0), true, ""},
        {"the user's own lock file in a shared folder", Lock::File, me, 01777, testing_support::otherUserId(0), true,
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if ((c.lockOwner != me || c.folderOwner != me) && !testing_support::canGiveFilesAway()) {
            testing_support::SkipRow(c.what, "only root can give a file to another user");
            continue;
        }
        std::optional<testing_support::KernelProtectionsOff> protections;
        if (c.folderMode & S_ISVTX) {
            protections.emplace();
            if (!protections->off()) {
                testing_support::SkipRow(c.what, protections->whyNot());
                continue;
            }
        }
        const fs::path folder = TestEnvironment::makeTempDir("locks");
        const fs::path own = TestEnvironment::makeTempDir("own");
        const fs::path lock = folder / "cfg.ini.lock";
        if (c.lock == Lock::Link) {
            fs::create_symlink(own / "chosen", lock);
        } else {
            std::ofstream(lock) << "";
            ::chmod(lock.c_str(), 0666);
        }
        ASSERT_EQ(::lchown(lock.c_str(), c.lockOwner, c.lockOwner), 0);
        ASSERT_EQ(::chown(folder.c_str(), c.folderOwner, c.folderOwner), 0);
        ASSERT_EQ(::chmod(folder.c_str(), c.folderMode), 0);
        std::vector<std::string> told;
        SettingsStore::setFailureObserver([&](const fs::path& failed, SettingsStore::Failure, int error) {
            told.push_back(failed.string() + ": " + r41::writeFailureReason(failed, error));
        });

        const bool written = SettingsStore::atFile(folder / "cfg.ini").set("S", "K", "v");
        SettingsStore::setFailureObserver(nullptr);
        EXPECT_EQ(written, c.written);
        EXPECT_EQ(fs::exists(folder / "cfg.ini"), c.written);
        EXPECT_FALSE(fs::exists(own / "chosen")) << "a file was made where the link named";
        EXPECT_EQ(told, c.written ? std::vector<std::string>{} : std::vector<std::string>{lock.string() + ": " + c.reason});
        struct stat after {};
        ASSERT_EQ(::lstat(lock.c_str(), &after), 0);
        EXPECT_EQ(after.st_uid, c.lockOwner);
        EXPECT_EQ(S_ISLNK(after.st_mode), c.lock == Lock::Link);
    }
}

// A link another user planted in a shared folder, naming a folder of the
// user's, on the way to the settings file: the store makes no folder through
// it (the settings folder is made by the writer's rules), writes nothing, and
// tells the observer that it was another user's in a shared folder. The
// kernel's protections are off, so that only the store's own rule refuses it.
TEST_F(SettingsStoreWithoutKernelProtectionsTest, NoFolderIsMadeThroughAnotherUsersLink)
{
    if (!testing_support::canGiveFilesAway())
        GTEST_SKIP() << "only root can give a link to another user";
    const testing_support::KernelProtectionsOff protections;
    if (!protections.off())
        GTEST_SKIP() << protections.whyNot();
    const fs::path shared = testing_support::sharedFolder("shared");
    const fs::path own = TestEnvironment::makeTempDir("own");
    fs::create_symlink(own, shared / "mdir");
    ASSERT_EQ(::lchown((shared / "mdir").c_str(), testing_support::otherUserId(), testing_support::otherUserId()), 0);
    const fs::path file = shared / "mdir" / "sub" / "deeper" / "c.ini";
    std::vector<std::string> told;
    SettingsStore::setFailureObserver([&](const fs::path& failed, SettingsStore::Failure, int error) {
        told.push_back(failed.string() + ": " + r41::writeFailureReason(failed, error));
    });

    const bool written = SettingsStore::atFile(file).set("S", "K", "v");
    SettingsStore::setFailureObserver(nullptr);
    EXPECT_FALSE(written);
    EXPECT_TRUE(fs::is_empty(own)) << "made in the user's folder through the link";
    EXPECT_EQ(told, std::vector<std::string>{file.string() +
                                             ": Another user's file, link, pipe or device in a shared folder"});
}

// The lock file takes a count of the lock's takings, written into it, so
// nothing at the lock's name that may lead elsewhere is used as the lock: a
// second name of another file of the user's, a pipe (read by another program
// or not), a device. The save fails at once, told for the lock file with what
// stood there, and leaves it where it is; the other file keeps every byte, a
// reader of the pipe gets nothing, and no save waits for a pipe's other end
// (one that did would be ended by the alarm). A lock file of its own is used.
TEST_F(SettingsStoreTest, NothingButALockFileOfItsOwnIsUsedAtTheLocksName)
{
    enum class Entry { LockFile, SecondName, Pipe, PipeWithReader, Device };
    struct Case {
        const char* what;
        Entry entry;
        bool written;
        int error;  // told for the lock file when not written
    };
    const Case cases[] = {
        {"a lock file of its own, left by an earlier save", Entry::LockFile, true, 0},
        {"a second name of another file of the user's (a hard link)", Entry::SecondName, false, EMLINK},
        {"a pipe no one reads", Entry::Pipe, false, EEXIST},
        {"a pipe another program reads", Entry::PipeWithReader, false, EEXIST},
        {"a device (the null device's)", Entry::Device, false, EEXIST},
    };
    const std::string otherText = "ABCDEFGH";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.entry == Entry::Device && !testing_support::canGiveFilesAway()) {
            testing_support::SkipRow(c.what, "only root can make a device");
            continue;
        }
        const fs::path folder = TestEnvironment::makeTempDir("lock-name");
        const fs::path file = folder / "cfg.ini";
        const fs::path lockFile = folder / "cfg.ini.lock";
        const fs::path other = folder / "other";
        std::ofstream(other, std::ios::binary) << otherText;
        switch (c.entry) {
        case Entry::LockFile: std::ofstream(lockFile, std::ios::binary) << std::string(8, '\0'); break;
        case Entry::SecondName: ASSERT_EQ(::link(other.c_str(), lockFile.c_str()), 0); break;
        case Entry::Pipe:
        case Entry::PipeWithReader: ASSERT_EQ(::mkfifo(lockFile.c_str(), 0600), 0); break;
        case Entry::Device: ASSERT_EQ(::mknod(lockFile.c_str(), S_IFCHR | 0600, ::makedev(1, 3)), 0); break;
        }
        const int reader =
            c.entry == Entry::PipeWithReader ? ::open(lockFile.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC) : -1;
        ASSERT_EQ(reader >= 0, c.entry == Entry::PipeWithReader);
        struct stat before {};
        ASSERT_EQ(::lstat(lockFile.c_str(), &before), 0);

        const std::string said = testing_support::inChild(
            [&] {
                std::string told;
                SettingsStore::setFailureObserver([&](const fs::path& failed, SettingsStore::Failure, int error) {
                    told = failed.string() + ": " + r41::writeFailureReason(failed, error);
                });
                const bool written = SettingsStore::atFile(file).set("S", "K", "v");
                return std::string(written ? "written" : "not written") + (told.empty() ? "" : ", told " + told);
            },
            10);
        EXPECT_EQ(said, c.written ? std::string("written")
                                  : "not written, told " + lockFile.string() + ": " + std::strerror(c.error));
        EXPECT_EQ(fs::exists(file), c.written);
        EXPECT_EQ(testing_support::ReadFile(other), otherText) << "the other file was written";
        struct stat after {};
        ASSERT_EQ(::lstat(lockFile.c_str(), &after), 0);
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(after.st_mode & S_IFMT, before.st_mode & S_IFMT);
        if (reader >= 0) {
            char got[16];
            EXPECT_LE(::read(reader, got, sizeof got), 0) << "the pipe's reader got bytes";
            ::close(reader);
        }
    }
}

// Another user's socket or pipe at the settings file's name in a shared
// folder is what the writer refuses there: the store neither reads nor writes
// it, makes no lock file beside it, and tells the observer, for a read as for
// a write, that it was another user's in a shared folder (not what a read of
// it would meet: a socket gives "No such device or address"). The pipe holds
// settings of the other user's choosing, which stay unread.
TEST_F(SettingsStoreTest, AnotherUsersSocketOrPipeInASharedFolderIsRefusedBeforeItIsRead)
{
    if (!testing_support::canGiveFilesAway())
        GTEST_SKIP() << "only root can give a socket or a pipe to another user";
    const std::string planted = "Another user's file, link, pipe or device in a shared folder";
    const std::string offered = "[S]\nK=the other user's\n";
    enum class Kind { Socket, Pipe };
    for (const Kind kind : {Kind::Socket, Kind::Pipe}) {
        SCOPED_TRACE(kind == Kind::Socket ? "a socket" : "a pipe");
        const fs::path shared = testing_support::sharedFolder("shared");
        const fs::path file = shared / "c.ini";
        int held = -1;   // the socket, or the pipe kept open with the other user's settings in it
        if (kind == Kind::Socket) {
            held = testing_support::bindSocketFile(file, true);
            ASSERT_GE(held, 0) << std::strerror(errno);
        } else {
            ASSERT_EQ(::mkfifo(file.c_str(), 0666), 0);
            held = ::open(file.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
            ASSERT_GE(held, 0);
            ASSERT_EQ(::write(held, offered.data(), offered.size()), static_cast<ssize_t>(offered.size()));
        }
        ASSERT_EQ(::lchown(file.c_str(), testing_support::otherUserId(), testing_support::otherUserId()), 0);
        std::vector<std::string> told;
        SettingsStore::setFailureObserver([&](const fs::path& failed, SettingsStore::Failure failure, int error) {
            told.push_back((failure == SettingsStore::Failure::Read ? "read " : "write ") + failed.string() + ": " +
                           r41::writeFailureReason(failed, error));
        });

        SettingsStore store = SettingsStore::atFile(file);
        const std::string value = store.get("S", "K", "default");
        const bool written = store.set("S", "K", "v");
        SettingsStore::setFailureObserver(nullptr);
        EXPECT_EQ(value, "default");
        EXPECT_FALSE(written);
        EXPECT_EQ(told, (std::vector<std::string>{"read " + file.string() + ": " + planted,
                                                  "write " + file.string() + ": " + planted}));
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(shared))
            names.push_back(entry.path().filename().string());
        EXPECT_EQ(names, std::vector<std::string>{"c.ini"}) << "made in the shared folder";
        if (kind == Kind::Pipe) {
            std::string left(offered.size() + 1, '\0');
            const ssize_t n = ::read(held, left.data(), left.size());
            EXPECT_EQ(std::string(left.data(), static_cast<std::size_t>(std::max<ssize_t>(n, 0))), offered)
                << "what the other user put in the pipe was taken";
        }
        ::close(held);
    }
}

TEST_F(SettingsStoreTest, ProcessesWritingTheSameFileLoseNoKeys)
{
    const fs::path file = SettingsStore::fileFor(appName());
    constexpr int kProcesses = 4;
    constexpr int kKeys = 40;
    WriteInProcesses(file, kProcesses, [&](SettingsStore& store, int p) {
        bool ok = true;
        for (int k = 0; k < kKeys; ++k)
            ok = store.set("Shared", "P" + std::to_string(p) + "K" + std::to_string(k), std::to_string(k)) && ok;
        return ok;
    });
    SettingsStore store = SettingsStore::atFile(file);
    EXPECT_EQ(store.keys("Shared").size(), static_cast<std::size_t>(kProcesses * kKeys));
    for (int p = 0; p < kProcesses; ++p)
        for (int k = 0; k < kKeys; ++k)
            EXPECT_EQ(store.get("Shared", "P" + std::to_string(p) + "K" + std::to_string(k)), std::to_string(k));
}

// A list kept in one section, changed by several processes at once: each change
// reads the list and writes it back under the lock, so none is lost.
TEST_F(SettingsStoreTest, ProcessesChangingOneListLoseNoEntries)
{
    const fs::path file = SettingsStore::fileFor(appName());
    constexpr int kProcesses = 4;
    constexpr int kEntries = 25;
    WriteInProcesses(file, kProcesses, [&](SettingsStore& store, int p) {
        bool ok = true;
        for (int n = 0; n < kEntries; ++n) {
            ok = store.updateSection("List", [&](SettingsStore::Entries& entries) {
                entries.insert(entries.begin(), {"P" + std::to_string(p) + "N" + std::to_string(n), "x"});
                return true;
            }) && ok;
        }
        return ok;
    });
    EXPECT_EQ(SettingsStore::atFile(file).keys("List").size(), static_cast<std::size_t>(kProcesses * kEntries));
}

TEST_F(SettingsStoreTest, AnUpdateOfASectionSeesTheStoredEntriesAndMayLeaveThemAlone)
{
    SettingsStore store(appName());
    ASSERT_TRUE(store.replaceSection("List", {{"File1", "/a"}, {"File2", "/b"}}));
    ASSERT_TRUE(store.set("Other", "Key", "kept"));
    const std::string before = fileText(store);

    SettingsStore::Entries seen;
    EXPECT_TRUE(store.updateSection("list", [&](SettingsStore::Entries& entries) {
        seen = entries;
        entries.clear();
        return false;   // no change after all
    }));
    EXPECT_EQ(seen, (SettingsStore::Entries{{"File1", "/a"}, {"File2", "/b"}}));
    EXPECT_EQ(fileText(store), before);

    EXPECT_TRUE(store.updateSection("List", [](SettingsStore::Entries& entries) {
        entries.emplace_back("File3", "/c");
        std::swap(entries.front(), entries.back());
        return true;
    }));
    EXPECT_EQ(store.entries("List"), (SettingsStore::Entries{{"File3", "/c"}, {"File2", "/b"}, {"File1", "/a"}}));
    EXPECT_FALSE(store.updateSection("List", [](SettingsStore::Entries& entries) {
        entries.emplace_back("", "no key");
        return true;
    }));
    EXPECT_FALSE(store.updateSection("", [](SettingsStore::Entries&) { return true; }));
    EXPECT_EQ(store.keys("List").size(), 3u);
    EXPECT_EQ(store.get("Other", "Key"), "kept");
}

// How many open files wait for the flock on the file `inode`, as /proc/locks
// shows waiters ("-> FLOCK ... MAJOR:MINOR:INODE ...").
int WaitersForTheLock(ino_t inode)
{
    std::ifstream locks("/proc/locks");
    const std::string node = ":" + std::to_string(inode) + " ";
    int waiters = 0;
    for (std::string line; std::getline(locks, line);)
        if (line.find("-> FLOCK") != std::string::npos && line.find(node) != std::string::npos)
            ++waiters;
    return waiters;
}

bool AnotherWaitsForTheLock(ino_t inode) { return WaitersForTheLock(inode) > 0; }

// Waits (at most a minute) until `count` open files wait for the flock on the
// lock file `lockFile`.
bool WaitersComeForTheLock(const fs::path& lockFile, int count)
{
    struct stat file {};
    if (::stat(lockFile.c_str(), &file) != 0)
        return false;
    const auto giveUpAt = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (WaitersForTheLock(file.st_ino) < count) {
        if (std::chrono::steady_clock::now() >= giveUpAt)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Holds a lock file's lock from a child process acting as `user`: opened
// read-only when `readOnly` (as a user who may only read it), else made where
// missing, readable and writable by its group. It holds the lock until
// release(), writing a new count of takings into the lock file every second
// meanwhile when `CountingEverySecond` (as a program would that passes the
// lock on every second), or only until another open file waits for it, and a
// moment more, when `AMoment`.
class LockHolder {
public:
    struct User {
        uid_t id;
        std::vector<gid_t> groups;
    };
    enum class Holding { UntilLetGo, CountingEverySecond, AMoment };
    LockHolder(const fs::path& lockFile, const User& user, bool readOnly, Holding holding)
    {
        int held[2];
        int release[2];
        if (::pipe(held) != 0 || ::pipe(release) != 0)
            return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(held[0]);
            ::close(release[1]);
            if (::geteuid() == 0 && !testing_support::actAs(user.id, user.groups))
                ::_exit(2);
            const int fd = readOnly ? ::open(lockFile.c_str(), O_RDONLY | O_CLOEXEC)
                                    : ::open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0660);
            struct stat file {};
            if (fd < 0 || ::flock(fd, LOCK_EX) != 0 || ::fstat(fd, &file) != 0)
                ::_exit(3);
            if (!readOnly)
                ::fchmod(fd, 0660);
            if (::write(held[1], "h", 1) != 1)
                ::_exit(4);
            if (holding == Holding::AMoment) {
                const auto giveUpAt = std::chrono::steady_clock::now() + std::chrono::seconds(60);
                while (!AnotherWaitsForTheLock(file.st_ino) && std::chrono::steady_clock::now() < giveUpAt)
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                const bool seen = AnotherWaitsForTheLock(file.st_ino);
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
                ::_exit(seen ? 0 : 5);
            }
            const auto letGoAt = std::chrono::steady_clock::now() + std::chrono::seconds(60);
            for (struct pollfd until {release[0], POLLIN, 0};
                 ::poll(&until, 1, holding == Holding::CountingEverySecond ? 1000 : 60000) == 0 &&
                 std::chrono::steady_clock::now() < letGoAt;) {
                if (holding == Holding::CountingEverySecond && !countTaking(fd))
                    ::_exit(6);
            }
            ::_exit(0);
        }
        ::close(held[1]);
        ::close(release[0]);
        release_ = release[1];
        char byte = 0;
        held_ = pid_ > 0 && ::read(held[0], &byte, 1) == 1;
        ::close(held[0]);
    }
    ~LockHolder() { release(); }
    LockHolder(const LockHolder&) = delete;
    LockHolder& operator=(const LockHolder&) = delete;

    bool held() const { return held_; }
    // Lets go of the lock; true when the holder ended as it should (one that
    // held it a moment saw another wait for it).
    bool release()
    {
        if (release_ >= 0)
            ::close(release_);
        release_ = -1;
        int status = -1;
        if (pid_ > 0)
            ::waitpid(pid_, &status, 0);
        pid_ = -1;
        return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }

private:
    // Writes the next count of takings into the lock file, as a writer that
    // takes the lock does.
    static bool countTaking(int fd)
    {
        std::uint64_t takings = 0;
        static_cast<void>(::pread(fd, &takings, sizeof takings, 0));
        ++takings;
        return ::pwrite(fd, &takings, sizeof takings, 0) == sizeof takings;
    }

    pid_t pid_ = -1;
    int release_ = -1;
    bool held_ = false;
};

// A lock another program holds is waited for, but not without end, as whoever
// may open the lock file may hold it: a member of the team whose folder holds
// the settings, or any user who may read the user's own lock file. A save
// whose lock stays held past the longest wait fails then, told for the
// settings file as one in use by another program (EWOULDBLOCK), and writes
// nothing; the next save, once the lock is free, goes through. A holder that
// writes a new count of takings every second, as if the lock changed hands,
// keeps the save waiting no longer than the longest wait in all. A lock held a
// moment is waited for.
TEST_F(SettingsStoreTest, ASaveWaitsForALockHeldElsewhereOnlyABoundedTime)
{
    if (!testing_support::canGiveFilesAway())
        GTEST_SKIP() << "only root can act as other users";
    const LockHolder::User teamMember{testing_support::otherUserId(1), {testing_support::teamGroupId()}};
    const LockHolder::User ordinary{testing_support::ordinaryUserId(), {testing_support::teamGroupId()}};
    enum class Folder { Team, Own };
    using Holding = LockHolder::Holding;
    struct Case {
        const char* what;
        Folder folder;
        const LockHolder::User* holder;
        bool readOnly;    // the holder opens the user's lock file, mode 0644, to read
        Holding holding;  // a moment: the holder lets go once the save waits for it, else only after it
    };
    const Case cases[] = {
        {"another member's lock file in the team's folder, held by that member", Folder::Team, &teamMember, false,
         Holding::UntilLetGo},
        {"the user's own lock file, readable by others, held by another user", Folder::Own, &teamMember, true,
         Holding::UntilLetGo},
        {"another member holding the lock in the team's folder, writing a new count every second", Folder::Team,
         &teamMember, false, Holding::CountingEverySecond},
        {"the user's own program holding the lock a moment", Folder::Own, &ordinary, false, Holding::AMoment},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path folder = testing_support::ordinaryUserFolder("locked");
        if (c.folder == Folder::Team) {
            ASSERT_EQ(::chown(folder.c_str(), 0, testing_support::teamGroupId()), 0);
            ASSERT_EQ(::chmod(folder.c_str(), 02775), 0);
        }
        const fs::path file = folder / "cfg.ini";
        const fs::path lockFile = folder / "cfg.ini.lock";
        if (c.readOnly) {
            std::ofstream(lockFile) << "";
            ASSERT_EQ(::chown(lockFile.c_str(), testing_support::ordinaryUserId(), testing_support::ordinaryGroupId()),
                      0);
            ASSERT_EQ(::chmod(lockFile.c_str(), 0644), 0);
        }
        const auto save = [&](const std::string& value) {
            return testing_support::asOrdinaryUser([&] {
                std::string told;
                SettingsStore::setFailureObserver([&](const fs::path& failed, SettingsStore::Failure, int error) {
                    told = failed.string() + ": " + std::strerror(error);
                });
                const auto start = std::chrono::steady_clock::now();
                const bool written = SettingsStore::atFile(file).set("S", "K", value);
                const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
                    std::chrono::steady_clock::now() - start);
                return std::string(written ? "written" : "not written") + " after " + std::to_string(took.count()) +
                       " ms|" + told;
            });
        };
        const auto outcome = [](const std::string& said) { return said.substr(0, said.find(" after ")); };
        const auto waited = [](const std::string& said) {
            const std::size_t at = said.find(" after ");
            return at == std::string::npos ? -1 : std::atol(said.c_str() + at + 7);
        };
        const auto told = [](const std::string& said) { return said.substr(said.find('|') + 1); };

        LockHolder holder(lockFile, *c.holder, c.readOnly, c.holding);
        ASSERT_TRUE(holder.held());
        const std::string first = save("first");
        const auto inMs = [](std::chrono::seconds wait) {
            return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(wait).count());
        };
        const long oneHolding = inMs(SettingsStore::kLongestLockWait);
        // A holder that counts takings looks like a lock that changes hands,
        // which is waited for further: up to the longest wait in all.
        const long longest = inMs(c.holding == Holding::CountingEverySecond ? SettingsStore::kLongestLockWaitInAll
                                                                            : SettingsStore::kLongestLockWait);
        if (c.holding == Holding::AMoment) {
            EXPECT_EQ(outcome(first), "written") << first;
            EXPECT_EQ(told(first), "");
            EXPECT_TRUE(holder.release()) << "the save did not wait for the lock";
        } else {
            EXPECT_EQ(outcome(first), "not written") << first;
            EXPECT_EQ(told(first), file.string() + ": " + std::strerror(EWOULDBLOCK));
            EXPECT_GE(waited(first), oneHolding) << first;
            EXPECT_FALSE(fs::exists(file));
        }
        EXPECT_LT(waited(first), longest + 2000) << "the save waited past the longest wait: " << first;

        if (c.holding != Holding::AMoment) {
            EXPECT_TRUE(holder.release()) << "the holder did not hold the lock as told";
        }
        const std::string next = save("next");
        EXPECT_EQ(outcome(next), "written") << next;
        EXPECT_EQ(SettingsStore::atFile(file).get("S", "K"), "next");
    }
}

// Another program of the user's that takes the settings file's lock step by
// step: told to, it takes the lock as a change of the file does, reads the file
// under it and holds the lock until let go, changing nothing, so that each
// holding lasts as long as the test holds it and no write's time on a busy disk
// is added to it.
class TurnTaker {
public:
    explicit TurnTaker(const fs::path& file)
    {
        int told[2];
        int said[2];
        if (::pipe(told) != 0 || ::pipe(said) != 0)
            return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(told[1]);
            ::close(said[0]);
            SettingsStore store = SettingsStore::atFile(file);
            for (char step = 0; ::read(told[0], &step, 1) == 1 && step == 't';) {
                const bool held = store.updateSection("Turns", [&](SettingsStore::Entries&) {
                    char letGo = 0;
                    if (::write(said[1], "h", 1) != 1 || ::read(told[0], &letGo, 1) != 1)
                        ::_exit(2);
                    return false;
                });
                if (::write(said[1], held ? "d" : "f", 1) != 1)
                    ::_exit(3);
            }
            ::_exit(0);
        }
        ::close(told[0]);
        ::close(said[1]);
        told_ = told[1];
        said_ = said[0];
    }
    ~TurnTaker()
    {
        ::close(told_);
        ::close(said_);
        if (pid_ > 0)
            ::waitpid(pid_, nullptr, 0);
    }
    TurnTaker(const TurnTaker&) = delete;
    TurnTaker& operator=(const TurnTaker&) = delete;

    // Tells it to take the lock; it waits for it while another holds it.
    void take() { tell('t'); }
    bool holds() { return heard() == 'h'; }
    // Lets go of the lock; true once it has.
    bool letGo()
    {
        tell('r');
        return heard() == 'd';
    }

private:
    void tell(char step) { static_cast<void>(::write(told_, &step, 1)); }
    char heard()
    {
        struct pollfd ready {said_, POLLIN, 0};
        char step = 0;
        if (::poll(&ready, 1, 60000) != 1 || ::read(said_, &step, 1) != 1)
            return 0;
        return step;
    }

    pid_t pid_ = -1;
    int told_ = -1;
    int said_ = -1;
};

// A save made by a process of its own, which the test can stop and let go on.
class SaveInAProcess {
public:
    SaveInAProcess(const fs::path& file, const std::string& value)
    {
        int result[2];
        if (::pipe(result) != 0)
            return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(result[0]);
            const bool written = SettingsStore::atFile(file).set("S", "K", value);
            ::_exit(::write(result[1], written ? "w" : "n", 1) == 1 ? 0 : 1);
        }
        ::close(result[1]);
        result_ = result[0];
    }
    ~SaveInAProcess()
    {
        if (pid_ > 0) {
            ::kill(pid_, SIGCONT);
            ::waitpid(pid_, nullptr, 0);
        }
        ::close(result_);
    }
    SaveInAProcess(const SaveInAProcess&) = delete;
    SaveInAProcess& operator=(const SaveInAProcess&) = delete;

    // Stops it; true once it is stopped. A stop signal only asks: a save
    // woken by it in its wait for the lock may still take the lock freed
    // meanwhile and hold it while stopped, so the lock is not let go until the
    // save is out of its wait. A save that ended instead is reaped here, and
    // its process id is never signalled again.
    bool stop()
    {
        int status = 0;
        if (pid_ <= 0 || ::kill(pid_, SIGSTOP) != 0 || ::waitpid(pid_, &status, WUNTRACED) != pid_)
            return false;
        if (WIFSTOPPED(status))
            return true;
        pid_ = -1;
        return false;
    }
    void goOn()
    {
        if (pid_ > 0)
            ::kill(pid_, SIGCONT);
    }
    bool ended() const
    {
        struct pollfd ready {result_, POLLIN, 0};
        return ::poll(&ready, 1, 0) == 1;
    }
    // Whether it wrote, once it has ended (a minute at most).
    bool written() const
    {
        struct pollfd ready {result_, POLLIN, 0};
        char outcome = 0;
        return ::poll(&ready, 1, 60000) == 1 && ::read(result_, &outcome, 1) == 1 && outcome == 'w';
    }

private:
    pid_t pid_ = -1;
    int result_ = -1;
};

// The longest wait is for one holding of the lock: while the lock passes from
// program to program, however long that takes in all, a save waits on and
// then goes through. The save is stopped while the lock changes hands, so
// that the lock goes to the next program each time, as it may on a busy
// machine; each holding lasts half the longest wait, three of them one and a
// half times it.
TEST_F(SettingsStoreTest, ASaveWaitsWhileOtherProgramsTakeTurnsWithTheLock)
{
    const fs::path file = SettingsStore::fileFor(appName());
    const fs::path lockFile = file.string() + ".lock";
    fs::remove(file);
    ASSERT_TRUE(SettingsStore::atFile(file).set("S", "K", "before"));
    const auto turn = std::chrono::duration_cast<std::chrono::milliseconds>(SettingsStore::kLongestLockWait) / 2;
    TurnTaker first(file);
    TurnTaker second(file);
    first.take();
    ASSERT_TRUE(first.holds());
    SaveInAProcess save(file, "after");
    ASSERT_TRUE(WaitersComeForTheLock(lockFile, 1));
    second.take();
    ASSERT_TRUE(WaitersComeForTheLock(lockFile, 2));

    std::this_thread::sleep_for(turn);
    ASSERT_TRUE(save.stop()) << "the save ended while the lock changed hands";
    ASSERT_TRUE(first.letGo());
    ASSERT_TRUE(second.holds());
    first.take();
    save.goOn();
    ASSERT_TRUE(WaitersComeForTheLock(lockFile, 2));

    std::this_thread::sleep_for(turn);
    ASSERT_TRUE(save.stop()) << "the save ended while the lock changed hands";
    ASSERT_TRUE(second.letGo());
    ASSERT_TRUE(first.holds());
    save.goOn();

    // Past one holding's limit since the save began, and well short of the
    // limit in all, which the turns must not reach however slowly they go.
    std::this_thread::sleep_for(turn / 2);
    EXPECT_FALSE(save.ended()) << "the save gave up while the lock changed hands";
    ASSERT_TRUE(first.letGo());
    EXPECT_TRUE(save.written());
    EXPECT_EQ(SettingsStore::atFile(file).get("S", "K"), "after");
}

TEST_F(SettingsStoreTest, ThreadsWritingAndReadingTheSameFileLoseNoKeys)
{
    const fs::path file = SettingsStore::fileFor(appName());
    constexpr int kThreads = 4;
    constexpr int kKeys = 25;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&file, t] {
            SettingsStore store = SettingsStore::atFile(file);
            for (int k = 0; k < kKeys; ++k) {
                store.set("Shared", "T" + std::to_string(t) + "K" + std::to_string(k), "v");
                store.keys("Shared");  // readers meanwhile always see a whole file
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(SettingsStore::atFile(file).keys("Shared").size(), static_cast<std::size_t>(kThreads * kKeys));
}

}  // namespace

namespace {

// Values stored together take one write; a change that leaves the file saying
// what it says takes none.
TEST_F(SettingsStoreTest, ValuesStoredTogetherTakeOneWriteAndUnchangedValuesNone)
{
    SettingsStore store(appName());
    ASSERT_TRUE(store.set("Recent", "File1", "/a.gzd"));
    const SettingsStore::Values values = {
        {"Device", "iNumPoints", "100"},  {"Device", "bfRepeat", "False"}, {"Window", "Left", "10"},
        {"Device", "iNumPoints", "200"},  // a later value of the same key wins
        {"device", "BFREPEAT", "False"},  // names match ignoring case
    };
    struct Case {
        const char* what;
        std::function<bool()> write;
        int writes;
    };
    const Case cases[] = {
        {"several values", [&] { return store.setAll(values); }, 1},
        {"the same values again", [&] { return store.setAll(values); }, 0},
        {"a value it already holds", [&] { return store.set("DEVICE", "bfrepeat", "False"); }, 0},
        {"an empty section", [&] { return store.replaceSection("Empty", {}); }, 0},
        {"a section as it is", [&] { return store.replaceSection("Recent", {{"File1", "/a.gzd"}}); }, 0},
        {"a key it does not hold", [&] { return store.removeKey("Device", "Missing"); }, 0},
        {"one value changed among several", [&] { return store.setAll({{"Device", "bfRepeat", "True"}, {"Window", "Left", "10"}}); }, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testing_support::WholeFileWrites writes;
        EXPECT_TRUE(c.write());
        EXPECT_EQ(writes.made(), c.writes);
    }
    EXPECT_EQ(store.entries("Device"), (SettingsStore::Entries{{"iNumPoints", "200"}, {"bfRepeat", "True"}}));
    EXPECT_EQ(store.get("Window", "Left"), "10");
    EXPECT_EQ(store.sections(), (std::vector<std::string>{"Recent", "Device", "Window"}));

    // A value with an empty name stores none of the others.
    const std::string before = fileText(store);
    EXPECT_FALSE(store.setAll({{"Device", "iNumPoints", "300"}, {"Device", "", "x"}}));
    EXPECT_FALSE(store.setAll({{"", "Key", "x"}}));
    EXPECT_EQ(fileText(store), before);
}

// A settings file the user may not read (here one of root's, mode 0600, as a
// program run by root once may leave it) is not an empty one: no write of the
// user's replaces it, each says so to the caller and to the observer, and the
// readers go on with their defaults.
TEST_F(SettingsStoreTest, AFileThatCannotBeReadIsNeverWrittenOver)
{
    const fs::path folder = testing_support::ordinaryUserFolder("unreadable");
    const fs::path file = folder / "tarnveil.ini";
    const std::string text = "[Paths]\nPlotFiles=/home/u/plots\n\n[QuickOpen]\nFile1=/home/u/a.gzd\n";
    std::ofstream(file, std::ios::binary) << text;
    ::chmod(file.c_str(), testing_support::canGiveFilesAway() ? 0600 : 0);
    struct stat before {};
    ASSERT_EQ(::stat(file.c_str(), &before), 0);

    struct Operation {
        const char* what;
        std::function<bool(SettingsStore&)> run;
    };
    const Operation operations[] = {
        {"set", [](SettingsStore& s) { return s.set("Paths", "ExportFiles", "/home/u/export"); }},
        {"setAll", [](SettingsStore& s) { return s.setAll({{"Device", "iNumPoints", "100"}}); }},
        {"replaceSection", [](SettingsStore& s) { return s.replaceSection("QuickOpen", {{"File1", "/b.gzd"}}); }},
        {"updateSection", [](SettingsStore& s) {
             return s.updateSection("QuickOpen", [](SettingsStore::Entries& e) {
                 e.clear();
                 return true;
             });
         }},
        {"removeKey", [](SettingsStore& s) { return s.removeKey("Paths", "PlotFiles"); }},
        {"removeSection", [](SettingsStore& s) { return s.removeSection("Paths"); }},
        {"get", [](SettingsStore& s) { return s.get("Paths", "PlotFiles", "default") == "default"; }},
        {"sections", [](SettingsStore& s) { return s.sections().empty(); }},
    };
    const std::string seen = testing_support::asOrdinaryUser([&] {
        std::string out;
        std::vector<std::string> told;
        SettingsStore::setFailureObserver([&](const fs::path& failed, SettingsStore::Failure failure, int) {
            told.push_back((failure == SettingsStore::Failure::Read ? "read " : "write ") + failed.string());
        });
        SettingsStore store = SettingsStore::atFile(file);
        for (const Operation& o : operations) {
            told.clear();
            out += std::string(o.what) + (o.run(store) ? " true" : " false");
            for (const std::string& t : told)
                out += ", told " + t;
            out += "\n";
        }
        return out;
    });
    const std::string told = ", told read " + file.string() + "\n";
    EXPECT_EQ(seen, "set false" + told + "setAll false" + told + "replaceSection false" + told +
                        "updateSection false" + told + "removeKey false" + told + "removeSection false" + told +
                        "get true" + told + "sections true" + told);

    ::chmod(file.c_str(), 0600);
    EXPECT_EQ(testing_support::ReadFile(file), text);
    struct stat after {};
    ASSERT_EQ(::stat(file.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino) << "the file was replaced";
    EXPECT_EQ(after.st_uid, before.st_uid);

    // A file that is not there yet is an empty one, and is written.
    const std::string missing = testing_support::asOrdinaryUser([&] {
        SettingsStore store = SettingsStore::atFile(folder / "new.ini");
        return store.set("Paths", "PlotFiles", "/p") && store.get("Paths", "PlotFiles") == "/p" ? "written" : "not written";
    });
    EXPECT_EQ(missing, "written");
}

// Something other than a regular file in the settings file's place is a file
// that cannot be read: the readers take their defaults, no write replaces it,
// each is told as a failed read, and nothing waits (a pipe without a writer)
// or reads for ever (a device). Each case runs in a child that an alarm ends
// after ten seconds.
TEST_F(SettingsStoreTest, WhatIsNotARegularFileIsNotRead)
{
    struct Case {
        const char* what;
        std::function<void(const fs::path&)> make;
        std::function<bool(const fs::path&)> kept;
    };
    const Case cases[] = {
        {"a named pipe", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0666), 0); },
         [](const fs::path& p) { return fs::is_fifo(p); }},
        {"a socket",
         [](const fs::path& p) {
             const int fd = testing_support::bindSocketFile(p);
             ASSERT_GE(fd, 0) << std::strerror(errno);
             ::close(fd);
         },
         [](const fs::path& p) { return fs::is_socket(p); }},
        {"a link to a device that gives bytes for ever", [](const fs::path& p) { fs::create_symlink("/dev/zero", p); },
         [](const fs::path& p) { return fs::is_symlink(p) && fs::is_character_file(p); }},
        {"a folder", [](const fs::path& p) { fs::create_directory(p); },
         [](const fs::path& p) { return fs::is_directory(p); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path file = testing_support::ordinaryUserFolder("special") / "tarnveil.ini";
        c.make(file);
        ::chmod(file.c_str(), 0777);
        const std::string seen = testing_support::asOrdinaryUser([&] {
            ::alarm(10);
            int told = 0;
            SettingsStore::setFailureObserver([&](const fs::path& failed, SettingsStore::Failure failure, int) {
                told += failed == file && failure == SettingsStore::Failure::Read ? 1 : 100;
            });
            SettingsStore store = SettingsStore::atFile(file);
            const std::string value = store.get("Paths", "PlotFiles", "default");
            const bool written = store.set("Paths", "PlotFiles", "/p");
            return value + (written ? ", written" : ", not written") + ", told " + std::to_string(told);
        });
        EXPECT_EQ(seen, "default, not written, told 2");
        EXPECT_TRUE(c.kept(file));
    }
}

}  // namespace
