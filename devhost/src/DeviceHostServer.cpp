/*
 * Accepts connections on a local socket and serves each one with its own started ClientSession,
 * which shares the user I/O, the commands and one RoomUnderWay. run polls the listening socket
 * together with a wake-up pipe; stopAccepting writes to that pipe, and run then closes the
 * listener and returns. Sessions live in sessions_ under mutex_. run reaps finished ones on each
 * poll round, and shutdown first stops all readers and then finishes every session against one
 * shared deadline.
 */
#include "devhost/DeviceHostServer.h"

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "devhost/ClientSession.h"
#include "devhost/RoomUnderWay.h"
#include "usermode/LocalSocket.h"

namespace devhost {

DeviceHostServer::DeviceHostServer(kernel::UserIo& io, ControlCommands& commands)
    : io_(io), commands_(commands), room_(std::make_shared<RoomUnderWay>(RoomUnderWay::kHostLimits))
{
    // On failure both ends stay -1, and listen then refuses to start.
    if (::pipe2(wakeFds_, O_CLOEXEC) != 0)
        wakeFds_[0] = wakeFds_[1] = -1;
}

DeviceHostServer::~DeviceHostServer()
{
    stopAccepting();
    stopSessions();
    finishSessions();
    if (listenFd_ >= 0)
        ::close(listenFd_);
    for (int fd : wakeFds_)
        if (fd >= 0)
            ::close(fd);
}

bool DeviceHostServer::listen(const std::filesystem::path& socketPath, std::string& error)
{
    if (wakeFds_[0] < 0) {
        error = "cannot create the wake-up pipe";
        return false;
    }
    if (!prepareSocketFolder(socketPath, error))
        return false;
    listenFd_ = listenOn(socketPath, error);
    if (listenFd_ < 0)
        return false;
    socketPath_ = socketPath;
    // Records which file now sits at the path, so that stopAccepting can tell whether it is still
    // this host's file.
    socketFile_ = socketFileAt(socketPath);
    return true;
}

void DeviceHostServer::run()
{
    for (;;) {
        pollfd fds[2] = {{listenFd_, POLLIN, 0}, {wakeFds_[0], POLLIN, 0}};
        // The one-second timeout lets reaping run even while no client connects. A poll error
        // other than EINTR, or any event on the wake-up pipe, ends the loop; the listener is
        // closed under mutex_.
        if ((::poll(fds, 2, 1000) < 0 && errno != EINTR) || fds[1].revents) {
            std::lock_guard lock(mutex_);
            ::close(listenFd_);
            listenFd_ = -1;
            return;
        }
        reapFinishedSessions();
        if (!(fds[0].revents & POLLIN))
            continue;
        const int client = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) {
            if (errno == EMFILE || errno == ENFILE || errno == ENOMEM || errno == ENOBUFS)
                ::poll(nullptr, 0, 100);  // out of descriptors: the waiting program stays queued
            continue;
        }
        // A connection from another user is closed without any reply.
        if (!peerIsSameUser(client)) {
            ::close(client);
            continue;
        }
        // The peer's process id is passed on, or 0 when it cannot be learned.
        auto session = std::make_shared<ClientSession>(client, io_, commands_, room_, peerProcess(client).value_or(0));
        session->start();
        std::lock_guard lock(mutex_);
        sessions_.push_back(std::move(session));
    }
}

void DeviceHostServer::stopAccepting()
{
    if (wakeFds_[1] >= 0) {
        // run only looks for the pipe becoming readable and never reads it, so one byte is enough,
        // and a repeated call changes nothing.
        const char byte = 1;
        [[maybe_unused]] const ssize_t n = ::write(wakeFds_[1], &byte, 1);
    }
    std::lock_guard lock(mutex_);
    if (socketPath_.empty())
        return;
    // Remove the socket file only while it is still the one this host made.
    if (socketFile_ && socketFileAt(socketPath_) == socketFile_)
        ::unlink(socketPath_.c_str());
    // Clearing the path makes every later call return before the unlink step.
    socketPath_.clear();
}

void DeviceHostServer::stopSessions()
{
    std::list<std::shared_ptr<ClientSession>> sessions;
    {
        std::lock_guard lock(mutex_);
        // Working on a copy lets each session call run without mutex_ held. All readers are told
        // to stop before any is joined, so they wind down together.
        sessions = sessions_;
    }
    for (auto& session : sessions)
        session->stopReading();
    for (auto& session : sessions)
        session->joinReader();
}

void DeviceHostServer::finishSessions()
{
    std::list<std::shared_ptr<ClientSession>> sessions;
    {
        std::lock_guard lock(mutex_);
        // The swap leaves sessions_ empty. The single deadline bounds the whole wait to about one
        // Outbox::kSendLimit, not one per session.
        sessions.swap(sessions_);
    }
    const auto deadline = std::chrono::steady_clock::now() + Outbox::kSendLimit;
    for (auto& session : sessions)
        session->beginFinish(deadline);
    for (auto& session : sessions)
        session->finish();
}

void DeviceHostServer::reapFinishedSessions()
{
    std::list<std::shared_ptr<ClientSession>> finished;
    {
        std::lock_guard lock(mutex_);
        for (auto it = sessions_.begin(); it != sessions_.end();) {
            // A session that is done is asked to begin finishing, and it is erased here only once
            // it reports itself finished; the finish calls then run after the lock is released.
            if ((*it)->isDone())
                (*it)->beginFinish();
            if ((*it)->isFinished()) {
                finished.push_back(*it);
                it = sessions_.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (auto& session : finished)
        session->finish();  // its reader and its outbox's writer have ended: at once
}

}  // namespace devhost
