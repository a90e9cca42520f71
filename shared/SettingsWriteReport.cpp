/*
 * Reports the first failed settings write after each Install through the caller's box. A failure
 * on another thread is posted to the application's thread; on that thread, or with no application,
 * it is shown at once.
 */
#include "SettingsWriteReport.h"

#include "common/SettingsStore.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

#include <atomic>
#include <memory>

namespace SettingsWriteReport {

void Install(Show show)
{
    // The flag is shared only with this observer, so each Install starts a fresh once-only flag.
    auto said = std::make_shared<std::atomic<bool>>(false);
    r41::SettingsStore::setWriteFailureObserver([said, show = std::move(show)](const std::filesystem::path& file) {
        // exchange returns the earlier value, so only the first failure goes on.
        if (said->exchange(true))
            return;
        const QString path = QString::fromStdString(file.string());
        const auto tell = [show, path] { show(MessageText(path), MessageTitle()); };
        // A write from another thread is told on the user-interface thread.
        QCoreApplication* application = QCoreApplication::instance();
        if (application && QThread::currentThread() != application->thread())
            QMetaObject::invokeMethod(application, tell, Qt::QueuedConnection);
        else
            tell();
    });
}

QString MessageText(const QString& strPath)
{
    return QStringLiteral("The settings could not be saved to ") + strPath +
           QStringLiteral(". Check that the disk has room and that the folder can be written.");
}

QString MessageTitle() { return QStringLiteral("Settings not saved"); }

}  // namespace SettingsWriteReport
