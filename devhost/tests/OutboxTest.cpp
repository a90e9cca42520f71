#include "devhost/Outbox.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace devhost;

// Posting never waits for the client: far more than the socket holds is queued
// while nobody reads, and everything arrives later, in order.
TEST(OutboxTest, PostsDoNotWaitForTheClientAndArriveInOrder)
{
    int fds[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    constexpr uint64_t kMessages = 500;
    {
        Outbox outbox(fds[0]);
        for (uint64_t i = 0; i < kMessages; ++i)
            outbox.post(Message{MessageType::Completed, 1, i, 0, 4096, 0, std::string(4096, 'x')});

        std::thread reader([&] {
            for (uint64_t i = 0; i < kMessages; ++i) {
                std::optional<Message> m = readMessage(fds[1]);
                ASSERT_TRUE(m);
                ASSERT_EQ(m->tag, i);
                ASSERT_EQ(m->data.size(), 4096u);
            }
        });
        outbox.close();  // writes what is queued
        reader.join();
    }
    ::close(fds[0]);
    ::close(fds[1]);
}

TEST(OutboxTest, GoneClientDropsMessagesWithoutBlocking)
{
    int fds[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    ::close(fds[1]);
    Outbox outbox(fds[0]);
    for (int i = 0; i < 100; ++i)
        outbox.post(Message{MessageType::Completed, 1, 0, 0, 0, 0, std::string(65536, 'x')});
    outbox.close();
    ::close(fds[0]);
}
