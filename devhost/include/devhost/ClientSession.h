#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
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
    // A handle's clean-up (the program's Cleanup): the kernel closes it once its
    // requests have ended, which the driver's clean-up makes them do.
    void closeHandle(kernel::HandleId handle);
    // Closes the handle in the kernel; handleClosed runs once the close has run.
    void closeInKernel(kernel::HandleId handle);
    void handleClosed(kernel::HandleId handle);
    // The program's Close: answered once the kernel has closed the handle.
    void answerWhenClosed(kernel::HandleId handle);
    void closeAllHandles();
    bool owns(kernel::HandleId handle);

    const int fd_;
    kernel::UserIo& io_;
    ControlCommands& commands_;
    const std::shared_ptr<Outbox> outbox_;
    const std::shared_ptr<RoomUnderWay> roomUnderWay_;  // shared with the requests' completions
    std::thread reader_;
    std::atomic<bool> done_{false};

    // A handle of the program's. Its requests stay the program's until the kernel
    // has closed it, after every request on it has ended: so the program's Cancel
    // and the end of its connection reach them after its Cleanup too, and its
    // Close is answered only then.
    struct HandleState {
        bool cleanedUp = false;   // Cleanup done: the kernel closes it when its requests end
        bool closeAsked = false;  // the program waits for the Closed answer
    };

    std::mutex mutex_;
    bool ended_ = false;  // the reader has finished: no new handles
    std::map<kernel::HandleId, HandleState> handles_;  // from the open until the kernel's close
    std::map<uint64_t, kernel::OpenTicket> pendingOpens_;  // by request number
};

}  // namespace devhost
