#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <sys/types.h>

namespace devhost {

// Where the device host listens: R41_DEVHOST_SOCKET when set and not empty, else
// $XDG_RUNTIME_DIR/r41/devhost.sock, else /tmp/r41-<uid>/devhost.sock (a relative
// XDG_RUNTIME_DIR counts as unset).
std::filesystem::path defaultSocketPath();

// Makes the folder of a socket path ready for listening: created with mode 0700 when
// missing; refused (false, with the reason) when it is not a folder, belongs to
// another user or can be entered by others.
bool prepareSocketFolder(const std::filesystem::path& socketPath, std::string& error);

// Listens on the path (mode 0600). A stale socket left by a host that is gone is
// replaced; a live one is refused. Returns the listening descriptor or -1.
int listenOn(const std::filesystem::path& socketPath, std::string& error);

// Connects to a listening host and checks that it runs as the same user. The
// socket's folder must pass prepareSocketFolder's checks first (nothing is made):
// another user's folder is refused without connecting. Waits at most answerLimit()
// (AnswerLimit.h) for room in the host's queue, or not at all unless
// `waitForRoom`; when the queue stays full `noAnswer` is set and the error is
// noAnswerReason(). Returns the descriptor or -1.
int connectTo(const std::filesystem::path& socketPath, std::string& error, bool* noAnswer = nullptr,
              bool waitForRoom = true);

// True when the peer of a connected local socket runs as this process's user.
bool peerIsSameUser(int fd);
// The process id of the peer of a connected local socket, as it connected.
std::optional<pid_t> peerProcess(int fd);

// What tells a socket file from one made later at the same path, by a host started
// anew: its device, its inode and when it last changed (an inode freed by the old
// file may be the new one's).
struct SocketFile {
    dev_t device = 0;
    ino_t inode = 0;
    int64_t changedNs = 0;
    bool operator==(const SocketFile&) const = default;
};
// The file at the path, not following a link; none when nothing is there.
std::optional<SocketFile> socketFileAt(const std::filesystem::path& socketPath);

}  // namespace devhost
