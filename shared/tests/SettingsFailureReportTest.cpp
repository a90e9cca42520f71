// Settings files that cannot be read or written are said once in a run for
// each, with the file's path, by the program's event loop on the user-interface
// thread whichever thread failed; never inside the read or write itself. With
// no event loop to say it (the loop has ended, no application at shut-down) the
// message goes to standard error.
#include "SettingsFailureReport.h"

#include "common/SettingsStore.h"
#include "testing/FileText.h"
#include "testing/FullDisk.h"
#include "testing/TestEnvironment.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Failure = r41::SettingsStore::Failure;

struct Shown {
    QString text, title;
    QThread* thread;
};

// What the process writes to standard error while it lives.
class StandardError {
public:
    StandardError()
    {
        std::fflush(stderr);
        file_ = testing_support::TestEnvironment::makeTempDir("stderr") / "stderr.txt";
        saved_ = ::dup(2);
        const int fd = ::open(file_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        ::dup2(fd, 2);
        ::close(fd);
    }
    ~StandardError() { restore(); }
    std::string text()
    {
        restore();
        return testing_support::ReadFile(file_);
    }

private:
    void restore()
    {
        if (saved_ < 0)
            return;
        std::fflush(stderr);
        ::dup2(saved_, 2);
        ::close(saved_);
        saved_ = -1;
    }
    fs::path file_;
    int saved_ = -1;
};

class SettingsFailureReportTest : public ::testing::Test {
protected:
    void SetUp() override { application = std::make_unique<QCoreApplication>(argc, argv); }
    void TearDown() override
    {
        r41::SettingsStore::setFailureObserver(nullptr);
        application.reset();
    }

    void Install()
    {
        SettingsFailureReport::Install([this](const QString& strText, const QString& strTitle) {
            shown.push_back({strText, strTitle, QThread::currentThread()});
        });
    }

    // A store whose file cannot be written (a full disk meets every write
    // while `full` lives), and one whose file cannot be read: a folder stands
    // where the file should be.
    fs::path folder = testing_support::TestEnvironment::makeTempDir("report");
    r41::SettingsStore writable = r41::SettingsStore::atFile(folder / "app.ini");
    r41::SettingsStore unreadable = r41::SettingsStore::atFile(folder / "taken.ini");
    QString Path(const r41::SettingsStore& store) const { return QString::fromStdString(store.file().string()); }

    int argc = 1;
    char name[5] = "test";
    char* argv[2] = {name, nullptr};
    std::unique_ptr<QCoreApplication> application;
    std::vector<Shown> shown;
};

TEST_F(SettingsFailureReportTest, EachFailureIsSaidOnceInARunByTheEventLoop)
{
    fs::create_directory(unreadable.file());
    Install();
    {
        testing_support::FullDisk full;
        EXPECT_FALSE(writable.set("S", "K", "on the user-interface thread"));
        EXPECT_TRUE(shown.empty()) << "never inside the write";
        std::thread writer([&] { EXPECT_FALSE(writable.set("S", "K", "from a worker")); });
        writer.join();
        QCoreApplication::processEvents();
        ASSERT_EQ(shown.size(), 1u) << "once in a run";
        EXPECT_EQ(shown[0].title, "Settings not saved");
        EXPECT_EQ(shown[0].text, SettingsFailureReport::MessageText(Failure::Write, Path(writable), ENOSPC));
        EXPECT_EQ(shown[0].text, "The settings could not be saved to " + Path(writable) + ".\nNo space left on device");
        EXPECT_EQ(shown[0].thread, application->thread());
    }

    // A file that cannot be read: its reader takes the default, a write writes
    // nothing; both are the same failure, said once.
    EXPECT_EQ(unreadable.get("S", "K", "default"), "default");
    EXPECT_FALSE(unreadable.set("S", "K", "v"));
    EXPECT_EQ(shown.size(), 1u) << "never inside the read";
    QCoreApplication::processEvents();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[1].title, "Settings not read");
    EXPECT_EQ(shown[1].text, SettingsFailureReport::MessageText(Failure::Read, Path(unreadable)));
    EXPECT_TRUE(shown[1].text.contains(Path(unreadable)));
    EXPECT_TRUE(fs::is_directory(unreadable.file()));

    Install();   // the next run of a program
    EXPECT_EQ(unreadable.get("S", "K", "default"), "default");
    QCoreApplication::processEvents();
    EXPECT_EQ(shown.size(), 3u);
}

// At shut-down there is no event loop to show a box, and possibly no
// application to show it with: the message goes to standard error, and no
// window is made.
TEST_F(SettingsFailureReportTest, AtShutDownTheMessageGoesToStandardError)
{
    // On one line, the reason after the message.
    const QString write = SettingsFailureReport::MessageText(Failure::Write, Path(writable), ENOSPC).replace('\n', ' ');
    testing_support::FullDisk full;
    struct Case {
        const char* what;
        std::function<void()> fail;
    };
    const Case cases[] = {
        {"told as the event loop ends",
         [&] {
             QTimer::singleShot(0, [&] {
                 writable.set("S", "K", "v");
                 QCoreApplication::exit(0);
             });
             QCoreApplication::exec();
         }},
        {"after the event loop has ended",
         [&] {
             QTimer::singleShot(0, [] { QCoreApplication::exit(0); });
             QCoreApplication::exec();
             writable.set("S", "K", "v");
         }},
        {"with no application",
         [&] {
             application.reset();
             writable.set("S", "K", "v");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (!application)
            application = std::make_unique<QCoreApplication>(argc, argv);
        Install();
        StandardError standardError;
        c.fail();
        if (application)
            QCoreApplication::processEvents();
        EXPECT_TRUE(shown.empty());
        const std::string said = standardError.text();
        EXPECT_NE(said.find(("Settings not saved: " + write).toStdString()), std::string::npos) << said;
        EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
    }
}

}  // namespace
