#pragma once

#include <filesystem>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "usermode/LocalSocket.h"

namespace kernel {
class UserIo;
}

namespace devhost {

class ClientSession;
class ControlCommands;
class RoomUnderWay;

// Accepts programs on the device host's socket and gives each a ClientSession.
// Only peers running as the same user are accepted. The sessions share one account
// of the memory their requests hold (RoomUnderWay).
//
// No program holds the accepting thread or the stop: a finished session is reaped
// only once its last answers are sent or given up (Outbox::kSendLimit after its
// end at the latest), never waited for; the stop gives every session the same
// deadline at once, so it takes no longer with more programs.
class DeviceHostServer {
public:
    DeviceHostServer(kernel::UserIo& io, ControlCommands& commands);
    ~DeviceHostServer();

    // Prepares the private folder and listens on the path.
    bool listen(const std::filesystem::path& socketPath, std::string& error);
    // Accepts until stopAccepting() is called (from another thread).
    void run();
    // Stops accepting and removes the socket file; sessions go on.
    void stopAccepting();
    // Every session stops taking requests, and returns once the sessions' handles
    // are cancelled and closed; the answers still under way are still sent.
    void stopSessions();
    // Sends what is left, for Outbox::kSendLimit at most, and closes every connection.
    void finishSessions();

private:
    void reapFinishedSessions();

    kernel::UserIo& io_;
    ControlCommands& commands_;
    std::filesystem::path socketPath_;
    std::optional<SocketFile> socketFile_;  // the socket file this host made
    int listenFd_ = -1;
    int wakeFds_[2] = {-1, -1};
    const std::shared_ptr<RoomUnderWay> room_;
    std::mutex mutex_;
    std::list<std::shared_ptr<ClientSession>> sessions_;
};

}  // namespace devhost
