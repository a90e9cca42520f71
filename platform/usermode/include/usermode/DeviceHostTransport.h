#pragma once

#include <filesystem>
#include <memory>

#include "usermode/DeviceTransport.h"

namespace usermode {

// Devices served by the device host (r41-devhost) over its local socket.
//
// The socket path is R41_DEVHOST_SOCKET when set, else
// $XDG_RUNTIME_DIR/r41/devhost.sock, else /tmp/r41-<uid>/devhost.sock
// (devhost::defaultSocketPath, LocalSocket.h). The transport connects on the first
// open and keeps one connection for all its handles; it checks the socket's folder
// and that the host runs as the same user. When the host is not running an open
// fails with error::FileNotFound; when the connection breaks every pending request
// fails (status::DeviceNotConnected) and the handles stay dead until closed. The
// next open connects again. A handle's close waits for the host's answer.
//
// No wait for the host lasts longer than devhost::answerLimit() (AnswerLimit.h):
// an open, a close or a question the host does not answer in time fails, and
// breaks the connection as a lost host does. Until that host closes the
// connection or goes away, opens and questions on the same path fail at once,
// the questions with devhost::noAnswerReason(). A host whose queue stayed full
// for the whole limit is asked again without waiting for room.
class DeviceHostTransport : public DeviceTransport {
public:
    DeviceHostTransport();  // the default path, read at each connect
    explicit DeviceHostTransport(std::filesystem::path socketPath);
    ~DeviceHostTransport() override;

    OpenOutcome open(std::string_view name, uint32_t access, uint32_t shareMode) override;
    // The host's reasons; none when the connection breaks meanwhile. When no host
    // of this user answers at the socket path: that none runs, why the connection
    // failed (the path and the system's reason, a folder or a host of another user
    // there), and the r41-devhost commands that start one; when the host there does
    // not answer in time, devhost::noAnswerReason().
    std::vector<std::string> unservedReasons() override;

    class Connection;

private:
    // The connection, made when there is none; null when none can be made, or the
    // host on the path is silent, with the reason in `failure` when given.
    std::shared_ptr<Connection> connection(std::string* failure = nullptr);

    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace usermode
