/*
 * Turns the settings store's read and write failures into messages for the user, at most one of
 * each kind per Install. The store's observer builds the message and hands it to Tell, which
 * queues it under the report's mutex and posts ShowNext to the application's event loop, or writes
 * it to standard error when there is no application or its loop has ended. EndOfLoop, connected to
 * aboutToQuit and destroyed, flushes the queue to standard error and sends every later message
 * there too.
 */
#include "SettingsFailureReport.h"

#include "common/WholeFile.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>

#include <errno.h>

#include <array>
#include <atomic>
#include <cstdio>
#include <deque>
#include <memory>
#include <mutex>
#include <utility>

namespace SettingsFailureReport {
namespace {

using Failure = r41::SettingsStore::Failure;
using Message = std::pair<QString, QString>;   // text and title

// The report of one Install: what has been said, and the messages waiting
// for the event loop.
struct Report {
    // The caller's box, run only by ShowNext from the event loop.
    Show show;
    // Index 0 marks a read failure as said, index 1 a write failure.
    std::array<std::atomic<bool>, 2> said{};
    std::mutex mutex;
    // Once true it stays true, so every later message goes straight to standard error.
    bool loopEnded = false;          // guarded by mutex
    std::deque<Message> waiting;     // guarded by mutex
};

// One line: the lines of the message are joined.
void WriteToStandardError(const Message& message)
{
    QString text = message.first;
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    // program_invocation_short_name is the GNU C library's name of the running program, so a line
    // reads "name: title: text".
    const QByteArray line = (QString::fromLocal8Bit(program_invocation_short_name) + QStringLiteral(": ") +
                             message.second + QStringLiteral(": ") + text + QLatin1Char('\n'))
                                .toLocal8Bit();
    std::fwrite(line.constData(), 1, static_cast<std::size_t>(line.size()), stderr);
    std::fflush(stderr);
}

// Shows the oldest waiting message, on the user-interface thread.
void ShowNext(const std::shared_ptr<Report>& report)
{
    Message message;
    {
        const std::lock_guard<std::mutex> guard(report->mutex);
        // Each posted call takes one message, so messages come oldest first; a call that finds the
        // queue already flushed by EndOfLoop does nothing.
        if (report->waiting.empty())
            return;
        message = std::move(report->waiting.front());
        report->waiting.pop_front();
    }
    // The box runs outside the lock, so a modal box's nested event loop can run further ShowNext
    // or Tell calls without locking the mutex twice.
    report->show(message.first, message.second);
}

// The event loop has ended, or the application is going: what still waits,
// and all that comes later, goes to standard error.
void EndOfLoop(const std::shared_ptr<Report>& report)
{
    std::deque<Message> waiting;
    {
        const std::lock_guard<std::mutex> guard(report->mutex);
        report->loopEnded = true;
        // Swapping under the lock and writing after it keeps the lock short, and each message is
        // either shown or written, never both.
        waiting.swap(report->waiting);
    }
    for (const Message& message : waiting)
        WriteToStandardError(message);
}

void Tell(const std::shared_ptr<Report>& report, Message message)
{
    {
        const std::lock_guard<std::mutex> guard(report->mutex);
        QCoreApplication* application = QCoreApplication::instance();
        // The check and the push happen under the lock EndOfLoop takes, so no message can be
        // queued after the flush and then left unsaid.
        if (application && !report->loopEnded) {
            report->waiting.push_back(std::move(message));
            // The lambda holds the shared report, keeping it alive until the posted call runs,
            // even after another Install has replaced it.
            QMetaObject::invokeMethod(application, [report] { ShowNext(report); }, Qt::QueuedConnection);
            return;
        }
    }
    WriteToStandardError(message);
}

// The connections of the report installed last, dropped when another is installed.
std::array<QMetaObject::Connection, 2>& LoopConnections()
{
    static std::array<QMetaObject::Connection, 2> connections;
    return connections;
}

}  // namespace

void Install(Show show)
{
    auto report = std::make_shared<Report>();
    report->show = std::move(show);
    // Only the latest report is flushed at the loop's end; calls an older report already posted
    // still run.
    for (QMetaObject::Connection& connection : LoopConnections())
        QObject::disconnect(connection);
    // Without an application no connection is made, and Tell writes every message to standard
    // error.
    if (QCoreApplication* application = QCoreApplication::instance()) {
        LoopConnections() = {
            QObject::connect(application, &QCoreApplication::aboutToQuit, [report] { EndOfLoop(report); }),
            QObject::connect(application, &QObject::destroyed, [report] { EndOfLoop(report); }),
        };
    }
    r41::SettingsStore::setFailureObserver([report](const std::filesystem::path& file, Failure failure, int error) {
        // exchange returns the earlier flag: with two write failures the first sees false and is
        // told, the second sees true and returns.
        if (report->said[failure == Failure::Read ? 0 : 1].exchange(true))
            return;
        const QString path = QString::fromStdString(file.string());
        Tell(report, {MessageText(failure, path, error), MessageTitle(failure)});
    });
}

QString MessageText(Failure failure, const QString& strPath, int error)
{
    if (failure == Failure::Read)
        return QStringLiteral("The settings file ") + strPath +
               QStringLiteral(" could not be read. The settings in it are kept: nothing will be saved to it until it "
                              "can be read. Until then the program goes on with its defaults.");
    // Checked before the general errno reason, so a held lock gets its own wording.
    if (error == EWOULDBLOCK)
        return QStringLiteral("The settings could not be saved to ") + strPath +
               QStringLiteral(".\nThe settings file is in use by another program.");
    if (error != 0)
        return QStringLiteral("The settings could not be saved to ") + strPath + QStringLiteral(".\n") +
               r41::writeFailureReason(strPath, error);
    // An error of 0 means no errno was given, so the message says what to check instead.
    return QStringLiteral("The settings could not be saved to ") + strPath +
           QStringLiteral(". Check that the disk has room and that the folder can be written.");
}

QString MessageTitle(Failure failure)
{
    return failure == Failure::Read ? QStringLiteral("Settings not read") : QStringLiteral("Settings not saved");
}

}  // namespace SettingsFailureReport
