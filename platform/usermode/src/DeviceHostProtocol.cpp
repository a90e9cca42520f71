/*
 * Frames messages between clients and the device host as a 4-byte little-endian length, then a
 * 29-byte header (type, id, tag, code, value, share), then the data, the length counting header
 * and data. encodeMessage builds a frame. readMessage reads one with blocking reads, while
 * MessageReader buffers what arrives so that several frames from one read are handed out one at a
 * time, optionally against a deadline. writeAll sends a whole frame, with or without a time limit.
 * answerRoom and the reason functions serve clients checking a host's answers.
 */
#include "usermode/DeviceHostProtocol.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace devhost {

namespace {

// One type byte, id and tag of 8 bytes each, then code, value and share of 4 bytes each: 29 bytes.
constexpr size_t kHeaderSize = 1 + 8 + 8 + 4 + 4 + 4;

// Lowest byte first: putLe(out, 0x0102, 2) appends 0x02 then 0x01, and getLe reads them back as
// 0x0102.
void putLe(std::string& out, uint64_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

uint64_t getLe(const unsigned char* in, int bytes)
{
    uint64_t value = 0;
    for (int i = 0; i < bytes; ++i)
        value |= static_cast<uint64_t>(in[i]) << (8 * i);
    return value;
}

// Storage grows with the bytes that arrive, at most this much a read: a frame's
// length is the peer's claim, not yet its bytes.
constexpr size_t kReadStep = 64u << 10;

// Waits until the socket is ready for the events or the time comes: false when the
// time came first; true when it is ready, or when poll fails (the call that
// follows gives the error).
bool readyBefore(int fd, short events, std::chrono::steady_clock::time_point until)
{
    for (;;) {
        // Rounding up keeps a wait with under a millisecond left from counting as over; each pass
        // recomputes what is left, so a poll cut short by EINTR resumes with only the remaining
        // time.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return false;
        pollfd ready{fd, events, 0};
        // The cap keeps the count within poll's int argument; a longer wait just loops.
        const int n = ::poll(&ready, 1, static_cast<int>(std::min<long long>(left.count(), 60000)));
        if (n > 0 || (n < 0 && errno != EINTR))
            return true;
    }
}

bool readAll(int fd, void* buffer, size_t size)
{
    auto* p = static_cast<char*>(buffer);
    while (size) {
        const ssize_t n = ::read(fd, p, size);
        if (n < 0 && errno == EINTR)
            continue;
        // A read of 0 bytes is the peer closing before the whole buffer came, and fails like an
        // error.
        if (n <= 0)
            return false;
        p += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

bool isKnownType(uint8_t type)
{
    // Switching over the enum's values refuses a byte that names no message type before it is cast
    // and used.
    switch (static_cast<MessageType>(type)) {
    case MessageType::Open:
    case MessageType::Control:
    case MessageType::Cancel:
    case MessageType::Cleanup:
    case MessageType::Close:
    case MessageType::Command:
    case MessageType::Read:
    case MessageType::Write:
    case MessageType::Unserved:
    case MessageType::Opened:
    case MessageType::Completed:
    case MessageType::Reply:
    case MessageType::Closed:
        return true;
    }
    return false;
}

bool frameLengthIsValid(uint64_t length)
{
    // The length must hold the whole header and at most kMaxData bytes of data.
    return length >= kHeaderSize && length - kHeaderSize <= kMaxData;
}

// Decodes the header (and sets the type); false for an unknown type.
bool decodeHeader(const unsigned char* header, Message& message)
{
    if (!isKnownType(header[0]))
        return false;
    message.type = static_cast<MessageType>(header[0]);
    message.id = getLe(header + 1, 8);
    message.tag = getLe(header + 9, 8);
    message.code = static_cast<uint32_t>(getLe(header + 17, 4));
    message.value = static_cast<uint32_t>(getLe(header + 21, 4));
    message.share = static_cast<uint32_t>(getLe(header + 25, 4));
    return true;
}

}  // namespace

std::string encodeMessage(const Message& message)
{
    std::string out;
    out.reserve(4 + kHeaderSize + message.data.size());
    // The prefix counts header and data but not its own 4 bytes: a message with 5 data bytes gets
    // 34.
    putLe(out, kHeaderSize + message.data.size(), 4);
    out.push_back(static_cast<char>(message.type));
    putLe(out, message.id, 8);
    putLe(out, message.tag, 8);
    putLe(out, message.code, 4);
    putLe(out, message.value, 4);
    putLe(out, message.share, 4);
    out += message.data;
    return out;
}

std::optional<Message> readMessage(int fd)
{
    unsigned char lengthBytes[4];
    if (!readAll(fd, lengthBytes, sizeof lengthBytes))
        return std::nullopt;
    const uint64_t length = getLe(lengthBytes, 4);
    // A bad length fails before any of the claimed bytes are read or stored.
    if (!frameLengthIsValid(length))
        return std::nullopt;

    unsigned char header[kHeaderSize];
    Message message;
    if (!readAll(fd, header, sizeof header) || !decodeHeader(header, message))
        return std::nullopt;
    const size_t dataSize = length - kHeaderSize;
    // Storage grows by kReadStep only as bytes arrive, so a peer claiming much and sending little
    // never gets the whole size allocated; 150 KiB of data comes in steps of 64, 64 and 22 KiB.
    while (message.data.size() < dataSize) {
        const size_t have = message.data.size();
        message.data.resize(have + std::min(dataSize - have, kReadStep));
        if (!readAll(fd, message.data.data() + have, message.data.size() - have))
            return std::nullopt;
    }
    return message;
}

// Makes at least `wanted` unread bytes available from start_; false on end of stream, a read error
// or a passed deadline. Bytes past the current frame stay buffered for the next call.
bool MessageReader::fill(size_t wanted)
{
    // Once everything buffered has been consumed, the buffer is emptied rather than kept.
    if (start_ > 0 && start_ == buffer_.size()) {
        buffer_.clear();
        start_ = 0;
    }
    while (buffer_.size() - start_ < wanted) {
        // More than 64 KiB of consumed bytes in front are dropped, so a long stream does not keep
        // growing the buffer.
        if (start_ > (64u << 10)) {
            buffer_.erase(0, start_);
            start_ = 0;
        }
        if (!awaitBytes())
            return false;
        const size_t have = buffer_.size();
        // Room is added before the read and the size cut back to what arrived, so on failure the
        // buffer holds only the bytes it had.
        buffer_.resize(have + kReadStep);
        ssize_t n;
        do {
            n = ::read(fd_, buffer_.data() + have, buffer_.size() - have);
        } while (n < 0 && errno == EINTR);
        buffer_.resize(have + static_cast<size_t>(std::max<ssize_t>(n, 0)));
        if (n <= 0)
            return false;
    }
    return true;
}

bool MessageReader::awaitBytes()
{
    // Without a deadline this returns true and the read blocks; with one, timedOut_ tells a passed
    // deadline from a closed or failed socket.
    if (deadline_ && !readyBefore(fd_, POLLIN, *deadline_)) {
        timedOut_ = true;
        return false;
    }
    return true;
}

std::optional<Message> MessageReader::next(std::chrono::steady_clock::time_point deadline)
{
    // The deadline holds only for this call and is cleared after, so a later next() without one
    // blocks as before.
    deadline_ = deadline;
    timedOut_ = false;
    std::optional<Message> message = next();
    deadline_.reset();
    return message;
}

bool MessageReader::hasMessage() const
{
    const size_t have = buffer_.size() - start_;
    if (have < 4)
        return false;
    const uint64_t length = getLe(reinterpret_cast<const unsigned char*>(buffer_.data() + start_), 4);
    // An invalid length counts as a message so the caller calls next(), which fails on it, instead
    // of waiting for bytes that could never make it valid.
    return !frameLengthIsValid(length) || have >= 4 + length;
}

std::optional<Message> MessageReader::next()
{
    if (!fill(4))
        return std::nullopt;
    const uint64_t length = getLe(reinterpret_cast<const unsigned char*>(buffer_.data() + start_), 4);
    // The length is checked before fill, so a claim beyond the limit is never read into the
    // buffer.
    if (!frameLengthIsValid(length) || !fill(4 + length))
        return std::nullopt;
    const auto* frame = reinterpret_cast<const unsigned char*>(buffer_.data() + start_ + 4);
    Message message;
    if (!decodeHeader(frame, message))
        return std::nullopt;
    message.data.assign(buffer_, start_ + 4 + kHeaderSize, length - kHeaderSize);
    // start_ moves past the frame only once its header decoded.
    start_ += 4 + length;
    return message;
}


bool writeAll(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        // MSG_NOSIGNAL makes a closed peer fail the send with an error instead of raising SIGPIPE.
        const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        bytes.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

bool writeAll(int fd, std::string_view bytes, std::chrono::steady_clock::time_point until)
{
    while (!bytes.empty()) {
        // Non-blocking sends with waits for writability between them hold the whole write to
        // `until`; when it passes, errno is EAGAIN, telling a time-out from a broken socket.
        const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            bytes.remove_prefix(static_cast<size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK))
            return false;
        if (!readyBefore(fd, POLLOUT, until)) {
            errno = EAGAIN;
            return false;
        }
    }
    return true;
}

// The most bytes an answer may count: a Control's or Read's value as output room when not zero,
// else the bytes the request sent; a Write of 12 bytes gives 12, a Control with value 64 gives 64.
uint32_t answerRoom(const Message& request)
{
    const bool hasOutput = request.type == MessageType::Control || request.type == MessageType::Read;
    const uint32_t output = hasOutput ? request.value : 0;
    return output ? output : static_cast<uint32_t>(request.data.size());
}

namespace {

// What a client says of a host that broke the protocol by doing `what`.
std::string brokeTheProtocol(const std::filesystem::path& socketPath, const std::string& what)
{
    return "The device host on " + socketPath.string() + " broke the protocol: it " + what;
}

}  // namespace

std::string handleGivenTwiceReason(const std::filesystem::path& socketPath, uint64_t handle)
{
    return brokeTheProtocol(socketPath,
                            "gave out handle " + std::to_string(handle) + " again while a request on it was under way");
}

std::string unaskedOpenedReason(const std::filesystem::path& socketPath, uint64_t request)
{
    return brokeTheProtocol(socketPath,
                            "answered open request " + std::to_string(request) + ", which no open was waiting for");
}

std::string countPastRoomReason(const std::filesystem::path& socketPath, uint32_t room, uint32_t claimed)
{
    return brokeTheProtocol(socketPath, "answered a request for at most " + std::to_string(room) + " bytes with " +
                                            std::to_string(claimed));
}

}  // namespace devhost
