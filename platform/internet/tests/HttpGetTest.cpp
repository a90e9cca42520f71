// Transfers against a web server on 127.0.0.1 that the test starts.
#include "internet/HttpGet.h"
#include "internet/testing/LoopbackServer.h"

#include "testing/FileText.h"
#include "testing/OrdinaryUser.h"
#include "testing/TestEnvironment.h"
#include "testing/WriterLinkCases.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTimer>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using internet::Failure;
using internet::HttpGet;
using internet::Limits;
using internet::testing::LoopbackServer;
using internet::testing::Route;

QByteArray Pattern(int size)
{
    QByteArray bytes(size, '\0');
    for (int i = 0; i < size; ++i)
        bytes[i] = static_cast<char>('a' + i % 23);
    return bytes;
}

class HttpGetTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(server.listening());
        folder = QString::fromStdString(testing_support::TestEnvironment::makeTempDir("http").string());
        target = folder + "/Upgrade.rfw";
    }

    static bool WriteTo(const QString& path, const QByteArray& bytes)
    {
        QFile file(path);
        return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
    }
    std::string TargetText() const { return testing_support::ReadFile(target.toStdString()); }
    QStringList FolderEntries() const { return QDir(folder).entryList(QDir::Files | QDir::Hidden); }

    // A download of "data" through this transfer, as the writer's tables
    // (testing/WriterLinkCases.h) run it.
    testing_support::FileWriter DownloadWriter()
    {
        server.setBody("/good", "data");
        testing_support::FileWriter writer;
        writer.write = [this](const std::filesystem::path& path) {
            return http.download(server.url("/good"), QString::fromStdString(path.string()), Limits{}).ok();
        };
        writer.wrote = [](const std::filesystem::path& path) { return testing_support::ReadFile(path) == "data"; };
        return writer;
    }

    LoopbackServer server;
    HttpGet http{QStringLiteral("Tarnveil test")};
    QString folder;
    QString target;
};

// Each answer of the server, downloaded over an earlier file: only a whole
// body with status 200 and the announced length replaces it.
TEST_F(HttpGetTest, ADownloadCountsOnlyWithStatus200AndTheAnnouncedLength)
{
    const QByteArray good = Pattern(5000);
    Route notFound;
    notFound.status = 404;
    notFound.body = "no such file";
    Route shortBody;
    shortBody.body = Pattern(1000);
    shortBody.deliver = 900;
    Route noLength;
    noLength.body = good;
    noLength.announced = Route::kNoLength;
    Route tooLarge;
    tooLarge.body = Pattern(300);
    Route moved;
    moved.status = 302;
    moved.location = server.address("/good").toLatin1();
    Route loop;
    loop.status = 302;
    loop.location = server.address("/loop").toLatin1();
    Route silent;
    silent.silent = true;
    server.setBody("/good", good);
    server.setRoute("/missing", notFound);
    server.setRoute("/short", shortBody);
    server.setRoute("/nolength", noLength);
    server.setRoute("/large", tooLarge);
    server.setRoute("/moved", moved);
    server.setRoute("/loop", loop);
    server.setRoute("/silent", silent);

    const struct {
        const char* path;
        Failure failure;
        int status;
        qint64 maxBytes;
    } cases[] = {
        {"/good", Failure::None, 200, 1 << 20},         {"/missing", Failure::Status, 404, 1 << 20},
        {"/short", Failure::Incomplete, 200, 1 << 20},   {"/nolength", Failure::NoLength, 200, 1 << 20},
        {"/large", Failure::TooLarge, 200, 200},         {"/moved", Failure::None, 200, 1 << 20},
        {"/loop", Failure::Status, 302, 1 << 20},         {"/silent", Failure::TimedOut, 0, 1 << 20},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        ASSERT_TRUE(WriteTo(target, "earlier"));
        Limits limits;
        limits.maxBytes = c.maxBytes;
        // Only the silent server is waited out; a busy machine may take longer than
        // that to answer the others.
        limits.idleTimeout = c.failure == Failure::TimedOut ? std::chrono::milliseconds(300) : std::chrono::seconds(20);
        const internet::Result result = http.download(server.url(c.path), target, limits);
        EXPECT_EQ(result.failure, c.failure) << result.reason.toStdString();
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(TargetText(), c.failure == Failure::None ? good.toStdString() : "earlier");
        EXPECT_EQ(FolderEntries(), QStringList{"Upgrade.rfw"}) << "no temporary file is left";
        EXPECT_EQ(result.ok(), result.reason.isEmpty());
        EXPECT_FALSE(http.busy());
    }
    ASSERT_FALSE(server.requests().empty());
    EXPECT_EQ(server.requests().front().headers.at("user-agent"), "Tarnveil test");
}

// A page read takes a body without a length up to the limit.
TEST_F(HttpGetTest, APageWithoutALengthIsReadUpToTheLimit)
{
    Route page;
    page.body = "<a href=\"TKV1R2B3.exe\">";
    page.announced = Route::kNoLength;
    Route huge = page;
    huge.body = Pattern(5000);
    server.setRoute("/page", page);
    server.setRoute("/huge", huge);
    Limits limits;
    limits.lengthRequired = false;
    limits.maxBytes = 1000;

    QByteArray body;
    internet::Result result = http.fetch(server.url("/page"), body, limits);
    EXPECT_TRUE(result.ok()) << result.reason.toStdString();
    EXPECT_EQ(body, page.body);
    EXPECT_EQ(result.announced, -1);

    result = http.fetch(server.url("/huge"), body, limits);
    EXPECT_EQ(result.failure, Failure::TooLarge);
    EXPECT_TRUE(body.isEmpty());
}

// Stop from inside the transfer (as a Stop button does while the events
// run): the transfer ends at once and the earlier file stays.
TEST_F(HttpGetTest, StopEndsASlowDownloadAndKeepsTheEarlierFile)
{
    Route slow;
    slow.body = Pattern(100000);
    slow.pieceBytes = 100;
    slow.pieceIntervalMs = 10;
    server.setRoute("/slow", slow);
    ASSERT_TRUE(WriteTo(target, "earlier"));
    qint64 seen = 0;
    http.Progress = [&](qint64 received, qint64 announced) {
        EXPECT_EQ(announced, 100000);
        seen = received;
        if (received >= 300) {
            http.stop();
            EXPECT_FALSE(http.busy());
            EXPECT_EQ(FolderEntries(), QStringList{"Upgrade.rfw"}) << "the temporary file is gone when stop returns";
        }
    };
    const internet::Result result = http.download(server.url("/slow"), target, Limits{});
    EXPECT_EQ(result.failure, Failure::Stopped);
    EXPECT_GE(seen, 300);
    EXPECT_LT(seen, 100000);
    EXPECT_EQ(TargetText(), "earlier");
    EXPECT_EQ(FolderEntries(), QStringList{"Upgrade.rfw"});
}

// The application told to quit while the server is in the middle of the
// body, as a program's Quit does while a transfer runs inside one of its
// event handlers: when the server has sent the first bytes, or when they have
// arrived. The transfer ends as stopped, nothing of the body is kept, and the
// HttpGet is free for the next transfer and can be destroyed.
TEST_F(HttpGetTest, AQuitOfTheApplicationStopsTheTransfer)
{
    Route held;
    held.body = Pattern(100000);
    held.holdAfter = 3;
    server.setRoute("/held", held);
    server.setBody("/good", "data");
    const struct {
        const char* what;
        bool download;
        const char* earlier;  // the target before, nullptr: none
        bool onceArrived;     // the quit when the first bytes have arrived, else when the server sent them
        void (*quit)();
    } cases[] = {
        {"a fetch, quit as the server sends", false, nullptr, false, [] { QCoreApplication::quit(); }},
        {"a fetch, quit with bytes arrived", false, nullptr, true, [] { QCoreApplication::quit(); }},
        {"a download, exit as the server sends", true, nullptr, false, [] { QCoreApplication::exit(0); }},
        {"a download over an earlier file, quit with bytes arrived", true, "earlier", true,
         [] { QCoreApplication::quit(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QFile::remove(target);
        if (c.earlier) {
            ASSERT_TRUE(WriteTo(target, c.earlier));
        }
        auto quitting = std::make_unique<HttpGet>(QStringLiteral("Tarnveil test"));
        bool quitAsked = false;
        const auto quit = [&] {
            if (!quitAsked) {
                quitAsked = true;
                c.quit();
            }
        };
        server.BodyStarted = [&](const QString& path) {
            if (path == "/held" && !c.onceArrived)
                quit();
        };
        quitting->Progress = [&](qint64, qint64) {
            if (c.onceArrived)
                quit();
        };
        QByteArray fetched = "earlier";
        internet::Result result;
        QTimer::singleShot(0, [&] {
            result = c.download ? quitting->download(server.url("/held"), target, Limits{})
                                : quitting->fetch(server.url("/held"), fetched, Limits{});
            if (!quitAsked)
                QCoreApplication::exit(1);  // the body never started: the loop ends all the same
        });
        EXPECT_EQ(QCoreApplication::exec(), 0);
        ASSERT_TRUE(quitAsked);

        EXPECT_EQ(result.failure, Failure::Stopped) << result.reason.toStdString();
        EXPECT_EQ(result.reason, "The transfer was stopped.");
        if (c.onceArrived) {
            EXPECT_GT(result.received, 0);
        }
        EXPECT_FALSE(quitting->busy());
        if (c.download) {
            EXPECT_EQ(FolderEntries(), c.earlier ? QStringList{"Upgrade.rfw"} : QStringList{});
            if (c.earlier) {
                EXPECT_EQ(TargetText(), c.earlier);
            }
        } else {
            EXPECT_TRUE(fetched.isEmpty()) << fetched.size() << " bytes kept";
        }
        QByteArray next;
        EXPECT_TRUE(quitting->fetch(server.url("/good"), next, Limits{}).ok()) << "the next transfer runs";
        EXPECT_EQ(next, "data");
        quitting.reset();
    }
    server.BodyStarted = nullptr;
}

// A program that ends while a download is under way, as the programs do when
// a script's Quit comes during Web Update: its HttpGet lives as long as the
// process (a form's member), so it goes after the application object, and
// Qt's HTTP thread is held past the quit, so it could take nothing of the stop
// before the application went (tests/QuitDuringATransfer.cpp). The program
// ends cleanly, with nothing of the transfer left unfreed: LeakSanitizer,
// where the build has it, says so at its end.
TEST(QuitDuringATransfer, AProgramThatEndsDuringATransferFreesWhatTheTransferMade)
{
    // Started with fork and exec: ThreadSanitizer does not follow the clone
    // that QProcess starts a program with.
    const std::filesystem::path folder = testing_support::TestEnvironment::makeTempDir("quitting");
    const std::string said = (folder / "said").string();
    const std::string errors = (folder / "errors").string();
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        const int out = ::open(said.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int err = ::open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (out < 0 || err < 0 || ::dup2(out, 1) < 0 || ::dup2(err, 2) < 0)
            ::_exit(126);
        ::execl(R41_QUIT_DURING_A_TRANSFER_PROGRAM, R41_QUIT_DURING_A_TRANSFER_PROGRAM, nullptr);
        ::_exit(127);
    }
    int status = 0;
    const auto giveUpAt = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    pid_t ended = 0;
    while ((ended = ::waitpid(pid, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < giveUpAt)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (ended == 0) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
    }
    ASSERT_EQ(ended, pid) << "the program did not end";
    const std::string errorText = testing_support::ReadFile(errors);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status << "\n" << errorText;
    EXPECT_EQ(testing_support::ReadFile(said), "The transfer was stopped.\n");
    EXPECT_EQ(errorText.find("LeakSanitizer"), std::string::npos) << errorText;
}

// Addresses that are not web addresses and targets that cannot be written
// fail before anything is asked of a server.
TEST_F(HttpGetTest, OnlyWebAddressesAndWritableTargets)
{
    QByteArray body;
    for (const char* address : {"file:///etc/passwd", "ftp://127.0.0.1/x", "", "http://"}) {
        EXPECT_EQ(http.fetch(QUrl(address), body, Limits{}).failure, Failure::BadAddress) << address;
    }
    server.setBody("/good", "data");
    EXPECT_EQ(http.download(server.url("/good"), folder + "/no-such-folder/file", Limits{}).failure, Failure::File);
    EXPECT_TRUE(server.requests().empty());
}

// A download replaces its target through the suite's writer: links on the way
// and at the end are followed by its rules.
TEST_F(HttpGetTest, ADownloadFollowsLinksByTheWritersRules)
{
    testing_support::ExpectLinksFollowedAndKept(DownloadWriter());
    testing_support::ExpectSharedFolderLinksFollowedAsTheKernelDoes(DownloadWriter());
}

// A download goes only where the kernel would let the user write: not into
// another user's pipe in a shared folder, nor over a file the user may not
// write; into a folder the user may write to but not list. No other user
// reads it while it is written, and its temporary names keep whole
// characters.
TEST_F(HttpGetTest, ADownloadIsWrittenOnlyWhereTheKernelWouldWriteIt)
{
    testing_support::ExpectSharedFolderEntriesWrittenAsTheKernelDoes(DownloadWriter());
    testing_support::ExpectWrittenWhereTheKernelLetsTheUserWrite(DownloadWriter());
    testing_support::ExpectNoOtherUserReadsTheFileWhileItIsWritten(DownloadWriter());
    testing_support::ExpectLongNamesGiveWholeCharactersInTemporaryNames(DownloadWriter());
}

// A target that cannot be written fails before anything is asked of the
// server, with a reason that names the file and says why: another user's
// pipe in a shared folder is told apart from a file the user may not write.
TEST_F(HttpGetTest, ATargetThatCannotBeWrittenSaysWhy)
{
    server.setBody("/good", "data");
    struct Case {
        const char* what;
        std::filesystem::path target;
        std::string reason;
    };
    std::vector<Case> cases = {
        {"a missing folder", folder.toStdString() + "/no-such-folder/Upgrade.rfw",
         "Upgrade.rfw cannot be written: No such file or directory"},
    };
    if (testing_support::canGiveFilesAway()) {
        cases.push_back({"another user's pipe in a shared folder",
                         testing_support::plantPipe(testing_support::sharedFolder("shared"), "Upgrade.rfw"),
                         "Upgrade.rfw cannot be written: Another user's file, link, pipe or device in a shared folder"});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const internet::Result result = http.download(server.url("/good"), QString::fromStdString(c.target.string()), Limits{});
        EXPECT_EQ(result.failure, Failure::File);
        EXPECT_EQ(result.reason.toStdString(), c.reason);
    }
    EXPECT_TRUE(server.requests().empty());
}

}  // namespace
