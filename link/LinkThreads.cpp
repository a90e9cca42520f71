// The worker threads of the link: ReaderThread keeps one read request pending
// and moves what arrives into the receive ring; WriterThread sends the transmit
// ring in requests of at most 4096 bytes; NotifierThread re-announces bytes
// that wait in the receive ring after the host re-arms DataReceived. A read or
// a write that fails is reported as Disconnect: the host closes the link, and
// its next WriteString opens the instrument again.
#include "quillon/CLinkEventWnd.h"
#include "quillon/CQuillonCtrl.h"
#include "sarnic/IoControl.h"

#include <chrono>
#include <thread>

namespace {

// Results of the transfer loops.
enum TransferResult : int {
    TransferStopped = 0,   // stop was requested
    TransferCarryOn = 1,   // issue the next request
    TransferEnded = 2,     // a close request, or (writer) the batch is done
    TransferFailed = 3,    // the request failed (for a write: its bytes did not reach the instrument)
};

constexpr auto kAfterDisconnect = std::chrono::milliseconds(10);
constexpr auto kNotifyDelay = std::chrono::milliseconds(1);
// How long a worker waits for a cancelled request to come back before it
// gives up on it (closing the handle detaches it from the staging buffer).
constexpr auto kCancelTime = std::chrono::milliseconds(1000);

int WaitFor(WorkerEvents& worker, std::initializer_list<WorkerEvents::Index> which)
{
    std::array<usermode::Event, WorkerEvents::Count> events;
    std::size_t n = 0;
    for (WorkerEvents::Index i : which)
        events[n++] = worker[i];
    const int chosen = usermode::waitForAny(std::span(events.data(), n));
    if (chosen < 0)
        return chosen;
    const int index = int(*(which.begin() + chosen));
    if (index == WorkerEvents::CloseRequest)
        worker.closeTaken = true;
    return index;
}

}  // namespace

class LinkTransfers {
public:
    static std::uint32_t Reader(CQuillonCtrl& c);
    static std::uint32_t Writer(CQuillonCtrl& c);
    static std::uint32_t Notifier(CQuillonCtrl& c);

private:
    static int ReadPipeLoop(CQuillonCtrl& c, usermode::DeviceFile& device);
    static int StoreReadData(CQuillonCtrl& c, usermode::DeviceFile& device);
    static int WaitRingSpace(CQuillonCtrl& c, const std::uint8_t* rest, std::uint32_t count);
    static int AwaitRequest(WorkerEvents& w, usermode::DeviceFile& device, const usermode::IoResult& issued,
                            bool keepWaitingOnGo);
    static void AbandonRequest(WorkerEvents& w, usermode::DeviceFile& device);
    static void EndTransfer(CQuillonCtrl& c);
    static int SendBatch(CQuillonCtrl& c, usermode::DeviceFile& device);
    static int WritePipeLoop(CQuillonCtrl& c, usermode::DeviceFile& device);
    static int FinishWrite(CQuillonCtrl& c, usermode::DeviceFile& device);
    static void Notify(CQuillonCtrl& c, int wParam) { c.m_notifyTarget->Post(wParam); }
};

// ---- reader ----

std::uint32_t LinkTransfers::Reader(CQuillonCtrl& c)
{
    WorkerEvents& w = c.m_reader;
    usermode::setCurrentThreadPriority(usermode::ThreadPriority::TimeCritical);
    for (;;) {
        const int chosen = WaitFor(w, {WorkerEvents::Stop, WorkerEvents::Go, WorkerEvents::CloseRequest});
        if (chosen < 0)
            break;  // nothing can wake this thread any more: never spin on it
        if (chosen == WorkerEvents::Stop)
            break;
        if (chosen == WorkerEvents::Go) {
            const CQuillonCtrl::DevicePtr device = c.Device();
            const int result = device ? ReadPipeLoop(c, *device) : int(TransferEnded);
            if (result == TransferStopped)
                break;
        }
        EndTransfer(c);
    }
    Notify(c, LinkNotifyWorkerStopped);
    return 0;
}

// The transfer has ended: the host is told (Disconnect) before the worker
// answers, so a host whose Close returns finds the event already queued.
void LinkTransfers::EndTransfer(CQuillonCtrl& c)
{
    Notify(c, LinkNotifyDisconnect);
    c.m_reader.SignalAcknowledge();
    std::this_thread::sleep_for(kAfterDisconnect);
}

int LinkTransfers::ReadPipeLoop(CQuillonCtrl& c, usermode::DeviceFile& device)
{
    WorkerEvents& w = c.m_reader;
    const std::uint32_t code = sarnic::IOCTL_QUILLON_READ_PIPE(c.m_inPipe);
    // A read waits for the instrument's data as long as the link is open.
    w.overlapped.waitsForData = true;
    for (;;) {
        const usermode::IoResult issued =
            device.control(code, nullptr, 0, c.m_receiveStaging.data(), CQuillonCtrl::kTransferSize, w.overlapped);
        if (!issued.ok) {
            const int completed = AwaitRequest(w, device, issued, /*keepWaitingOnGo=*/false);
            if (completed != TransferCarryOn)
                return completed;
        }
        const int stored = StoreReadData(c, device);
        if (stored != TransferCarryOn)
            return stored;
    }
}

// A request that did not complete at once: waits until it completes
// (TransferCarryOn), or abandons it when the worker is told to stop
// (TransferStopped) or to end the transfer (TransferEnded). A request that
// failed outright, or a wait that failed, is a failed transfer. With
// `keepWaitingOnGo` false a Go ends the wait like a close request; with true
// the wait goes on through it.
int LinkTransfers::AwaitRequest(WorkerEvents& w, usermode::DeviceFile& device, const usermode::IoResult& issued,
                                bool keepWaitingOnGo)
{
    if (issued.error != usermode::error::IoPending)
        return TransferFailed;
    int chosen;
    do {
        chosen = WaitFor(w, {WorkerEvents::Stop, WorkerEvents::Go, WorkerEvents::CloseRequest,
                             WorkerEvents::TransferDone});
        // A completion signal left over from a request given up earlier does
        // not end this one.
    } while ((keepWaitingOnGo && chosen == WorkerEvents::Go) ||
             (chosen == WorkerEvents::TransferDone &&
              device.result(w.overlapped, false).error == usermode::error::IoIncomplete));
    if (chosen == WorkerEvents::TransferDone)
        return TransferCarryOn;
    AbandonRequest(w, device);
    if (chosen == WorkerEvents::Stop)
        return TransferStopped;
    return chosen < 0 ? TransferFailed : TransferEnded;
}

// Cancels the worker's pending request and waits for it to come back, so that
// it can no longer write into the staging buffer or signal the next request's
// event.
void LinkTransfers::AbandonRequest(WorkerEvents& w, usermode::DeviceFile& device)
{
    device.cancel();
    if (w[WorkerEvents::TransferDone].wait(kCancelTime))
        device.result(w.overlapped, false);
}

int LinkTransfers::StoreReadData(CQuillonCtrl& c, usermode::DeviceFile& device)
{
    const usermode::IoResult done = device.result(c.m_reader.overlapped, false);
    if (!done.ok)
        return TransferFailed;
    const std::uint32_t bytes = std::min(done.bytes, CQuillonCtrl::kTransferSize);
    const std::uint32_t rest = c.m_receive.PutBulk(c.m_receiveStaging.data(), bytes);
    // The ring's index is published before the flag is read (both sequentially
    // consistent), and the host arms before it looks at the ring: between the
    // two, bytes that arrived are always announced.
    if (c.m_dataReceivedArmed.exchange(false))
        Notify(c, LinkNotifyDataReceived);
    if (rest == 0)
        return TransferCarryOn;
    return WaitRingSpace(c, c.m_receiveStaging.data() + (bytes - rest), rest);
}

// The receive ring is the flow control: no new read is issued until the host
// has taken enough out of it for the rest of this transfer.
int LinkTransfers::WaitRingSpace(CQuillonCtrl& c, const std::uint8_t* rest, std::uint32_t count)
{
    WorkerEvents& w = c.m_reader;
    for (;;) {
        const int chosen = WaitFor(w, {WorkerEvents::Stop, WorkerEvents::Go, WorkerEvents::CloseRequest,
                                       WorkerEvents::TransferDone, WorkerEvents::SpaceAvailable});
        if (chosen == WorkerEvents::Stop)
            return TransferStopped;
        // No request is pending here: a completion signal is one left over
        // from a read that completed at once.
        if (chosen == WorkerEvents::TransferDone)
            continue;
        if (chosen != WorkerEvents::SpaceAvailable)
            return TransferEnded;
        const std::uint32_t left = c.m_receive.PutBulk(rest, count);
        rest += count - left;
        count = left;
        if (count == 0)
            return TransferCarryOn;
    }
}

// ---- writer ----

std::uint32_t LinkTransfers::Writer(CQuillonCtrl& c)
{
    WorkerEvents& w = c.m_writer;
    usermode::setCurrentThreadPriority(usermode::ThreadPriority::TimeCritical);
    for (;;) {
        const int chosen = WaitFor(w, {WorkerEvents::Stop, WorkerEvents::Go, WorkerEvents::CloseRequest});
        if (chosen < 0 || chosen == WorkerEvents::Stop)
            break;
        if (chosen == WorkerEvents::Go && !c.m_transmit.IsEmpty()) {
            const CQuillonCtrl::DevicePtr device = c.Device();
            if (device && SendBatch(c, *device) == TransferStopped)
                break;
        }
        w.SignalAcknowledge();
    }
    return 0;
}

// A write that failed is never taken for sent: the host is told as it is of a
// failed read (Disconnect), since the instrument did not get the command.
int LinkTransfers::SendBatch(CQuillonCtrl& c, usermode::DeviceFile& device)
{
    const int result = WritePipeLoop(c, device);
    if (result == TransferFailed)
        Notify(c, LinkNotifyDisconnect);
    return result;
}

int LinkTransfers::WritePipeLoop(CQuillonCtrl& c, usermode::DeviceFile& device)
{
    WorkerEvents& w = c.m_writer;
    const std::uint32_t code = sarnic::IOCTL_QUILLON_WRITE_PIPE(c.m_outPipe);
    for (;;) {
        std::uint32_t n;
        {
            std::lock_guard lock(c.m_transmitTake);
            const std::uint32_t room = CQuillonCtrl::kTransferSize;
            n = room - c.m_transmit.GetBulk(c.m_transmitStaging.data(), room);
        }
        if (n == 0)
            return TransferEnded;  // purged meanwhile
        const usermode::IoResult issued =
            device.control(code, c.m_transmitStaging.data(), n, nullptr, 0, w.overlapped);
        if (!issued.ok) {
            const int completed = AwaitRequest(w, device, issued, /*keepWaitingOnGo=*/true);
            if (completed != TransferCarryOn)
                return completed;
        }
        const int finished = FinishWrite(c, device);
        if (finished != TransferCarryOn)
            return finished;
    }
}

int LinkTransfers::FinishWrite(CQuillonCtrl& c, usermode::DeviceFile& device)
{
    if (!device.result(c.m_writer.overlapped, false).ok)
        return TransferFailed;
    return c.m_transmit.IsEmpty() ? TransferEnded : TransferCarryOn;
}

// ---- notifier ----

std::uint32_t LinkTransfers::Notifier(CQuillonCtrl& c)
{
    NotifierEvents& n = c.m_notifier;
    for (;;) {
        const std::array<usermode::Event, 2> events{n.events[NotifierEvents::Stop], n.events[NotifierEvents::Go]};
        if (usermode::waitForAny(events) != 1)
            break;
        std::this_thread::sleep_for(kNotifyDelay);
        if (!c.m_receive.IsEmpty())
            Notify(c, LinkNotifyDataReceived);
    }
    return 0;
}

std::uint32_t ReaderThread(CQuillonCtrl& control) { return LinkTransfers::Reader(control); }
std::uint32_t WriterThread(CQuillonCtrl& control) { return LinkTransfers::Writer(control); }
std::uint32_t NotifierThread(CQuillonCtrl& control) { return LinkTransfers::Notifier(control); }
