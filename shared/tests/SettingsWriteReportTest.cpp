// Settings that cannot be written are said once in a run, with the file's
// path, on the user-interface thread whichever thread wrote.
#include "SettingsWriteReport.h"

#include "common/SettingsStore.h"
#include "testing/FullDisk.h"
#include "testing/TestEnvironment.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThread>

#include <thread>
#include <vector>

namespace {

struct Shown {
    QString text, title;
    QThread* thread;
};

TEST(SettingsWriteReport, AFailedWriteIsSaidOnceInARunOnTheUserInterfaceThread)
{
    std::vector<Shown> shown;
    // Install is called twice to stand for two runs, so it is kept as a lambda. Each report
    // records its text, its title and the thread it arrived on.
    const auto install = [&] {
        SettingsWriteReport::Install([&](const QString& strText, const QString& strTitle) {
            shown.push_back({strText, strTitle, QThread::currentThread()});
        });
    };
    install();
    const std::filesystem::path file = testing_support::TestEnvironment::makeTempDir("report") / "app.ini";
    const QString path = QString::fromStdString(file.string());
    r41::SettingsStore store = r41::SettingsStore::atFile(file);
    testing_support::FullDisk full;

    // The failing write runs on a worker while FullDisk lives, so set returns false, and the
    // report must wait for the event loop instead of being shown there.
    std::thread writer([&] { EXPECT_FALSE(store.set("S", "K", "from a worker")); });
    writer.join();
    EXPECT_TRUE(shown.empty()) << "never on the writer's thread";
    QCoreApplication::processEvents();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].text, SettingsWriteReport::MessageText(path));
    EXPECT_TRUE(shown[0].text.contains(path));
    EXPECT_EQ(shown[0].title, "Settings not saved");
    EXPECT_EQ(shown[0].thread, QCoreApplication::instance()->thread());

    // Later failures in the same run, through set or replaceSection, must add nothing to shown.
    EXPECT_FALSE(store.set("S", "K", "again"));
    EXPECT_FALSE(store.replaceSection("List", {{"File1", "/a.gzd"}}));
    QCoreApplication::processEvents();
    EXPECT_EQ(shown.size(), 1u) << "once in a run";

    install();   // the next run of a program
    EXPECT_FALSE(store.set("S", "K", "next run"));
    // This write is on the user-interface thread itself, so after a fresh Install it is said
    // without processEvents.
    EXPECT_EQ(shown.size(), 2u) << "on the user-interface thread at once";
    // Clears the observer so that no later test calls a lambda holding a reference to this test's
    // gone vector.
    r41::SettingsStore::setWriteFailureObserver(nullptr);
}

}  // namespace
