#pragma once

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <string>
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
// requests are cancelled, then cleanup and close run. So they are when its outbox
// cuts it off (a program that takes nothing of its answers for a while).
//
// Its requests under way take their room from the host's account (RoomUnderWay),
// under the program's process id, and hold it until their answers have been handed
// to the socket. While the program's unsent answers without room pass the outbox's
// backlog limit, no new request is read.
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
    // Once the reader has ended: starts sending the last answers without waiting,
    // until the deadline, or until Outbox::kSendLimit after the reader's end.
    void beginFinish();
    void beginFinish(std::chrono::steady_clock::time_point deadline);
    // Whether the reader has ended and the last answers are sent or given up, so
    // that finish() returns at once.
    bool isFinished() const;
    // Waits for the reader, sends what is queued (until kSendLimit from now at the
    // latest, unless begun earlier) and closes the connection.
    void finish();
    bool isDone() const { return done_; }

private:
    void readLoop();
    void dispatch(const Message& message);
    void open(const Message& message);
    // A device I/O control, read or write request on one of the session's handles.
    void request(const Message& message);
    // A request refused by the session itself: its answer waits in refusals_ while
    // more of the program's requests are already read, and goes with the others in
    // one write before the reader waits for the program again, so that a flood of
    // refused requests costs the host one write a batch instead of one a request.
    void refuse(const Message& message, uint32_t status);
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
    const std::shared_ptr<RoomUnderWay> room_;
    const pid_t program_;
    std::thread reader_;
    std::string refusals_;  // the reader's: answers of refused requests, encoded, not yet posted
    std::chrono::steady_clock::time_point endedAt_;  // the reader's end, written before done_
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
