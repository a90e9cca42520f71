#include "usermode/DeviceHostTransport.h"

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include "usermode/AnswerLimit.h"
#include "usermode/DeviceHostAdvice.h"
#include "usermode/LocalSocket.h"
#include "usermode/DeviceHostProtocol.h"
#include "usermode/Win32Error.h"

namespace usermode {

using devhost::Message;
using devhost::MessageType;

namespace {

// Why no device is served when no device host answers, and what starts one.
std::string noHostReason(const std::string& connectError)
{
    return "No device host is running for this user: " + connectError + ". " + devhost::startDeviceHostAdvice();
}

std::vector<std::string> linesOf(const std::string& text)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(text.substr(start, end - start));
    if (start < text.size())
        lines.push_back(text.substr(start));
    return lines;
}
}  // namespace

// One connection to the device host, shared by the handles opened through it. A
// reader thread takes the host's answers and runs the waiting completions; a
// keeper thread watches the time of the requests under way.
//
// Every wait for the host is bounded by answerLimit(). Opens, closes and questions
// are waited for by their callers; every pending request has a deadline one limit
// after it was sent, except a read that waits for the instrument's data, which
// gets one when it is cancelled. While only such reads are pending the host must
// still be heard from: when it has sent nothing for half the limit it is asked why
// no instrument is served, an answer showing it alive. The host is given up when a
// request's own deadline passes, or when that question goes a whole limit without
// an answer while the host says nothing else; so is one that does not take a
// message in time; and one that breaks the protocol, with that as its reason: it
// gives out a handle still in use (so that a request on it could not be told apart
// from one pending; DeviceHostProtocol.h), answers an open that no open waits for
// (never asked, or answered already: nothing of it is kept), or answers a request
// with a byte count past its room (HostChannel::countPastRoom, on the reader, from
// inside that request's completion). A host that answered a request just before is never given
// up for it: the keeper looks again when an answer moves its next look earlier. A
// given-up host's connection is broken at once, its pending requests fail
// (status::IoTimeout), nothing more is sent and the host is told the program is
// done (its end for writing is shut, so a host that recovers closes the program's
// handles). Until the host then closes the connection, or goes away,
// the connection is silent; and for one limit from the give-up it stays
// unanswered even after the host closed it, so that the transport fails requests
// at once with the reason rather than wait for the same host again within one
// action of the user.
class DeviceHostTransport::Connection : public std::enable_shared_from_this<Connection> {
public:
    Connection(int fd, std::filesystem::path socketPath)
        : fd_(fd), socketPath_(std::move(socketPath)), socketFile_(devhost::socketFileAt(socketPath_))
    {
    }

    ~Connection()
    {
        ::shutdown(fd_, SHUT_RDWR);
        for (std::thread* worker : {&reader_, &keeper_}) {
            if (!worker->joinable())
                continue;
            if (worker->get_id() == std::this_thread::get_id())
                worker->detach();  // on its way out, it touches nothing more
            else
                worker->join();
        }
        ::close(fd_);
    }

    // The keeper holds the connection until stop(), which its owner calls before
    // it lets go of it, or until the connection breaks.
    void start()
    {
        reader_ = std::thread([this] { readLoop(); });
        keeper_ = std::thread([self = shared_from_this()] { self->keepTime(); });
    }

    // Ends the connection: the reader fails whatever is pending and returns.
    void stop()
    {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        keeperWake_.notify_all();
        ::shutdown(fd_, SHUT_RDWR);
        for (std::thread* worker : {&reader_, &keeper_})
            if (worker->joinable() && worker->get_id() != std::this_thread::get_id())
                worker->join();
    }

    bool isBroken() const
    {
        std::lock_guard lock(mutex_);
        return broken_;
    }

    // The reason while the host, given up, is not asked again: while it has
    // neither closed the connection nor gone away, and for one limit from the
    // give-up; empty otherwise.
    std::string unanswered() const
    {
        std::lock_guard lock(mutex_);
        if (!givenUpAt_ || (hostClosed_ && Clock::now() >= *givenUpAt_ + limit_))
            return {};
        return givenUpReason_;
    }

    const std::filesystem::path& socketPath() const { return socketPath_; }

    // Whether the host listening on the path now is the one connected to: its
    // socket file is the same (a host started anew makes a new one).
    bool sameHostListens() const { return socketFile_ && devhost::socketFileAt(socketPath_) == socketFile_; }

    OpenOutcome open(std::string_view name, uint32_t access, uint32_t shareMode);

    // Asks the host why it serves no instrument; its answer's lines, none when the
    // connection breaks, or the reason when it was given up.
    std::vector<std::string> unservedReasons()
    {
        uint64_t request;
        {
            std::lock_guard lock(mutex_);
            if (broken_)
                return {};
            request = nextRequest_++;
            awaitingReply_.insert(request);
        }
        send(Message{MessageType::Unserved, request, 0, 0, 0, 0, {}});
        std::unique_lock lock(mutex_);
        await(lock, [&] { return replies_.count(request) != 0; });
        awaitingReply_.erase(request);
        const auto found = replies_.find(request);
        if (found == replies_.end())
            return givenUpAt_ ? std::vector<std::string>{givenUpReason_} : std::vector<std::string>{};
        const std::string text = std::move(found->second);
        replies_.erase(found);
        return linesOf(text);
    }

    // Sends a request (Control, Read or Write) whose answer is a Completed message;
    // one that does not wait for data is given up one limit from now. A request
    // with the handle and tag of one still pending could not be told apart from it
    // when answered: the host gave out a handle it had not closed, and is given up.
    void submit(const Message& message, bool waitsForData, CompletionHandler done)
    {
        const Key key{message.id, message.tag};
        bool tracked = false;
        bool handleGivenTwice = false;
        {
            std::lock_guard lock(mutex_);
            handleGivenTwice = !broken_ && completions_.count(key) != 0;
            tracked = !broken_ && !handleGivenTwice;
            if (tracked)
                track(key, waitsForData, std::move(done));
        }
        if (tracked) {
            send(message);  // a failed send breaks the connection; the reader fails the request
            return;
        }
        if (handleGivenTwice)
            giveUp(devhost::handleGivenTwiceReason(socketPath_, message.id));
        uint32_t status;
        {
            std::lock_guard lock(mutex_);
            status = brokenStatus();
        }
        done(Completion{status, 0, {}});
    }

    // Asks the host to cancel a request, which it must then answer within one limit.
    void cancel(uint64_t handle, uint64_t tag)
    {
        {
            std::lock_guard lock(mutex_);
            const auto found = completions_.find(Key{handle, tag});
            if (found != completions_.end()) {
                const Clock::time_point deadline = Clock::now() + limit_;
                found->second.deadline = std::min(found->second.deadline.value_or(deadline), deadline);
                wakeKeeperBy(*found->second.deadline);
            }
        }
        send(Message{MessageType::Cancel, handle, tag, 0, 0, 0, {}});
    }

    // Sends Close and, unless called by the reader itself (a completion that ended
    // the handle's last request), waits for the host's answer: a close returns once
    // the driver's close has run, so that another program can open at once.
    void close(uint64_t handle)
    {
        const bool wait = reader_.get_id() != std::this_thread::get_id();
        if (wait) {
            std::lock_guard lock(mutex_);
            awaitingClose_.insert(handle);
        }
        send(Message{MessageType::Close, handle, 0, 0, 0, 0, {}});
        if (!wait)
            return;
        std::unique_lock lock(mutex_);
        await(lock, [&] { return closed_.count(handle) != 0; });
        closed_.erase(handle);
        awaitingClose_.erase(handle);
    }

    // The host answered a request with a byte count past its room: it is given up
    // for having broken the protocol. The request itself is no longer pending: its
    // caller fails it (HostChannel::countPastRoom).
    void countPastRoom(uint32_t claimed, uint32_t room)
    {
        giveUp(devhost::countPastRoomReason(socketPath_, room, claimed));
    }

    // Sends a message unless the connection is broken. A host that has not taken
    // it whole one limit after it was handed here is given up: whatever answers it
    // was due by then, so its sender waits no longer than the answer's own wait.
    void send(const Message& message)
    {
        const Clock::time_point due = Clock::now() + limit_;
        {
            std::lock_guard lock(mutex_);
            if (broken_)
                return;
        }
        bool sent;
        int error;
        {
            std::lock_guard lock(sendMutex_);
            sent = devhost::writeAll(fd_, devhost::encodeMessage(message), due);
            error = errno;
        }
        if (sent)
            return;
        if (error == EAGAIN || error == EWOULDBLOCK) {
            giveUp();
            return;
        }
        std::lock_guard lock(mutex_);
        if (!givenUpAt_)
            ::shutdown(fd_, SHUT_RDWR);  // the host went away: the reader fails what is pending
    }

private:
    using Clock = std::chrono::steady_clock;
    using Key = std::pair<uint64_t, uint64_t>;  // handle, tag

    // A request sent and not yet completed, with the time its answer is due by
    // (none for a read that waits for data).
    struct Pending {
        CompletionHandler done;
        std::optional<Clock::time_point> deadline;
    };

    void readLoop()
    {
        devhost::MessageReader reader(fd_);
        while (std::optional<Message> message = reader.next()) {
            heard(*message);
            dispatch(*message);
        }
        failEverything();
    }

    // Anything the host sends shows it alive.
    void heard(const Message& message)
    {
        std::lock_guard lock(mutex_);
        quietSince_ = Clock::now();
        if (message.type == MessageType::Reply && aliveQuestion_ && message.id == aliveQuestion_->id) {
            aliveQuestion_.reset();
            keeperLooksInTime();
        }
    }

    void dispatch(const Message& message)
    {
        if (message.type == MessageType::Opened) {
            opened(message);
        } else if (message.type == MessageType::Reply) {
            std::lock_guard lock(mutex_);
            if (awaitingReply_.count(message.id)) {
                replies_[message.id] = message.data;
                changed_.notify_all();
            }
        } else if (message.type == MessageType::Closed) {
            std::lock_guard lock(mutex_);
            if (awaitingClose_.count(message.id)) {
                closed_.insert(message.id);
                changed_.notify_all();
            }
        } else if (message.type == MessageType::Completed) {
            CompletionHandler done;
            {
                std::lock_guard lock(mutex_);
                auto found = completions_.find(Key{message.id, message.tag});
                if (found == completions_.end())
                    return;  // not ours: ignore
                done = std::move(found->second.done);
                const bool hadDeadline = found->second.deadline.has_value();
                completions_.erase(found);
                // A read's answer only puts the next look later: a sweep's reads
                // never touch the keeper.
                if (hadDeadline)
                    keeperLooksInTime();
            }
            const auto* bytes = reinterpret_cast<const uint8_t*>(message.data.data());
            done(Completion{message.code, message.value, std::span<const uint8_t>(bytes, message.data.size())});
        }
    }

    // The answer to an open, kept for the open that waits for it. An answer no
    // open waits for (never asked, or answered already) is the host breaking
    // the protocol: it is given up, and nothing is kept.
    void opened(const Message& message)
    {
        {
            std::lock_guard lock(mutex_);
            if (awaitingOpen_.count(message.id) != 0 && opened_.count(message.id) == 0) {
                opened_[message.id] = OpenOutcomeRaw{message.code, message.tag};
                changed_.notify_all();
                return;
            }
        }
        giveUp(devhost::unaskedOpenedReason(socketPath_, message.id));
    }

    // What the keeper does next.
    enum class Step { Wait, Ask, GiveUp };

    // The keeper: asks a quiet host whether it is alive and gives up one that lets
    // a deadline pass, until the connection breaks or stops.
    void keepTime()
    {
        std::unique_lock lock(mutex_);
        while (!stopping_ && !broken_) {
            Clock::time_point wakeAt;
            const Step step = nextStep(Clock::now(), wakeAt);
            if (step == Step::GiveUp) {
                lock.unlock();
                giveUp();
                return;
            }
            if (step == Step::Ask) {
                const uint64_t question = nextRequest_++;
                aliveQuestion_ = AliveQuestion{question, Clock::now()};
                lock.unlock();
                send(Message{MessageType::Unserved, question, 0, 0, 0, 0, {}});
                lock.lock();
            } else {
                keeperWakeAt_ = wakeAt;
                keeperWake_.wait_until(lock, wakeAt);
            }
        }
    }

    // With the lock held: whether the host has let a request's deadline pass or,
    // with only reads that wait for data pending, left the question it was asked a
    // whole limit without an answer while saying nothing else; whether to ask it
    // that question now, after half a limit of quiet; otherwise when to look again.
    // With nothing pending the keeper looks again half a limit from now, so that a
    // request sent meanwhile, due no earlier, need not wake it.
    Step nextStep(Clock::time_point now, Clock::time_point& wakeAt) const
    {
        wakeAt = now + limit_ / 2;
        if (completions_.empty())
            return Step::Wait;
        if (const std::optional<Clock::time_point> deadline = earliestDeadline()) {
            // a request due in time: its answer shows the host alive
            wakeAt = *deadline;
            return now >= *deadline ? Step::GiveUp : Step::Wait;
        }
        if (aliveQuestion_) {
            wakeAt = std::max(quietSince_, aliveQuestion_->askedAt) + limit_;
            return now >= wakeAt ? Step::GiveUp : Step::Wait;
        }
        wakeAt = quietSince_ + limit_ / 2;
        return now >= wakeAt ? Step::Ask : Step::Wait;
    }

    // With the lock held: the earliest deadline of the requests pending, none
    // when only reads that wait for data are.
    std::optional<Clock::time_point> earliestDeadline() const
    {
        std::optional<Clock::time_point> deadline;
        for (const auto& [key, pending] : completions_)
            if (pending.deadline && (!deadline || *pending.deadline < *deadline))
                deadline = pending.deadline;
        return deadline;
    }

    // With the lock held, a request completed or the question answered: wakes the
    // keeper when what is still pending must be looked at before it would look
    // again. It slept until the deadline of a request that has now been answered,
    // say, or until the question would have gone a limit unanswered, while a read
    // waits whose host must be asked again half a limit after this answer. With
    // nothing pending there is nothing to look at: the next request wakes it if
    // need be.
    void keeperLooksInTime()
    {
        if (completions_.empty())
            return;
        Clock::time_point look;
        nextStep(Clock::now(), look);
        wakeKeeperBy(look);
    }

    // The host closed the connection or went away: whatever is pending fails, and a
    // host given up earlier is silent no longer.
    void failEverything()
    {
        auto self = shared_from_this();  // a completion may drop the last other reference
        std::map<Key, Pending> pending;
        uint32_t status;
        {
            std::lock_guard lock(mutex_);
            broken_ = true;
            hostClosed_ = true;
            status = brokenStatus();
            pending.swap(completions_);
            changed_.notify_all();
            keeperWake_.notify_all();
        }
        fail(pending, status);
    }

    static void fail(std::map<Key, Pending>& pending, uint32_t status)
    {
        for (auto& [key, request] : pending)
            request.done(Completion{status, 0, {}});
    }

    // Waits, holding the lock, until `answered` holds or the connection breaks; a
    // host that lets answerLimit() pass first is given up.
    template <typename Answered>
    void await(std::unique_lock<std::mutex>& lock, Answered answered)
    {
        if (!changed_.wait_for(lock, limit_, [&] { return broken_ || answered(); })) {
            lock.unlock();
            giveUp();
            lock.lock();
        }
    }

    // With the lock held, the connection broken: what its requests fail with, as
    // the host was given up or went away.
    uint32_t brokenStatus() const { return givenUpAt_ ? status::IoTimeout : status::DeviceNotConnected; }

    // With the lock held: keeps a request sent until its answer, with the time it
    // is due by (none for a read that waits for data), and has the keeper look at
    // it in time.
    void track(const Key& key, bool waitsForData, CompletionHandler done)
    {
        const Clock::time_point now = Clock::now();
        if (completions_.empty())
            quietSince_ = now;  // the host owes nothing older
        std::optional<Clock::time_point> deadline;
        if (!waitsForData)
            deadline = now + limit_;
        completions_.emplace(key, Pending{std::move(done), deadline});
        wakeKeeperBy(deadline.value_or(quietSince_ + limit_ / 2));
    }

    // With the lock held: wakes the keeper unless it looks again by `due` anyway.
    // Requests sent one after another, as a sweep's reads are, leave it asleep.
    void wakeKeeperBy(Clock::time_point due)
    {
        if (due >= keeperWakeAt_)
            return;
        keeperWakeAt_ = due;
        keeperWake_.notify_all();
    }

    // The host did not answer in time: see the class's comment.
    void giveUp() { giveUp(devhost::noAnswerReason(socketPath_, limit_)); }

    // The host is given up for `reason`: see the class's comment.
    void giveUp(std::string reason)
    {
        auto self = shared_from_this();
        std::map<Key, Pending> pending;
        {
            std::lock_guard lock(mutex_);
            if (broken_)
                return;
            broken_ = true;
            givenUpAt_ = Clock::now();
            givenUpReason_ = std::move(reason);
            pending.swap(completions_);
            changed_.notify_all();
            keeperWake_.notify_all();
            ::shutdown(fd_, SHUT_WR);
        }
        fail(pending, status::IoTimeout);
    }

    struct OpenOutcomeRaw {
        uint32_t status;
        uint64_t handle;
    };

    const int fd_;
    const std::filesystem::path socketPath_;
    const std::optional<devhost::SocketFile> socketFile_;  // the host's, when connected
    const std::chrono::milliseconds limit_ = devhost::answerLimit();  // read once, not at every request
    std::thread reader_;
    std::thread keeper_;
    std::mutex sendMutex_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;     // an answer came, or the connection broke
    std::condition_variable keeperWake_;  // the pending requests changed, or the connection ends
    bool broken_ = false;
    bool stopping_ = false;
    bool hostClosed_ = false;                        // the host closed the connection or went away
    std::optional<Clock::time_point> givenUpAt_;     // when the host was given up
    std::string givenUpReason_;                      // ... and why
    Clock::time_point keeperWakeAt_ = Clock::time_point::max();  // when the keeper looks again
    uint64_t nextRequest_ = 1;                       // the numbers of opens and questions
    Clock::time_point quietSince_ = Clock::now();    // the host's last word, or the first request after
    struct AliveQuestion {
        uint64_t id;
        Clock::time_point askedAt;
    };
    std::optional<AliveQuestion> aliveQuestion_;     // the question asked to see the host alive
    std::set<uint64_t> awaitingOpen_;             // opens a caller waits for
    std::map<uint64_t, OpenOutcomeRaw> opened_;  // ... that the host has answered
    std::set<uint64_t> awaitingReply_;         // questions a caller waits for
    std::map<uint64_t, std::string> replies_;  // ... that the host has answered
    std::set<uint64_t> awaitingClose_;  // closes a caller waits for
    std::set<uint64_t> closed_;         // ... that the host has answered
    std::map<Key, Pending> completions_;
};

namespace {

class HostChannel : public DeviceChannel {
public:
    HostChannel(std::shared_ptr<DeviceHostTransport::Connection> connection, uint64_t handle)
        : connection_(std::move(connection)), handle_(handle)
    {
    }

    void submit(uint64_t tag, uint32_t code, std::span<const uint8_t> input, uint32_t outputLength,
                bool waitsForData, CompletionHandler done) override
    {
        connection_->submit(Message{MessageType::Control, handle_, tag, code, outputLength, 0, bytes(input)},
                            waitsForData, std::move(done));
    }
    void read(uint64_t tag, std::span<const uint8_t> buffer, CompletionHandler done) override
    {
        connection_->submit(Message{MessageType::Read, handle_, tag, 0, static_cast<uint32_t>(buffer.size()), 0,
                                    bytes(buffer)},
                            /*waitsForData=*/true, std::move(done));
    }
    void write(uint64_t tag, std::span<const uint8_t> data, CompletionHandler done) override
    {
        connection_->submit(Message{MessageType::Write, handle_, tag, 0, 0, 0, bytes(data)}, /*waitsForData=*/false,
                            std::move(done));
    }
    void cancel(uint64_t tag) override { connection_->cancel(handle_, tag); }
    void cleanup() override { connection_->send(Message{MessageType::Cleanup, handle_, 0, 0, 0, 0, {}}); }
    void close() override { connection_->close(handle_); }
    // The host is given up, as one that does not answer is, so that every caller
    // that says the host's reason on a time-out says this one.
    uint32_t countPastRoom(uint64_t /*tag*/, uint32_t claimed, uint32_t room) override
    {
        connection_->countPastRoom(claimed, room);
        return status::IoTimeout;
    }

private:
    static std::string bytes(std::span<const uint8_t> data)
    {
        return std::string(reinterpret_cast<const char*>(data.data()), data.size());
    }

    const std::shared_ptr<DeviceHostTransport::Connection> connection_;
    const uint64_t handle_;
};

}  // namespace

OpenOutcome DeviceHostTransport::Connection::open(std::string_view name, uint32_t access, uint32_t shareMode)
{
    uint64_t request;
    {
        std::lock_guard lock(mutex_);
        if (broken_)
            return {brokenStatus(), nullptr};
        request = nextRequest_++;
        awaitingOpen_.insert(request);
    }
    send(Message{MessageType::Open, request, 0, 0, access, shareMode, std::string(name)});

    std::unique_lock lock(mutex_);
    await(lock, [&] { return opened_.count(request) != 0; });
    awaitingOpen_.erase(request);
    auto found = opened_.find(request);
    if (found == opened_.end())
        return {brokenStatus(), nullptr};
    const OpenOutcomeRaw outcome = found->second;
    opened_.erase(found);
    lock.unlock();
    if (!statusSucceeded(outcome.status))
        return {outcome.status, nullptr};
    return {outcome.status, std::make_shared<HostChannel>(shared_from_this(), outcome.handle)};
}

struct DeviceHostTransport::Impl {
    std::optional<std::filesystem::path> socketPath;  // empty: the default, read at each connect
    std::mutex mutex;
    std::shared_ptr<Connection> connection;
    // A path whose host let the limit pass with its queue full: asked again without
    // waiting for room, until a connect there succeeds.
    std::optional<std::filesystem::path> fullQueue;

    std::filesystem::path path() const { return socketPath ? *socketPath : devhost::defaultSocketPath(); }

    // With the mutex held: the reason while the host on `path` was given up and is
    // left alone (DeviceHostTransport.h); empty otherwise. Its socket file is
    // looked at only then.
    std::string leftAlone(const std::filesystem::path& path) const
    {
        if (!connection || connection->socketPath() != path)
            return {};
        std::string reason = connection->unanswered();
        return !reason.empty() && connection->sameHostListens() ? reason : std::string();
    }
};

DeviceHostTransport::DeviceHostTransport() : impl_(std::make_unique<Impl>()) {}

DeviceHostTransport::DeviceHostTransport(std::filesystem::path socketPath) : impl_(std::make_unique<Impl>())
{
    impl_->socketPath = std::move(socketPath);
}

DeviceHostTransport::~DeviceHostTransport()
{
    if (impl_->connection)
        impl_->connection->stop();
}

std::shared_ptr<DeviceHostTransport::Connection> DeviceHostTransport::connection(std::string* failure, bool* noAnswer)
{
    auto fail = [&](std::string reason, bool unanswered) -> std::shared_ptr<Connection> {
        if (failure)
            *failure = std::move(reason);
        if (noAnswer)
            *noAnswer = unanswered;
        return nullptr;
    };
    std::lock_guard lock(impl_->mutex);
    const std::filesystem::path path = impl_->path();
    if (impl_->connection && !impl_->connection->isBroken())
        return impl_->connection;
    if (std::string reason = impl_->leftAlone(path); !reason.empty())
        return fail(std::move(reason), true);
    if (impl_->connection)
        impl_->connection->stop();
    impl_->connection.reset();

    std::string error;
    bool fullQueue = false;
    const int fd = devhost::connectTo(path, error, &fullQueue, impl_->fullQueue != path);
    if (fd < 0) {
        if (fullQueue)
            impl_->fullQueue = path;
        return fullQueue ? fail(error, true) : fail(noHostReason(error), false);
    }
    impl_->fullQueue.reset();
    impl_->connection = std::make_shared<Connection>(fd, path);
    impl_->connection->start();
    return impl_->connection;
}

std::vector<std::string> DeviceHostTransport::unservedReasons()
{
    std::string failure;
    std::shared_ptr<Connection> link = connection(&failure);
    return link ? link->unservedReasons() : std::vector<std::string>{failure};
}

std::string DeviceHostTransport::silence()
{
    std::lock_guard lock(impl_->mutex);
    return impl_->leftAlone(impl_->path());
}

OpenOutcome DeviceHostTransport::open(std::string_view name, uint32_t access, uint32_t shareMode)
{
    bool noAnswer = false;
    std::shared_ptr<Connection> link = connection(nullptr, &noAnswer);
    if (!link)  // no device host, no device either; or a host given up
        return {noAnswer ? status::IoTimeout : status::ObjectNameNotFound, nullptr};
    return link->open(name, access, shareMode);
}

}  // namespace usermode
