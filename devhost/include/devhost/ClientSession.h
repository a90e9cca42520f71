#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <set>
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
class ClientSession : public std::enable_shared_from_this<ClientSession> {
public:
    ClientSession(int fd, kernel::UserIo& io, ControlCommands& commands);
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
    const std::shared_ptr<RoomUnderWay> roomUnderWay_;  // shared with the requests' completions
    std::thread reader_;
    std::atomic<bool> done_{false};

    std::mutex mutex_;
    bool ended_ = false;                  // the reader has finished: no new handles
    std::set<kernel::HandleId> handles_;  // open and not yet cleaned up
    std::map<uint64_t, kernel::OpenTicket> pendingOpens_;  // by request number
};

}  // namespace devhost
