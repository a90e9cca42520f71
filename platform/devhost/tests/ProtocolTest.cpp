/*
 * Checks the framing over a connected pair of UNIX stream sockets. The fixture opens the pair for
 * each test. One test sends several messages and reads each field back. The other feeds each
 * malformed frame to a fresh pair and expects readMessage to refuse it.
 */
#include "devhost/Protocol.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace devhost;

namespace {

class SocketPair : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0); }
    void TearDown() override
    {
        ::close(fds[0]);
        ::close(fds[1]);
    }
    int fds[2] = {-1, -1};
};

}  // namespace

TEST_F(SocketPair, MessagesSurviveTheTripWithEveryField)
{
    // Between them the messages cover zero and 0xff bytes inside the data, an id with eight
    // distinct bytes, more than 4096 data bytes and empty data.
    const Message sent[] = {
        {MessageType::Open, 7, 0, 0, 0xC0000000u, 3, "Quillon0"},
        {MessageType::Control, 0x1122334455667788ull, 42, 0x80002090u, 4096, 0, std::string("\0\xff\x01", 3)},
        {MessageType::Completed, 1, 2, 0xC0000185u, 0, 0, std::string(5000, 'r')},
        {MessageType::Reply, 9, 0, 1, 0, 0, ""},
    };
    // Every frame is written before any is read, so each read must find the boundary of its own
    // frame in one continuous stream.
    for (const Message& m : sent)
        ASSERT_TRUE(writeAll(fds[0], encodeMessage(m)));
    for (const Message& m : sent) {
        std::optional<Message> got = readMessage(fds[1]);
        ASSERT_TRUE(got);
        EXPECT_EQ(got->type, m.type);
        EXPECT_EQ(got->id, m.id);
        EXPECT_EQ(got->tag, m.tag);
        EXPECT_EQ(got->code, m.code);
        EXPECT_EQ(got->value, m.value);
        EXPECT_EQ(got->share, m.share);
        EXPECT_EQ(got->data, m.data);
    }
}

TEST_F(SocketPair, MalformedFramesEndTheStream)
{
    struct Case {
        const char* what;
        std::string bytes;
    };
    std::string unknownType = encodeMessage(Message{MessageType::Open, 1, 0, 0, 0, 0, "x"});
    // Byte 4 is the type, the first byte after the 4-byte length.
    unknownType[4] = 99;
    std::string truncated = encodeMessage(Message{MessageType::Control, 1, 2, 3, 4, 0, "abcdef"});
    // Two data bytes are missing, so the data read comes up short.
    truncated.resize(truncated.size() - 2);
    // "length below the header" gives a length of 3 followed by three stray bytes.
    const Case cases[] = {
        {"length below the header", std::string("\x03\x00\x00\x00\x01\x02\x03", 7)},
        {"oversized data", std::string("\xff\xff\xff\x7f", 4)},
        {"unknown type", unknownType},
        {"cut short", truncated},
    };
    for (const Case& c : cases) {
        int pair[2];
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
        ASSERT_TRUE(writeAll(pair[0], c.bytes));
        ::shutdown(pair[0], SHUT_WR);
        // The writing end was shut down, so a frame with missing bytes hits end of file instead of
        // blocking, and every case must return nullopt.
        EXPECT_FALSE(readMessage(pair[1])) << c.what;
        ::close(pair[0]);
        ::close(pair[1]);
    }
}
