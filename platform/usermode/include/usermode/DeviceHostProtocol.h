#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace devhost {

// The device host's socket protocol.
//
// Each message is one frame: a 32-bit little-endian length of what follows, then a
// fixed header (type, id, tag, code, value, share: 1 + 8 + 8 + 4 + 4 + 4 bytes,
// little-endian) and the data bytes. How each type uses the header fields:
//
//   client -> host
//   Open      id = request number, value = access mask, share = share mode,
//             data = device name ("Quillon0")
//   Control   id = handle, tag = request tag, code = control code,
//             value = output length, data = input bytes
//   Read      id = handle, tag = request tag, value = length, data = the buffer's
//             bytes as the caller holds them (at most length; the rest is zero)
//   Write     id = handle, tag = request tag, data = the bytes to write
//   Cancel    id = handle, tag = request tag
//   Cleanup   id = handle (the owner closed it)
//   Close     id = handle (its last request has ended)
//   Command   id = request number, data = a control-channel command line
//   Unserved  id = request number: why the host serves no instrument (answered by
//             Reply, whose data is one sentence a line, or empty when it has none)
//
//   host -> client
//   Opened    id = request number, code = status, tag = handle (when it succeeded)
//   Completed id = handle, tag = request tag, code = status, value = information,
//             data = output bytes (a read's whole buffer)
//   Reply     id = request number, code = status, data = the reply text
//   Closed    id = handle: the driver's close has run (the answer to Close)
//
// Statuses are the kernel status values (usermode/Win32Error.h).
//
// A handle is its client's from the Opened that gives it until the Closed that
// answers its Close, and a request tag is unique on its handle: a Completed names
// one request. A host that gives out a handle again before then has broken the
// protocol (handleGivenTwiceReason). So has one whose Completed counts more bytes
// than its request had room for (answerRoom; countPastRoomReason), and one that
// sends an Opened for a request that is no Open waiting for its answer: never
// sent, or answered already (unaskedOpenedReason).
enum class MessageType : uint8_t {
    Open = 1,
    Control = 2,
    Cancel = 3,
    Cleanup = 4,
    Close = 5,
    Command = 6,
    Read = 7,
    Write = 8,
    Unserved = 9,
    Opened = 64,
    Completed = 65,
    Reply = 66,
    Closed = 67,
};

struct Message {
    MessageType type = MessageType::Open;
    uint64_t id = 0;
    uint64_t tag = 0;
    uint32_t code = 0;
    uint32_t value = 0;
    uint32_t share = 0;
    std::string data;
};

// Largest data part of a message, and largest output a request may ask for: a
// peer that sends more is cut off.
inline constexpr uint32_t kMaxData = 16u << 20;

// One frame, length included.
std::string encodeMessage(const Message& message);

// The most bytes a Completed answering `request` may count: a Control's output
// length, a Read's length, or for a Write, and a Control without output, its
// data's size (the data's size too for a message that is no device request).
uint32_t answerRoom(const Message& request);

// Reads one message from a stream socket, blocking. Empty on end of stream, on an
// error and on a malformed or oversized frame.
std::optional<Message> readMessage(int fd);

// Reads messages from a stream socket through a buffer, so that one system call
// takes in every message already waiting. One reader per socket.
class MessageReader {
public:
    explicit MessageReader(int fd) : fd_(fd) {}
    // As readMessage.
    std::optional<Message> next();
    // The same, waiting for the message's bytes no later than the deadline; when
    // it passes first, empty with timedOut() true.
    std::optional<Message> next(std::chrono::steady_clock::time_point deadline);
    bool timedOut() const { return timedOut_; }
    // Whether next() has a message to give, or a fault to report, without waiting
    // for the peer: a whole frame is read already.
    bool hasMessage() const;

private:
    bool fill(size_t wanted);
    bool awaitBytes();

    const int fd_;
    std::string buffer_;
    size_t start_ = 0;  // first byte not yet taken
    std::optional<std::chrono::steady_clock::time_point> deadline_;
    bool timedOut_ = false;
};

// What a client says of a host that gave out a handle still in use on the
// connection: "The device host on <socket> broke the protocol: it gave out
// handle N again while a request on it was under way".
std::string handleGivenTwiceReason(const std::filesystem::path& socketPath, uint64_t handle);

// What a client says of a host that answered an open it was not asked, or
// answered it again: "The device host on <socket> broke the protocol: it
// answered open request N, which no open was waiting for".
std::string unaskedOpenedReason(const std::filesystem::path& socketPath, uint64_t request);

// What a client says of a host whose answer counted more bytes than its request
// had room for: "The device host on <socket> broke the protocol: it answered a
// request for at most M bytes with N".
std::string countPastRoomReason(const std::filesystem::path& socketPath, uint32_t room, uint32_t claimed);

// Writes all bytes, retrying on interruption; false when the peer is gone.
bool writeAll(int fd, std::string_view bytes);
// The same, waiting for the peer to take them only until `until`: false with errno
// EAGAIN when it has not taken them all by then.
bool writeAll(int fd, std::string_view bytes, std::chrono::steady_clock::time_point until);

}  // namespace devhost
