#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <sys/types.h>
#include <thread>

#include "devhost/Outbox.h"
#include "devhost/RoomUnderWay.h"
#include "usermode/DeviceHostProtocol.h"
#include "kernel/UserIo.h"

namespace devhost {

class ControlCommands;

// One connected program: its requests go to the kernel's I/O manager under handles
// that only this session may use; completions go back through its outbox. When the
// program goes away its handles are closed as a process exit closes them: pending
// requests are cancelled, then cleanup and close run.
//
// Its requests under way take their room from the host's account (RoomUnderWay),
// under the program's process id, and hold it until their answers have been handed
// to the socket.
class ClientSession : public std::enable_shared_from_this<ClientSession> {
public:
    // `program`: the process id of the connected program.
    ClientSession(int fd, kernel::UserIo& io, ControlCommands& commands, std::shared_ptr<RoomUnderWay> room,
                  pid_t program);
    ~ClientSession();

    void start();
    // Stops taking requests (the reader sees the end of the stream and closes the
    // session's handles); completions still under way are still sent.
    void stopReading();
    // Waits until the reader has ended and closed the session's handles.
    void joinReader();
    // Waits for the reader, sends what is queued and closes the connection.
    void finish();
    bool isDone() const { return done_; }

private:
    void readLoop();
    void dispatch(const Message& message);
    void open(const Message& message);
    // A device I/O control, read or write request on one of the session's handles.
    void request(const Message& message);
    void closeHandle(kernel::HandleId handle);
    void closeAllHandles();
    bool owns(kernel::HandleId handle);

    const int fd_;
    kernel::UserIo& io_;
    ControlCommands& commands_;
    const std::shared_ptr<Outbox> outbox_;
    const std::shared_ptr<RoomUnderWay> room_;
    const pid_t program_;
    std::thread reader_;
    std::atomic<bool> done_{false};

    std::mutex mutex_;
    bool ended_ = false;                  // the reader has finished: no new handles
    std::set<kernel::HandleId> handles_;  // open and not yet cleaned up
    std::map<uint64_t, kernel::OpenTicket> pendingOpens_;  // by request number
};

}  // namespace devhost
