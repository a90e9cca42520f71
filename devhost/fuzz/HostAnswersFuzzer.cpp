// Fuzz target: whatever a device host answers, as the device-file facade and
// r41-devctl's probe (InstrumentProbe.h) take it. The program lists instances 0
// and 1, echoes through instance 0, reads and writes its default pipes and makes
// requests of its own through the facade, while a host of the target's own
// answers each message the program sends with an answer made from the input.
//
// The input is one byte of what the program does (Program), then one answer for
// each message it sends (Answer, 5 bytes): most answer in kind with the message's
// handle and tag, a status, a count and output bytes of sizes near the request's
// room; some with another type, another handle or tag or not at all, or twice;
// some after a message of any type that nothing asked for, some in a frame cut
// short or malformed, and some only after a while, long enough for the
// transport's keeper to ask the host whether it is alive or to give it up (the
// answer limit is 1 s here). The host closes the connection and stops listening
// once the input is used up, a frame is cut, or the program has sent nothing for
// kQuiet, so that no input waits for the answer limit unless it asks to. Each
// input gets a fresh transport on a fresh socket in a private folder.
//
// Every byte count the program is given lies within the buffer it gave, and what
// the probe makes of one within that buffer; the sanitizers catch a read past one.

#include "InstrumentProbe.h"
#include "sarnic/IoControl.h"
#include "usermode/DeviceFile.h"
#include "usermode/DeviceHostProtocol.h"
#include "usermode/DeviceHostTransport.h"
#include "usermode/LocalSocket.h"

#include <array>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <optional>
#include <poll.h>
#include <string>
#include <string_view>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;
using devhost::Message;
using devhost::MessageType;
using namespace std::chrono_literals;

// How long the host waits for the program's next message before it leaves.
constexpr auto kQuiet = 5ms;

void check(bool condition, const char* what)
{
    if (!condition) {
        std::fprintf(stderr, "host answers: %s\n", what);
        std::abort();
    }
}

// The first byte of the input: what the program does, in this order.
struct Program {
    enum : uint8_t { List = 1, Echo = 2, Read = 4, Write = 8, OwnRequests = 16, NoWait = 32 };
    uint8_t does = 0;
    // The room of a read and of the program's own requests (bits 6 and 7).
    uint32_t room() const { return std::array<uint32_t, 4>{1, 8, 18, 64}[does >> 6]; }
    // How long the echo and the read wait for data before they cancel it.
    std::chrono::milliseconds wait() const { return does & NoWait ? 0ms : 1ms; }
};

// The answer to one message, 5 bytes of the input.
struct Answer {
    uint8_t how;     // bits 0-1: 2 gives the next handle, 3 the next tag (or request
                     // number) in place of the message's; bits 2-3: 3 answers with
                     // kTypes[fill % 4] in place of the answer the message calls for;
                     // bit 4: no answer; bit 5: the answer twice; bits 6-7 (Before):
                     // 1 sends an unasked message first, 2 a damaged frame in place of
                     // the answer, 3 waits a while first
    uint8_t status;  // kStatuses[status % 16]
    uint8_t count;   // count % 8: the room, the room, the bytes sent, half the room,
                     // one past the room, 0, 4294967295, count / 8; for an Opened,
                     // 7 gives the last handle again, else a new one
    uint8_t size;    // size % 4: the room, half of it, 0, size / 4 bytes; the wait
                     // before the answer: (size % 16) * kWaitStep
    uint8_t fill;    // the value of every output byte; the type of an unasked
                     // message (kEveryType) and how a frame is damaged (Damage)
};

// What comes before the answer, or in its place (Answer::how, bits 6-7).
enum class Before : uint8_t { Nothing = 0, Unasked = 1, Damaged = 2, Wait = 3 };

// How a damaged frame is damaged (Answer::fill % 4).
enum class Damage : uint8_t { Cut = 0, ShorterThanAHeader = 1, PastTheLargest = 2, UnknownType = 3 };

// A step of the wait before an answer: 15 of them pass the answer limit.
constexpr auto kWaitStep = 100ms;

constexpr MessageType kTypes[] = {MessageType::Opened, MessageType::Completed, MessageType::Reply,
                                  MessageType::Closed};
// Every type, the program's own among them, for messages nothing asked for.
constexpr MessageType kEveryType[] = {
    MessageType::Opened,  MessageType::Completed, MessageType::Reply,   MessageType::Closed,
    MessageType::Open,    MessageType::Control,   MessageType::Cancel,  MessageType::Cleanup,
    MessageType::Close,   MessageType::Command,   MessageType::Read,    MessageType::Write,
    MessageType::Unserved,
};
constexpr uint32_t kStatuses[16] = {
    usermode::status::Success,     usermode::status::Success,      usermode::status::Success,
    usermode::status::Success,     usermode::status::Success,      usermode::status::Success,
    usermode::status::Pending,     0x80000005 /* a warning */,     usermode::status::IoDeviceError,
    usermode::status::Cancelled,   usermode::status::IoTimeout,    usermode::status::DeviceNotConnected,
    usermode::status::Unsuccessful, usermode::status::NoSuchDevice, usermode::status::InvalidParameter,
    0xFFFFFFFF,
};

// The answer a message calls for; none for a cleanup.
std::optional<MessageType> answerTypeOf(MessageType type)
{
    switch (type) {
    case MessageType::Open: return MessageType::Opened;
    case MessageType::Control:
    case MessageType::Read:
    case MessageType::Write:
    case MessageType::Cancel: return MessageType::Completed;
    case MessageType::Close: return MessageType::Closed;
    case MessageType::Unserved:
    case MessageType::Command: return MessageType::Reply;
    default: return std::nullopt;
    }
}

// A device host on a socket of its own that answers the one connection it takes
// from the input, and leaves (the connection and the socket closed) when the input
// is used up, the program is quiet for kQuiet, or stop() is called.
class AnsweringHost {
public:
    AnsweringHost(const fs::path& socketPath, std::string_view answers) : answers_(answers)
    {
        std::string error;
        check(devhost::prepareSocketFolder(socketPath, error), "cannot make the socket's folder");
        listener_ = devhost::listenOn(socketPath, error);
        check(listener_ >= 0, "cannot listen");
        server_ = std::thread([this] { serve(); });
    }
    ~AnsweringHost() { stop(); }

    void stop()
    {
        {
            std::lock_guard lock(mutex_);
            if (connection_ >= 0 || listener_ >= 0)
                ::shutdown(connection_ >= 0 ? connection_ : listener_, SHUT_RDWR);
        }
        if (server_.joinable())
            server_.join();
    }

private:
    void serve()
    {
        pollfd ready{listener_, POLLIN, 0};
        const int fd = ::poll(&ready, 1, 2000) == 1 ? ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC) : -1;
        {
            std::lock_guard lock(mutex_);
            connection_ = fd;
        }
        if (fd >= 0) {
            devhost::MessageReader reader(fd);
            while (std::optional<Message> message = reader.next(std::chrono::steady_clock::now() + kQuiet))
                if (!answer(fd, *message))
                    break;
        }
        std::lock_guard lock(mutex_);
        for (int* open : {&connection_, &listener_})
            if (*open >= 0)
                ::close(std::exchange(*open, -1));
    }

    // Answers one message as the input says; false once the input is used up or
    // a frame was cut (the host then leaves, as one that died mid-frame).
    bool answer(int fd, const Message& message)
    {
        if (answers_.size() < sizeof(Answer))
            return false;
        const auto* bytes = reinterpret_cast<const uint8_t*>(answers_.data());
        const Answer a{bytes[0], bytes[1], bytes[2], bytes[3], bytes[4]};
        answers_.remove_prefix(sizeof(Answer));

        const auto before = static_cast<Before>(a.how >> 6);
        if (before == Before::Wait)
            std::this_thread::sleep_for((a.size % 16) * kWaitStep);
        if (before == Before::Unasked && !devhost::writeAll(fd, devhost::encodeMessage(unasked(message, a))))
            return false;
        std::optional<MessageType> type = answerTypeOf(message.type);
        if (((a.how >> 2) & 3) == 3)
            type = kTypes[a.fill % 4];
        if (!type || (a.how & 16))
            return true;
        const std::string frame = devhost::encodeMessage(made(*type, message, a));
        if (before == Before::Damaged)
            return sendDamaged(fd, frame, static_cast<Damage>(a.fill % 4));
        const bool sent = devhost::writeAll(fd, frame) && (!(a.how & 32) || devhost::writeAll(fd, frame));
        return sent;
    }

    Message made(MessageType type, const Message& message, const Answer& a)
    {
        const uint32_t room = devhost::answerRoom(message);
        const uint32_t sizes[] = {room, room / 2, 0, uint32_t{a.size} / 4};
        const uint32_t size = sizes[a.size % 4];
        const uint32_t counts[] = {room, room, size, room / 2, room + 1, 0, 4294967295, uint32_t{a.count} / 8};
        const bool otherHandle = (a.how & 3) == 2;
        const bool otherTag = (a.how & 3) == 3;
        Message out{type, message.id + otherHandle, message.tag + otherTag, kStatuses[a.status % 16],
                    counts[a.count % 8], 0, std::string(size, static_cast<char>(a.fill))};
        if (type == MessageType::Opened) {
            out.id = message.id + otherTag;
            out.tag = a.count % 8 == 7 ? lastHandle_ : ++lastHandle_;
        }
        return out;
    }

    // A message nothing asked for: of any type, naming the message's handle or
    // request number, or one near it.
    Message unasked(const Message& message, const Answer& a)
    {
        const MessageType type = kEveryType[a.fill % std::size(kEveryType)];
        Message out = made(type, message, a);
        out.id = message.id + a.count % 4;
        return out;
    }

    // The frame damaged; false when it was cut, and the host leaves.
    static bool sendDamaged(int fd, std::string frame, Damage damage)
    {
        const auto setLength = [&](uint32_t length) {
            for (int i = 0; i < 4; ++i)
                frame[static_cast<std::size_t>(i)] = static_cast<char>(length >> (8 * i));
        };
        switch (damage) {
        case Damage::Cut:
            devhost::writeAll(fd, std::string_view(frame).substr(0, frame.size() / 2));
            return false;
        case Damage::ShorterThanAHeader: setLength(3); break;
        case Damage::PastTheLargest: setLength(devhost::kMaxData + 64); break;
        case Damage::UnknownType: frame[4] = static_cast<char>(0xEE); break;
        }
        return devhost::writeAll(fd, frame);
    }

    std::string_view answers_;
    std::thread server_;
    std::mutex mutex_;
    int listener_ = -1;
    int connection_ = -1;
    uint64_t lastHandle_ = 0;
};

// Requests of the program's own through the facade, each into a buffer of just
// its room.
void ownRequests(uint32_t room)
{
    using namespace usermode;
    DeviceFile file = DeviceFile::open("\\\\.\\Quillon0", kGenericRead | kGenericWrite, kShareRead | kShareWrite);
    if (!file.isValid())
        return;
    std::vector<uint8_t> output(room);
    auto within = [](const IoResult& r, uint32_t limit) { check(r.bytes <= limit, "a count past the buffer given"); };
    within(file.control(sarnic::IOCTL_QUILLON_GET_DEVICE_DESCRIPTOR, "in", 2, output.data(), room), room);
    within(file.read(output.data(), room), room);
    within(file.write("hello", 5), 5);
    within(file.control(sarnic::IOCTL_QUILLON_WRITE_PIPE(0), "hello", 5, nullptr, 0), 5);
}

void run(Program program)
{
    if (program.does & Program::List)
        for (const devhost::InstrumentInfo& info : devhost::listInstruments(1))
            check(!info.serial || info.serial->size() <= 128, "a serial number longer than its buffer holds");
    std::string received, error;
    if (program.does & Program::Echo)
        devhost::echoThrough(0, 0, 1, "hello", received, error, program.wait());
    if (program.does & Program::Read) {
        devhost::readDefaultPipe(0, program.room(), program.wait(), received, error);
        check(received.size() <= program.room(), "a read longer than its buffer");
    }
    if (program.does & Program::Write) {
        uint32_t sent = 0;
        devhost::writeDefaultPipe(0, "hi", sent, error);
        check(sent <= 2, "a write of more than was sent");
    }
    if (program.does & Program::OwnRequests)
        ownRequests(program.room());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    std::signal(SIGPIPE, SIG_IGN);
    // The host leaves when the program is quiet, long before, unless an answer
    // waits a while first (Before::Wait), for the keeper to run.
    ::setenv("R41_DEVHOST_ANSWER_SECONDS", "1", 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1)
        return 0;
    const char* tmp = std::getenv("TMPDIR");
    std::string folder = (fs::path(tmp && *tmp ? tmp : "/tmp") / "r41-answers.XXXXXX").string();
    check(::mkdtemp(folder.data()) != nullptr, "cannot make a private folder");
    const fs::path socket = fs::path(folder) / "host" / "devhost.sock";
    {
        AnsweringHost host(socket, std::string_view(reinterpret_cast<const char*>(data) + 1, size - 1));
        usermode::setDeviceTransport(std::make_shared<usermode::DeviceHostTransport>(socket));
        run(Program{data[0]});
        usermode::setDeviceTransport(nullptr);  // the program leaves: its connection ends
    }
    fs::remove_all(folder);
    return 0;
}
