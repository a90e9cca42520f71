#include "devhost/ClientSession.h"

#include <algorithm>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

#include "devhost/ControlCommands.h"
#include "usermode/Win32Error.h"

namespace devhost {

namespace {

// Status values sent back for requests the session refuses itself.
constexpr uint32_t kInvalidHandle = 0xC0000008;
constexpr uint32_t kInvalidParameter = 0xC000000D;
constexpr uint32_t kNameInvalid = 0xC0000033;
constexpr uint32_t kInsufficientResources = 0xC000009A;

// What a request holds in the host until its answer has been handed to the socket:
// the kernel's buffer for it, as large as its room whatever the program sent (a
// read's length, a control request's larger of input and output), or a write's
// bytes; and the host's own memory for the request.
std::size_t roomOf(const Message& message)
{
    const std::size_t output = message.type == MessageType::Write ? 0 : message.value;
    return std::max(message.data.size(), output) + kRequestCost;
}

// A device name from a client is one plain word: it is put after the link prefix and
// must not lead anywhere else in the kernel's name space.
bool isPlainDeviceName(const std::string& name)
{
    if (name.empty() || name.size() > 64)
        return false;
    for (char c : name) {
        const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
        if (!plain)
            return false;
    }
    return true;
}

std::u16string linkName(const std::string& name)
{
    std::u16string link = u"\\DosDevices\\";
    for (char c : name)
        link.push_back(static_cast<char16_t>(static_cast<unsigned char>(c)));
    return link;
}

}  // namespace

ClientSession::ClientSession(int fd, kernel::UserIo& io, ControlCommands& commands,
                             std::shared_ptr<RoomUnderWay> room, pid_t program)
    : fd_(fd), io_(io), commands_(commands), outbox_(std::make_shared<Outbox>(fd)), room_(std::move(room)),
      program_(program)
{
}

ClientSession::~ClientSession()
{
    if (reader_.joinable() && reader_.get_id() == std::this_thread::get_id())
        reader_.detach();  // the reader let go of the last reference on its way out
    stopReading();
    finish();
    ::close(fd_);
}

void ClientSession::start()
{
    reader_ = std::thread([self = shared_from_this()] { self->readLoop(); });
}

void ClientSession::stopReading()
{
    ::shutdown(fd_, SHUT_RD);
    outbox_->release();  // a reader held back by the backlog ends too
}

void ClientSession::joinReader()
{
    if (reader_.joinable() && reader_.get_id() != std::this_thread::get_id())
        reader_.join();
}

void ClientSession::beginFinish()
{
    beginFinish(endedAt_ + Outbox::kSendLimit);
}

void ClientSession::beginFinish(std::chrono::steady_clock::time_point deadline)
{
    outbox_->beginClose(deadline);
}

bool ClientSession::isFinished() const
{
    return done_ && outbox_->isClosed();
}

void ClientSession::finish()
{
    joinReader();
    outbox_->close();
    ::shutdown(fd_, SHUT_RDWR);
}

void ClientSession::readLoop()
{
    MessageReader reader(fd_);
    // No new request while the program leaves its answers unread past the backlog
    // limit; the drain, the stop and the cut-off end the wait.
    while (outbox_->awaitBacklogWithinLimit()) {
        if (!reader.hasMessage()) {
            outbox_->postEncoded(std::move(refusals_));
            refusals_.clear();
        }
        const std::optional<Message> message = reader.next();
        if (!message)
            break;
        dispatch(*message);
    }
    outbox_->postEncoded(std::move(refusals_));
    refusals_.clear();
    closeAllHandles();
    endedAt_ = std::chrono::steady_clock::now();
    done_ = true;
}

void ClientSession::dispatch(const Message& message)
{
    switch (message.type) {
    case MessageType::Open:
        open(message);
        break;
    case MessageType::Control:
    case MessageType::Read:
    case MessageType::Write:
        request(message);
        break;
    case MessageType::Cancel:
        if (owns(message.id))
            io_.cancel(message.id, message.tag);
        break;
    case MessageType::Cleanup:
        closeHandle(message.id);
        break;
    case MessageType::Close:
        answerWhenClosed(message.id);
        break;
    case MessageType::Command: {
        const ControlCommands::Reply reply = commands_.run(message.data);
        outbox_->post(Message{MessageType::Reply, message.id, 0, reply.ok ? 0u : 1u, 0, 0, reply.text});
        break;
    }
    case MessageType::Unserved: {
        std::string text;
        for (const std::string& reason : commands_.unservedReasons())
            text += reason + "\n";
        outbox_->post(Message{MessageType::Reply, message.id, 0, 0, 0, 0, text});
        break;
    }
    default:
        break;  // answers are not requests: ignored
    }
}

void ClientSession::open(const Message& message)
{
    if (!isPlainDeviceName(message.data)) {
        outbox_->post(Message{MessageType::Opened, message.id, 0, kNameInvalid, 0, 0, {}});
        return;
    }
    const uint64_t request = message.id;
    auto self = shared_from_this();
    std::lock_guard lock(mutex_);  // the ticket is recorded before the answer can use it
    const kernel::OpenTicket ticket = io_.beginOpen(
        linkName(message.data), message.value, message.share, [self, request](kernel::OpenResult result) {
        const bool opened = NT_SUCCESS(result.status);
        {
            std::lock_guard lock(self->mutex_);
            self->pendingOpens_.erase(request);
        }
        if (opened) {
            std::unique_lock lock(self->mutex_);
            if (self->ended_) {
                // The program went away while its open was held: nobody will use it.
                lock.unlock();
                self->io_.close(result.handle);
                return;
            }
            self->handles_.emplace(result.handle, HandleState{});
        }
        self->outbox_->post(Message{MessageType::Opened, request, opened ? result.handle : 0,
                                    static_cast<uint32_t>(result.status), 0, 0, {}});
    });
    pendingOpens_[request] = ticket;
}

void ClientSession::request(const Message& message)
{
    const uint64_t handle = message.id;
    const uint64_t tag = message.tag;
    if (!owns(handle)) {
        refuse(message, kInvalidHandle);
        return;
    }
    // A read's length is its buffer's: the bytes sent are its start, at most that long.
    const bool tooLong = message.value > kMaxData || (message.type == MessageType::Read && message.data.size() > message.value);
    if (tooLong) {
        refuse(message, kInvalidParameter);
        return;
    }
    // The programs' requests under way hold at most what the host's account allows,
    // however many they leave waiting on however many connections; one past that is
    // not started and is refused at once, as a request the kernel has no memory for is.
    RoomTaken room = room_->take(program_, roomOf(message));
    if (!room) {
        refuse(message, kInsufficientResources);
        return;
    }
    // The answer holds the room until it has been handed to the socket. A failed
    // request's answer carries no data (the programs take none from it), so a
    // cancelled read's answer does not carry its buffer back.
    auto held = std::make_shared<RoomTaken>(std::move(room));
    auto done = [outbox = outbox_, held, handle, tag](NTSTATUS status, std::vector<std::uint8_t> output,
                                                       std::size_t information) {
        std::string data;
        if (!usermode::statusIsError(static_cast<uint32_t>(status)))
            data.assign(output.begin(), output.end());
        std::vector<std::uint8_t>().swap(output);  // one copy at a time of a large buffer
        outbox->post(Message{MessageType::Completed, handle, tag, static_cast<uint32_t>(status),
                             static_cast<uint32_t>(information), 0, std::move(data)},
                     std::move(*held));
    };
    std::span<const std::uint8_t> data(reinterpret_cast<const std::uint8_t*>(message.data.data()), message.data.size());
    switch (message.type) {
    case MessageType::Read: {
        std::vector<std::uint8_t> buffer(data.begin(), data.end());
        buffer.resize(message.value);
        io_.read(handle, tag, std::move(buffer), done);
        break;
    }
    case MessageType::Write:
        io_.write(handle, tag, data, done);
        break;
    default:
        io_.deviceIoControl(handle, tag, message.code, data, message.value, done);
        break;
    }
}

void ClientSession::refuse(const Message& message, uint32_t status)
{
    refusals_ += encodeMessage(Message{MessageType::Completed, message.id, message.tag, status, 0, 0, {}});
}

bool ClientSession::owns(kernel::HandleId handle)
{
    std::lock_guard lock(mutex_);
    return handles_.count(handle) != 0;
}

void ClientSession::closeHandle(kernel::HandleId handle)
{
    {
        std::lock_guard lock(mutex_);
        auto it = handles_.find(handle);
        if (it == handles_.end() || it->second.cleanedUp)
            return;
        it->second.cleanedUp = true;
    }
    closeInKernel(handle);
}

void ClientSession::closeInKernel(kernel::HandleId handle)
{
    // The session may be gone by the time the close has run: its program with it.
    std::weak_ptr<ClientSession> session = weak_from_this();
    const NTSTATUS status = io_.close(handle, [session, handle] {
        if (std::shared_ptr<ClientSession> self = session.lock())
            self->handleClosed(handle);
    });
    if (!NT_SUCCESS(status))
        handleClosed(handle);  // nothing left of it to wait for
}

void ClientSession::handleClosed(kernel::HandleId handle)
{
    bool answer = false;
    {
        std::lock_guard lock(mutex_);
        auto it = handles_.find(handle);
        if (it == handles_.end())
            return;
        answer = it->second.closeAsked;
        handles_.erase(it);
    }
    if (answer)
        outbox_->post(Message{MessageType::Closed, handle, 0, 0, 0, 0, {}});
}

void ClientSession::answerWhenClosed(kernel::HandleId handle)
{
    bool known = false;
    bool cleanUpFirst = false;
    {
        std::lock_guard lock(mutex_);
        auto it = handles_.find(handle);
        known = it != handles_.end();
        if (known) {
            it->second.closeAsked = true;
            cleanUpFirst = !it->second.cleanedUp;
            it->second.cleanedUp = true;
        }
    }
    if (!known)
        outbox_->post(Message{MessageType::Closed, handle, 0, 0, 0, 0, {}});  // closed already, or never the program's
    else if (cleanUpFirst)
        closeInKernel(handle);  // a close without its clean-up: the kernel does both
}

void ClientSession::closeAllHandles()
{
    std::vector<std::pair<kernel::HandleId, bool>> handles;  // and whether it was cleaned up
    std::map<uint64_t, kernel::OpenTicket> opens;
    {
        std::lock_guard lock(mutex_);
        ended_ = true;
        for (auto& [handle, state] : handles_) {
            handles.emplace_back(handle, state.cleanedUp);
            state.cleanedUp = true;
        }
        opens.swap(pendingOpens_);
    }
    // An open the driver holds (a stopping device) is withdrawn; one that succeeds
    // anyway is closed by its answer, which sees the session ended.
    for (const auto& [request, ticket] : opens)
        io_.cancelOpen(ticket);
    // As a process exit closes its handles: whatever each has under way is
    // cancelled, those cleaned up already included, then the rest are closed.
    for (const auto& [handle, cleanedUp] : handles) {
        io_.cancel(handle);
        if (!cleanedUp)
            closeInKernel(handle);
    }
}

}  // namespace devhost
