// devhost_request_flood: a program that floods a device host with requests, for the
// memory tests (DeviceHostEndToEndTest.cpp), so that the requests come from a
// process of their own, as another program's do. On each of its connections it
// opens Quillon0 (shared for reading and writing) and sends what its kind says. It
// says "sent" on standard output once everything is written, then what it saw of
// the answers, and leaves when its standard input ends (its connections closing
// as at any program's exit).
//
//   devhost_request_flood SOCKET KIND CONNECTIONS REQUESTS SIZE
//
//   reads           REQUESTS plain reads of SIZE bytes on each connection, then a
//                   descriptor request, answered only after every read before it
//                   was taken in; it reads the answers. Then "taken refused=N", N
//                   the reads refused for want of room.
//   unread-echoes   REQUESTS times a one-byte plain write, which a loopback
//                   instrument echoes, and a plain read of SIZE bytes, whose answer
//                   carries its whole buffer; it reads no answer. Then, once the host
//                   has shut the connection, "cut off".
//   unread-cancels  REQUESTS times a plain read of SIZE bytes and its cancel; it reads
//                   no answer. Then, once what waits unread comes to at least what
//                   REQUESTS answers without data take, "waiting N", N the bytes.
//
// Exit status 0, or 1 with the reason on standard error.

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <latch>
#include <poll.h>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "BytesWaiting.h"
#include "devhost/ControlClient.h"
#include "sarnic/IoControl.h"
#include "usermode/DeviceFile.h"
#include "usermode/DeviceHostProtocol.h"
#include "usermode/LocalSocket.h"
#include "usermode/Win32Error.h"

namespace {

using devhost::Message;
using devhost::MessageType;

constexpr uint32_t kReadWrite = usermode::kGenericRead | usermode::kGenericWrite;
constexpr uint32_t kShared = usermode::kShareRead | usermode::kShareWrite;  // others may read and write

// What an answer without data takes on the socket.
std::size_t bareAnswerSize()
{
    return devhost::encodeMessage(Message{MessageType::Completed, 0, 0, 0, 0, 0, {}}).size();
}

[[noreturn]] void fail(const std::string& reason)
{
    std::fprintf(stderr, "devhost_request_flood: %s\n", reason.c_str());
    std::_Exit(1);
}

struct Flood {
    std::string socket;
    std::string kind;
    int connections = 0;
    uint64_t requests = 0;
    uint32_t size = 0;
};

// A connection with Quillon0 open on it.
struct Opened {
    int fd = -1;
    uint64_t handle = 0;
};

Opened connectAndOpen(const std::string& socket)
{
    std::string error;
    const int fd = devhost::connectTo(socket, error);
    if (fd < 0)
        fail("cannot connect: " + error);
    if (!devhost::writeAll(fd, devhost::encodeMessage(Message{MessageType::Open, 1, 0, 0, kReadWrite, kShared, "Quillon0"})))
        fail("cannot send the open");
    const std::optional<Message> opened = devhost::readMessage(fd);
    if (!opened || opened->type != MessageType::Opened || opened->code != usermode::status::Success)
        fail("cannot open Quillon0");
    return {fd, opened->tag};
}

// Plain reads, then the descriptor request; the answers are read as they come.
// Returns the reads refused for want of room.
uint64_t reads(const Flood& flood, const Opened& link, std::latch& sent)
{
    const uint64_t marker = flood.requests + 1;
    // Sent a batch at a time, each made while the host takes the one before.
    std::thread writer([&] {
        constexpr uint64_t kBatch = 16384;
        for (uint64_t first = 1; first <= flood.requests; first += kBatch) {
            std::string requests;
            for (uint64_t tag = first; tag < first + kBatch && tag <= flood.requests; ++tag)
                requests += devhost::encodeMessage(Message{MessageType::Read, link.handle, tag, 0, flood.size, 0, {}});
            if (!devhost::writeAll(link.fd, requests))
                fail("cannot send the reads");
        }
        const std::string last = devhost::encodeMessage(
            Message{MessageType::Control, link.handle, marker, sarnic::IOCTL_QUILLON_GET_DEVICE_DESCRIPTOR, 18, 0, {}});
        if (!devhost::writeAll(link.fd, last))
            fail("cannot send the descriptor request");
        sent.count_down();
    });
    devhost::MessageReader answers(link.fd);
    uint64_t refused = 0;
    for (;;) {
        const std::optional<Message> answer = answers.next();
        if (!answer)
            fail("the connection ended before the descriptor request was answered");
        if (answer->tag == marker)
            break;
        if (answer->code != usermode::status::InsufficientResources)
            fail("read " + std::to_string(answer->tag) + " ended with status " + std::to_string(answer->code));
        ++refused;
    }
    writer.join();
    return refused;
}

// Requests whose answers are never read: all of them sent at once.
void sendUnread(const Flood& flood, const Opened& link, std::latch& sent)
{
    std::string requests;
    for (uint64_t i = 0; i < flood.requests; ++i) {
        const uint64_t tag = 2 * i + 1;
        if (flood.kind == "unread-echoes") {
            requests += devhost::encodeMessage(Message{MessageType::Write, link.handle, tag, 0, 0, 0, "x"});
            requests += devhost::encodeMessage(Message{MessageType::Read, link.handle, tag + 1, 0, flood.size, 0, {}});
        } else {
            requests += devhost::encodeMessage(Message{MessageType::Read, link.handle, tag, 0, flood.size, 0, {}});
            requests += devhost::encodeMessage(Message{MessageType::Cancel, link.handle, tag, 0, 0, 0, {}});
        }
    }
    if (!devhost::writeAll(link.fd, requests))
        fail("cannot send the requests");
    sent.count_down();
}

// Waits, reading nothing, until the host has shut the connection.
void awaitCutOff(const Opened& link)
{
    for (;;) {
        pollfd shut{link.fd, 0, 0};  // hang-ups are reported whatever is asked for
        if (::poll(&shut, 1, -1) > 0 && (shut.revents & (POLLHUP | POLLERR)))
            return;
    }
}

// Waits, reading nothing, until at least `bytes` wait to be read; returns how many do.
std::size_t awaitWaiting(const Opened& link, std::size_t bytes)
{
    const std::size_t waiting =
        devhost_test::awaitBytesWaiting(link.fd, bytes, std::chrono::steady_clock::time_point::max());
    if (waiting < bytes)
        fail("cannot see what waits on the connection");
    return waiting;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 6)
        fail("usage: devhost_request_flood SOCKET reads|unread-echoes|unread-cancels CONNECTIONS REQUESTS SIZE");
    const Flood flood{argv[1], argv[2], std::atoi(argv[3]), std::strtoull(argv[4], nullptr, 10),
                      static_cast<uint32_t>(std::strtoul(argv[5], nullptr, 10))};
    if (flood.kind != "reads" && flood.kind != "unread-echoes" && flood.kind != "unread-cancels")
        fail("unknown kind " + flood.kind);

    std::vector<Opened> links;
    for (int i = 0; i < flood.connections; ++i)
        links.push_back(connectAndOpen(flood.socket));
    std::latch sent(flood.connections);
    std::atomic<uint64_t> refused{0};
    std::atomic<std::size_t> waiting{0};
    std::vector<std::thread> workers;
    for (const Opened& link : links) {
        workers.emplace_back([&, link] {
            if (flood.kind == "reads") {
                refused += reads(flood, link, sent);
                return;
            }
            sendUnread(flood, link, sent);
            if (flood.kind == "unread-echoes")
                awaitCutOff(link);
            else
                waiting += awaitWaiting(link, flood.requests * bareAnswerSize());
        });
    }
    sent.wait();
    std::printf("sent\n");
    std::fflush(stdout);
    for (std::thread& worker : workers)
        worker.join();
    if (flood.kind == "reads")
        std::printf("taken refused=%llu\n", static_cast<unsigned long long>(refused.load()));
    else if (flood.kind == "unread-echoes")
        std::printf("cut off\n");
    else
        std::printf("waiting %zu\n", waiting.load());
    std::fflush(stdout);

    char byte;
    while (::read(0, &byte, 1) > 0) {
    }
    for (const Opened& link : links)
        ::close(link.fd);
    return 0;
}
