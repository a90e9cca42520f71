#include "usermode/DeviceHostTransport.h"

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
// reader thread takes the host's answers and runs the waiting completions.
//
// Every wait for the host is bounded by answerLimit(). A host that lets it pass (an
// answer that does not come, a message it does not take) is given up: the
// connection is broken at once, its pending requests fail, nothing more is sent
// and the host is told the program is done (its end for writing is shut, so a host
// that recovers closes the program's handles). Until the host then closes the
// connection, or goes away, the connection is silent: the transport fails its
// requests at once with the reason rather than asking the same host again.
class DeviceHostTransport::Connection : public std::enable_shared_from_this<Connection> {
public:
    Connection(int fd, std::filesystem::path socketPath) : fd_(fd), socketPath_(std::move(socketPath)) {}

    ~Connection()
    {
        ::shutdown(fd_, SHUT_RDWR);
        if (reader_.joinable()) {
            if (reader_.get_id() == std::this_thread::get_id())
                reader_.detach();  // the reader is on its way out and touches nothing more
            else
                reader_.join();
        }
        ::close(fd_);
    }

    void start()
    {
        reader_ = std::thread([this] { readLoop(); });
    }

    // Ends the connection: the reader fails whatever is pending and returns.
    void stop()
    {
        ::shutdown(fd_, SHUT_RDWR);
        if (reader_.joinable() && reader_.get_id() != std::this_thread::get_id())
            reader_.join();
    }

    bool isBroken() const
    {
        std::lock_guard lock(mutex_);
        return broken_;
    }

    // The reason while the host, given up, has neither closed the connection nor
    // gone away; empty otherwise.
    std::string silence() const
    {
        std::lock_guard lock(mutex_);
        return silence_;
    }

    const std::filesystem::path& socketPath() const { return socketPath_; }

    OpenOutcome open(std::string_view name, uint32_t access, uint32_t shareMode);

    // Asks the host why it serves no instrument; its answer's lines, none when the
    // connection breaks, or the silence's reason when no answer comes in time.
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
            return silence_.empty() ? std::vector<std::string>{} : std::vector<std::string>{silence_};
        const std::string text = std::move(found->second);
        replies_.erase(found);
        return linesOf(text);
    }

    // Sends a request (Control, Read or Write) whose answer is a Completed message.
    void submit(const Message& message, CompletionHandler done)
    {
        {
            std::lock_guard lock(mutex_);
            if (!broken_) {
                completions_.emplace(Key{message.id, message.tag}, std::move(done));
                done = nullptr;
            }
        }
        if (done) {
            done(Completion{status::DeviceNotConnected, 0, {}});
            return;
        }
        send(message);  // a failed send breaks the connection; the reader fails the request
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

    // Sends a message unless the connection is broken. A host that takes none of
    // its bytes for answerLimit() is given up.
    void send(const Message& message)
    {
        {
            std::lock_guard lock(mutex_);
            if (broken_)
                return;
        }
        bool sent;
        int error;
        {
            std::lock_guard lock(sendMutex_);
            sent = devhost::writeAll(fd_, devhost::encodeMessage(message), limit_);
            error = errno;
        }
        if (sent)
            return;
        if (error == EAGAIN || error == EWOULDBLOCK) {
            giveUp();
            return;
        }
        std::lock_guard lock(mutex_);
        if (silence_.empty())
            ::shutdown(fd_, SHUT_RDWR);  // the host went away: the reader fails what is pending
    }

private:
    using Key = std::pair<uint64_t, uint64_t>;  // handle, tag

    void readLoop()
    {
        devhost::MessageReader reader(fd_);
        while (std::optional<Message> message = reader.next())
            dispatch(*message);
        failEverything();
    }

    void dispatch(const Message& message)
    {
        if (message.type == MessageType::Opened) {
            std::lock_guard lock(mutex_);
            opened_[message.id] = OpenOutcomeRaw{message.code, message.tag};
            changed_.notify_all();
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
                done = std::move(found->second);
                completions_.erase(found);
            }
            const auto* bytes = reinterpret_cast<const uint8_t*>(message.data.data());
            done(Completion{message.code, message.value, std::span<const uint8_t>(bytes, message.data.size())});
        }
    }

    // The host closed the connection or went away: whatever is pending fails, and a
    // host given up earlier is silent no longer.
    void failEverything()
    {
        auto self = shared_from_this();  // a completion may drop the last other reference
        std::map<Key, CompletionHandler> pending;
        {
            std::lock_guard lock(mutex_);
            broken_ = true;
            silence_.clear();
            pending.swap(completions_);
            changed_.notify_all();
        }
        fail(pending);
    }

    static void fail(std::map<Key, CompletionHandler>& pending)
    {
        for (auto& [key, done] : pending)
            done(Completion{status::DeviceNotConnected, 0, {}});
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

    // The host did not answer in time: see the class's comment.
    void giveUp()
    {
        auto self = shared_from_this();
        std::map<Key, CompletionHandler> pending;
        {
            std::lock_guard lock(mutex_);
            if (broken_)
                return;
            broken_ = true;
            silence_ = devhost::noAnswerReason(socketPath_, limit_);
            pending.swap(completions_);
            changed_.notify_all();
            ::shutdown(fd_, SHUT_WR);
        }
        fail(pending);
    }

    struct OpenOutcomeRaw {
        uint32_t status;
        uint64_t handle;
    };

    const int fd_;
    const std::filesystem::path socketPath_;
    const std::chrono::milliseconds limit_ = devhost::answerLimit();  // read once, not at every request
    std::thread reader_;
    std::mutex sendMutex_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    bool broken_ = false;
    std::string silence_;  // the reason, while the host given up is silent
    uint64_t nextRequest_ = 1;  // the numbers of opens and questions
    std::map<uint64_t, OpenOutcomeRaw> opened_;
    std::set<uint64_t> awaitingReply_;         // questions a caller waits for
    std::map<uint64_t, std::string> replies_;  // ... that the host has answered
    std::set<uint64_t> awaitingClose_;  // closes a caller waits for
    std::set<uint64_t> closed_;         // ... that the host has answered
    std::map<Key, CompletionHandler> completions_;
};

namespace {

class HostChannel : public DeviceChannel {
public:
    HostChannel(std::shared_ptr<DeviceHostTransport::Connection> connection, uint64_t handle)
        : connection_(std::move(connection)), handle_(handle)
    {
    }

    void submit(uint64_t tag, uint32_t code, std::span<const uint8_t> input, uint32_t outputLength,
                CompletionHandler done) override
    {
        connection_->submit(Message{MessageType::Control, handle_, tag, code, outputLength, 0, bytes(input)},
                            std::move(done));
    }
    void read(uint64_t tag, std::span<const uint8_t> buffer, CompletionHandler done) override
    {
        connection_->submit(Message{MessageType::Read, handle_, tag, 0, static_cast<uint32_t>(buffer.size()), 0,
                                    bytes(buffer)},
                            std::move(done));
    }
    void write(uint64_t tag, std::span<const uint8_t> data, CompletionHandler done) override
    {
        connection_->submit(Message{MessageType::Write, handle_, tag, 0, 0, 0, bytes(data)}, std::move(done));
    }
    void cancel(uint64_t tag) override { connection_->send(Message{MessageType::Cancel, handle_, tag, 0, 0, 0, {}}); }
    void cleanup() override { connection_->send(Message{MessageType::Cleanup, handle_, 0, 0, 0, 0, {}}); }
    void close() override { connection_->close(handle_); }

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
            return {status::DeviceNotConnected, nullptr};
        request = nextRequest_++;
    }
    send(Message{MessageType::Open, request, 0, 0, access, shareMode, std::string(name)});

    std::unique_lock lock(mutex_);
    await(lock, [&] { return opened_.count(request) != 0; });
    auto found = opened_.find(request);
    if (found == opened_.end())
        return {status::DeviceNotConnected, nullptr};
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

std::shared_ptr<DeviceHostTransport::Connection> DeviceHostTransport::connection(std::string* failure)
{
    std::lock_guard lock(impl_->mutex);
    const std::filesystem::path path = impl_->socketPath ? *impl_->socketPath : devhost::defaultSocketPath();
    if (impl_->connection && !impl_->connection->isBroken())
        return impl_->connection;
    if (impl_->connection && impl_->connection->socketPath() == path) {
        // The host on this path was given up and has not spoken since: not asked again.
        if (std::string silence = impl_->connection->silence(); !silence.empty()) {
            if (failure)
                *failure = std::move(silence);
            return nullptr;
        }
    }
    if (impl_->connection)
        impl_->connection->stop();
    impl_->connection.reset();

    std::string error;
    bool noAnswer = false;
    const int fd = devhost::connectTo(path, error, &noAnswer, impl_->fullQueue != path);
    if (fd < 0) {
        if (noAnswer)
            impl_->fullQueue = path;
        if (failure)
            *failure = noAnswer ? error : noHostReason(error);
        return nullptr;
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

OpenOutcome DeviceHostTransport::open(std::string_view name, uint32_t access, uint32_t shareMode)
{
    std::shared_ptr<Connection> link = connection();
    if (!link)
        return {status::ObjectNameNotFound, nullptr};  // no device host: no device either
    return link->open(name, access, shareMode);
}

}  // namespace usermode
