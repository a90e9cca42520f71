/*
 * Checks devhost message framing over a UNIX stream socket pair, running every case through both
 * readers: readMessage on the raw socket and a buffered MessageReader. One test sends five
 * messages of different types and compares every field on arrival, including binary data with a
 * zero byte and a 100000-byte payload. The other writes malformed frames and expects the reader to
 * return no message.
 */
#include "usermode/DeviceHostProtocol.h"

#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace devhost;

namespace {

// Both ways of reading a socket: one message at a time, and through a buffer. Each
// makes a reading function for one socket.
using Read = std::function<std::optional<Message>()>;
// Each entry builds a reading function for one descriptor. The MessageReader sits in a shared_ptr,
// so the std::function stays copyable and its buffer persists between calls.
const std::pair<const char*, std::function<Read(int)>> kReaders[] = {
    {"readMessage", [](int fd) -> Read { return [fd] { return readMessage(fd); }; }},
    {"MessageReader", [](int fd) -> Read {
         auto reader = std::make_shared<MessageReader>(fd);
         return [reader] { return reader->next(); };
     }},
};

struct SocketPair {
    // fds[0] is the writing end and fds[1] the reading end in both tests.
    SocketPair() { EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0); }
    ~SocketPair()
    {
        ::close(fds[0]);
        ::close(fds[1]);
    }
    int fds[2] = {-1, -1};
};

}  // namespace

TEST(ProtocolTest, MessagesSurviveTheTripWithEveryField)
{
    const Message sent[] = {
        {MessageType::Open, 7, 0, 0, 0xC0000000u, 3, "Quillon0"},
        {MessageType::Control, 0x1122334455667788ull, 42, 0x80002090u, 4096, 0, std::string("\0\xff\x01", 3)},
        {MessageType::Completed, 1, 2, 0xC0000185u, 0, 0, std::string(100000, 'r')},
        {MessageType::Reply, 9, 0, 1, 0, 0, ""},
        {MessageType::Closed, 5, 0, 0, 0, 0, ""},
    };
    for (const auto& [name, makeReader] : kReaders) {
        SocketPair pair;
        Read read = makeReader(pair.fds[1]);
        // Writing happens on its own thread because the 100000-byte message can fill the socket
        // buffer, and with no reader running the write would block.
        std::thread writer([&] {
            for (const Message& m : sent)
                EXPECT_TRUE(writeAll(pair.fds[0], encodeMessage(m)));
        });
        for (const Message& m : sent) {
            std::optional<Message> got = read();
            ASSERT_TRUE(got) << name;
            EXPECT_EQ(got->type, m.type);
            EXPECT_EQ(got->id, m.id);
            EXPECT_EQ(got->tag, m.tag);
            EXPECT_EQ(got->code, m.code);
            EXPECT_EQ(got->value, m.value);
            EXPECT_EQ(got->share, m.share);
            EXPECT_EQ(got->data, m.data) << name;
        }
        writer.join();
    }
}

TEST(ProtocolTest, MalformedFramesEndTheStream)
{
    struct Case {
        const char* what;
        std::string bytes;
    };
    std::string unknownType = encodeMessage(Message{MessageType::Open, 1, 0, 0, 0, 0, "x"});
    // Overwrites the byte at offset 4, which this case treats as the message type, with a value no
    // type uses.
    unknownType[4] = 99;
    std::string truncated = encodeMessage(Message{MessageType::Control, 1, 2, 3, 4, 0, "abcdef"});
    truncated.resize(truncated.size() - 2);
    const Case cases[] = {
        {"length below the header", std::string("\x03\x00\x00\x00\x01\x02\x03", 7)},
        {"oversized data", std::string("\xff\xff\xff\x7f", 4)},
        {"unknown type", unknownType},
        {"cut short", truncated},
    };
    for (const auto& [name, makeReader] : kReaders) {
        for (const Case& c : cases) {
            SocketPair pair;
            Read read = makeReader(pair.fds[1]);
            ASSERT_TRUE(writeAll(pair.fds[0], c.bytes));
            ::shutdown(pair.fds[0], SHUT_WR);
            EXPECT_FALSE(read()) << name << ": " << c.what;
        }
    }
}
