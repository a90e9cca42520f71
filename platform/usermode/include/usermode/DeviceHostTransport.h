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
// the connect, an open, a close, a question, and every request but a read that
// waits for the instrument's data (DeviceChannel::submit's waitsForData, plain
// reads), which waits as long as its caller lets it; its cancel, though, must be
// answered in time. While only such reads are pending, a host heard nothing from
// for half the limit is asked a question, so that a host gone mute during a long
// read is noticed as well. A host that lets the limit pass is given up: one that
// lets a request's deadline pass, or leaves that question a whole limit without
// an answer while it says nothing else. The connection then breaks as a lost
// host's does, but its pending requests fail with status::IoTimeout. So is a host
// that breaks the protocol, at once, with that as the reason in place of
// noAnswerReason(): one that gives out a handle still in use on the connection,
// whose requests could not be told apart from those pending
// (devhost::handleGivenTwiceReason()), and one that answers a request with a byte
// count past the request's room (devhost::countPastRoomReason(), through
// DeviceChannel::countPastRoom: that request fails with status::IoTimeout too).
// Until a given-up host closes the connection or goes away, and for
// one limit from the give-up even after it closed the connection, it is not asked
// again: opens fail at once (status::IoTimeout), the question why no instrument is
// served and silence() give the reason it was given up for, so that one action of a
// user waits for it once. A host started anew on the path (a new socket file,
// devhost::socketFileAt) is asked at once. A host whose queue stayed full for the
// whole limit is asked again without waiting for room.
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
    // not answer in time or broke the protocol, the reason it was given up for.
    std::vector<std::string> unservedReasons() override;
    // The reason the host on the path was given up for, while it is left alone
    // (above).
    std::string silence() override;

    class Connection;

private:
    // The connection, made when there is none; null when none can be made, or the
    // host on the path is left alone, with the reason in `failure` when given and
    // `noAnswer` set when the reason is that the host was given up (above).
    std::shared_ptr<Connection> connection(std::string* failure = nullptr, bool* noAnswer = nullptr);

    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace usermode
