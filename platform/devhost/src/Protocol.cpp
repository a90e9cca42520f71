/*
 * Frames a Message as a 4-byte little-endian length, then a 29-byte header (type, id, tag, code,
 * value and share), then the data bytes. encodeMessage builds a whole frame and writeAll sends it.
 * readMessage reads one frame back and gives nullopt on end of file, a read error, a length out of
 * range or an unknown type, so callers can treat any nullopt as the end of the stream.
 */
#include "devhost/Protocol.h"

#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <unistd.h>

namespace devhost {

namespace {

constexpr size_t kHeaderSize = 1 + 8 + 8 + 4 + 4 + 4;

// Least significant byte first: 0x1234 with bytes = 2 appends 0x34, then 0x12.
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

bool readAll(int fd, void* buffer, size_t size)
{
    auto* p = static_cast<char*>(buffer);
    while (size) {
        const ssize_t n = ::read(fd, p, size);
        if (n < 0 && errno == EINTR)
            continue;
        // A return of zero is end of file, so a peer that closes in the middle of a frame makes
        // the whole read fail.
        if (n <= 0)
            return false;
        p += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

bool isKnownType(uint8_t type)
{
    switch (static_cast<MessageType>(type)) {
    case MessageType::Open:
    case MessageType::Control:
    case MessageType::Cancel:
    case MessageType::Cleanup:
    case MessageType::Close:
    case MessageType::Command:
    case MessageType::Opened:
    case MessageType::Completed:
    case MessageType::Reply:
    case MessageType::Closed:
        return true;
    }
    return false;
}

}  // namespace

std::string encodeMessage(const Message& message)
{
    std::string out;
    out.reserve(4 + kHeaderSize + message.data.size());
    // The length counts the header and the data but not its own 4 bytes: a message with data "x"
    // gets 29 + 1 = 30.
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
    // The lower bound is tested first, so the unsigned subtraction cannot wrap; a length of 3 is
    // refused here before any header is read.
    if (length < kHeaderSize || length - kHeaderSize > kMaxData)
        return std::nullopt;

    unsigned char header[kHeaderSize];
    if (!readAll(fd, header, sizeof header) || !isKnownType(header[0]))
        return std::nullopt;
    Message message;
    message.type = static_cast<MessageType>(header[0]);
    message.id = getLe(header + 1, 8);
    message.tag = getLe(header + 9, 8);
    message.code = static_cast<uint32_t>(getLe(header + 17, 4));
    message.value = static_cast<uint32_t>(getLe(header + 21, 4));
    message.share = static_cast<uint32_t>(getLe(header + 25, 4));
    message.data.resize(length - kHeaderSize);
    // Empty data skips the read entirely.
    if (!message.data.empty() && !readAll(fd, message.data.data(), message.data.size()))
        return std::nullopt;
    return message;
}

bool writeAll(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        // MSG_NOSIGNAL makes a peer that has closed the socket give an error instead of raising
        // SIGPIPE.
        const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        bytes.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

}  // namespace devhost
