#include "usermode/DeviceHostTransport.h"

#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <utility>

#include "usermode/LocalSocket.h"
#include "usermode/DeviceHostProtocol.h"
#include "testing/TestEnvironment.h"
#include "usermode/DeviceFile.h"

using namespace std::chrono_literals;
using namespace usermode;
using devhost::Message;
using devhost::MessageType;

namespace {

constexpr uint32_t kReadPipe = 0x8000201C;
constexpr uint32_t kDeviceDescriptor = 0x80002000;  // answered by the device at once
constexpr uint32_t kReadWrite = kGenericRead | kGenericWrite;

// A device host reduced to its protocol: the test reads what the client sent and
// writes the answers itself.
class ProtocolPeer : public ::testing::Test {
protected:
    void SetUp() override
    {
        path = testing_support::TestEnvironment::makeTempDir("host") / "private" / "devhost.sock";
        std::string error;
        ASSERT_TRUE(devhost::prepareSocketFolder(path, error)) << error;
        listener = devhost::listenOn(path, error);
        ASSERT_GE(listener, 0) << error;
        transport = std::make_shared<DeviceHostTransport>(path);
    }
    void TearDown() override
    {
        transport.reset();
        if (peer >= 0)
            ::close(peer);
        if (listener >= 0)
            ::close(listener);
    }

    Message receive()
    {
        if (peer < 0)
            peer = ::accept(listener, nullptr, nullptr);
        std::optional<Message> message = devhost::readMessage(peer);
        EXPECT_TRUE(message);
        return message.value_or(Message{});
    }
    void answer(const Message& message) { ASSERT_TRUE(devhost::writeAll(peer, devhost::encodeMessage(message))); }

    // Opens Quillon0 with the peer answering handle 5.
    DeviceFile openServed()
    {
        DeviceFile file;
        std::thread client([&] { file = DeviceFile::open(*transport, "\\\\.\\Quillon0", kReadWrite, kShareNone); });
        const Message open = receive();
        EXPECT_EQ(open.type, MessageType::Open);
        EXPECT_EQ(open.data, "Quillon0");
        EXPECT_EQ(open.value, kReadWrite);
        answer(Message{MessageType::Opened, open.id, 5, status::Success, 0, 0, {}});
        client.join();
        return file;
    }

    // Closes a served handle: the peer sees Cleanup and Close and answers Closed.
    void closeServed(DeviceFile& file, uint64_t handle = 5)
    {
        std::thread client([&] { file.close(); });
        EXPECT_EQ(receive().type, MessageType::Cleanup);
        const Message close = receive();
        EXPECT_EQ(close.type, MessageType::Close);
        EXPECT_EQ(close.id, handle);
        answer(Message{MessageType::Closed, handle, 0, 0, 0, 0, {}});
        client.join();
    }

    // Starts again on a fresh path: no connection, no peer.
    void fresh()
    {
        TearDown();
        peer = listener = -1;
        SetUp();
    }

    std::filesystem::path path;
    int listener = -1;
    int peer = -1;
    std::shared_ptr<DeviceHostTransport> transport;
};

}  // namespace

TEST_F(ProtocolPeer, NoHostMeansNoDevice)
{
    DeviceHostTransport absent(path.parent_path() / "absent.sock");
    uint32_t error = 0;
    EXPECT_FALSE(DeviceFile::open(absent, "\\\\.\\Quillon0", kReadWrite, kShareNone, &error).isValid());
    EXPECT_EQ(error, error::FileNotFound);
}

TEST_F(ProtocolPeer, RefusedOpenCarriesTheHostsStatus)
{
    uint32_t error = 0;
    std::thread client([&] { DeviceFile::open(*transport, "\\\\.\\Quillon0", kReadWrite, kShareNone, &error); });
    const Message open = receive();
    answer(Message{MessageType::Opened, open.id, 0, status::SharingViolation, 0, 0, {}});
    client.join();
    EXPECT_EQ(error, error::SharingViolation);
}

TEST_F(ProtocolPeer, RequestsAndCompletionsTravelWithTheirTags)
{
    DeviceFile file = openServed();
    ASSERT_TRUE(file.isValid());

    Overlapped overlapped{Event(Event::Reset::Manual)};
    std::vector<char> buffer(4096, '.');
    ASSERT_EQ(file.control(kReadPipe, "in", 2, buffer.data(), 4096, overlapped).error, error::IoPending);
    const Message control = receive();
    EXPECT_EQ(control.type, MessageType::Control);
    EXPECT_EQ(control.id, 5u);
    EXPECT_EQ(control.code, kReadPipe);
    EXPECT_EQ(control.value, 4096u);
    EXPECT_EQ(control.data, "in");

    answer(Message{MessageType::Completed, 5, control.tag + 100, status::Success, 3, 0, "bad"});  // unknown tag: ignored
    answer(Message{MessageType::Completed, 5, control.tag, status::Success, 5, 0, "hello"});
    IoResult r = file.result(overlapped, true);
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(std::string(buffer.data(), r.bytes), "hello");

    closeServed(file);
}

// What a caller gets of a completion is never more than it got: a control request
// or a read at most the bytes copied into its buffer (nothing for a failure, or for
// a completion after the handle was closed; a warning's bytes, though it is not
// ok), a write or a per-pipe write code (a control request without output room) at
// most the bytes it sent. A count past the request's room (8 bytes of output, 5
// sent) breaks the protocol: the request fails, its buffer untouched, the host is
// given up with that reason, nothing more is sent to it and the next request fails
// at once.
TEST_F(ProtocolPeer, ACountIsNeverMoreThanTheCallerGot)
{
    constexpr uint32_t kWritePipe = 0x80002090;
    constexpr uint32_t kBufferOverflow = 0x80000005;  // a warning: its bytes come back
    enum class Request { Control, Read, Write, ControlWrite };
    struct Case {
        const char* what;
        Request request;
        uint32_t status;
        uint32_t claimed;  // the count the host answers with
        const char* sent;  // the bytes it answers with
        IoResult expected;
        const char* buffer;  // the caller's 16 bytes after it
        bool brokeProtocol = false;
        bool closedFirst = false;
    };
    const IoResult brokeIt{false, 0, error::SemTimeout};
    const Case cases[] = {
        {"control, within what was sent", Request::Control, status::Success, 4, "abcdef", {true, 4, 0},
         "abcdef.........."},
        {"control, past what was sent", Request::Control, status::Success, 8, "abc", {true, 3, 0}, "abc............."},
        {"control, past the room", Request::Control, status::Success, 9, "abcdefghij", brokeIt, "................",
         true},
        {"control, the most a count holds", Request::Control, status::Success, 4294967295, "abc", brokeIt,
         "................", true},
        {"control, a failure with a count", Request::Control, status::IoDeviceError, 3, "abc",
         {false, 0, error::IoDevice}, "................"},
        {"control, a warning with a count", Request::Control, kBufferOverflow, 8, "abcdef",
         {false, 6, error::GenFailure}, "abcdef.........."},
        {"control, completed after close", Request::Control, status::Success, 3, "abc", {true, 0, 0},
         "................", false, true},
        {"read, within what was sent", Request::Read, status::Success, 5, "abcdefgh", {true, 5, 0}, "abcdefgh........"},
        {"read, past what was sent", Request::Read, status::Success, 8, "abc", {true, 3, 0}, "abc............."},
        {"read, past the room", Request::Read, status::Success, 9, "abcdefgh", brokeIt, "................", true},
        {"read, the most a count holds", Request::Read, status::Success, 4294967295, "abcdefgh", brokeIt,
         "................", true},
        {"read, a failure with a count", Request::Read, status::IoDeviceError, 4, "abcd", {false, 0, error::IoDevice},
         "................"},
        {"write, within what was sent", Request::Write, status::Success, 3, "", {true, 3, 0}, "................"},
        {"write, all it sent", Request::Write, status::Success, 5, "", {true, 5, 0}, "................"},
        {"write, past what was sent", Request::Write, status::Success, 6, "", brokeIt, "................", true},
        {"write, the most a count holds", Request::Write, status::Success, 4294967295, "", brokeIt, "................",
         true},
        {"write, a failure with a count", Request::Write, status::IoDeviceError, 2, "", {false, 2, error::IoDevice},
         "................"},
        {"per-pipe write code, all it sent", Request::ControlWrite, status::Success, 5, "", {true, 5, 0},
         "................"},
        {"per-pipe write code, past what was sent", Request::ControlWrite, status::Success, 6, "", brokeIt,
         "................", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fresh();
        DeviceFile file = openServed();
        std::string buffer(16, '.');
        Overlapped overlapped{Event(Event::Reset::Manual)};
        IoResult issued;
        switch (c.request) {
        case Request::Control: issued = file.control(kDeviceDescriptor, "in", 2, buffer.data(), 8, overlapped); break;
        case Request::Read: issued = file.read(buffer.data(), 8, overlapped); break;
        case Request::Write: issued = file.write("hello", 5, overlapped); break;
        case Request::ControlWrite: issued = file.control(kWritePipe, "hello", 5, nullptr, 0, overlapped); break;
        }
        ASSERT_EQ(issued.error, error::IoPending);
        const Message request = receive();
        std::thread closing;
        if (c.closedFirst) {
            closing = std::thread([&] { file.close(); });
            EXPECT_EQ(receive().type, MessageType::Cleanup);
        }
        answer(Message{MessageType::Completed, 5, request.tag, c.status, c.claimed, 0, c.sent});
        const IoResult r = file.result(overlapped, true);
        EXPECT_EQ(r.ok, c.expected.ok);
        EXPECT_EQ(r.bytes, c.expected.bytes);
        EXPECT_EQ(r.error, c.expected.error);
        EXPECT_EQ(buffer, c.buffer);
        if (c.closedFirst) {
            const Message close = receive();
            EXPECT_EQ(close.type, MessageType::Close);
            answer(Message{MessageType::Closed, close.id, 0, 0, 0, 0, {}});
            closing.join();
            continue;
        }
        if (!c.brokeProtocol) {
            EXPECT_EQ(transport->silence(), "");
            closeServed(file);
            continue;
        }
        const uint32_t room = c.request == Request::Control || c.request == Request::Read ? 8 : 5;
        const std::string reason = devhost::countPastRoomReason(path, room, c.claimed);
        EXPECT_EQ(transport->silence(), reason);
        EXPECT_EQ(transport->unservedReasons(), std::vector{reason});
        EXPECT_EQ(file.control(kDeviceDescriptor, nullptr, 0, buffer.data(), 8).error, error::SemTimeout);
        EXPECT_FALSE(devhost::readMessage(peer)) << "the program sent more to a host it gave up";
    }
}

TEST_F(ProtocolPeer, LostHostFailsPendingAndLaterRequestsAndTheNextOpenReconnects)
{
    DeviceFile file = openServed();
    Overlapped overlapped{Event(Event::Reset::Manual)};
    std::vector<char> buffer(64);
    ASSERT_EQ(file.control(kReadPipe, nullptr, 0, buffer.data(), 64, overlapped).error, error::IoPending);
    receive();

    ::close(peer);  // the host goes away
    peer = -1;
    EXPECT_EQ(file.result(overlapped, true).error, error::DeviceNotConnected);
    EXPECT_EQ(file.control(kReadPipe, nullptr, 0, buffer.data(), 64).error, error::DeviceNotConnected);

    DeviceFile again = openServed();  // a new connection
    EXPECT_TRUE(again.isValid());
    closeServed(again);
}

// Why the host serves no device: asked with its own question, answered one reason a
// line; a reply to another question is not taken for it, and a host that goes
// away gives no reason.
TEST_F(ProtocolPeer, TheHostsReasonsComeOneALine)
{
    struct Case {
        const char* answered;  // nullptr: the host goes away instead
        std::vector<std::string> reasons;
    };
    const Case cases[] = {
        {"USB device 2e41:0041 at bus 1 address 5 is not served: cannot open it\nsecond reason\n",
         {"USB device 2e41:0041 at bus 1 address 5 is not served: cannot open it", "second reason"}},
        {"", {}},
        {nullptr, {}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> reasons{"not asked"};
        std::thread client([&] { reasons = transport->unservedReasons(); });
        const Message question = receive();
        EXPECT_EQ(question.type, MessageType::Unserved);
        if (c.answered != nullptr) {
            answer(Message{MessageType::Reply, question.id + 7, 0, 0, 0, 0, "stray\n"});
            answer(Message{MessageType::Reply, question.id, 0, 0, 0, 0, c.answered});
        } else {
            ::close(peer);
            peer = -1;
        }
        client.join();
        EXPECT_EQ(reasons, c.reasons) << (c.answered ? c.answered : "(gone)");
    }
}

// No device host at the path: the reason says so, with the path and the system's
// reason, and what starts one (the host program beside this one, as the build
// puts them).
TEST_F(ProtocolPeer, NoHostRunningIsTheReasonWithWhatStartsOne)
{
    const std::filesystem::path absent = path.parent_path() / "absent.sock";
    const std::string host = (std::filesystem::read_symlink("/proc/self/exe").parent_path() / "r41-devhost").string();
    ASSERT_TRUE(std::filesystem::exists(host)) << host;
    EXPECT_EQ(DeviceHostTransport(absent).unservedReasons(),
              std::vector<std::string>{"No device host is running for this user: cannot connect to " +
                                       absent.string() + ": No such file or directory. Start one with " + host +
                                       " --simulate 1 (a simulated R41) or " + host +
                                       " --usb VID:PID (the instruments of that USB identity)"});

    // A socket left behind by a host that is gone.
    const std::filesystem::path stale = path.parent_path() / "stale.sock";
    std::string error;
    const int left = devhost::listenOn(stale, error);
    ASSERT_GE(left, 0) << error;
    ::close(left);
    const std::vector<std::string> reasons = DeviceHostTransport(stale).unservedReasons();
    ASSERT_EQ(reasons.size(), 1u);
    EXPECT_EQ(reasons[0].rfind("No device host is running for this user: cannot connect to " + stale.string() +
                                   ": Connection refused. Start one with ",
                               0),
              0u)
        << reasons[0];
}

namespace {

using Clock = std::chrono::steady_clock;

// A host that does not answer: the transport's waits end at the limit, 2 s here.
// A wait must come within it give or take a loaded machine's slack, well short
// of two limits, which is what waiting for the host twice would take; what is
// not to wait for the host at all must end short of one limit (kAtLeast),
// which is what waiting for it again would take.
class HostThatDoesNotAnswer : public ProtocolPeer {
protected:
    static constexpr std::chrono::seconds kLimit{2};
    static constexpr std::chrono::milliseconds kAtLeast = kLimit - 100ms;
    static constexpr std::chrono::milliseconds kWithin = 2 * kLimit - 200ms;

    void SetUp() override
    {
        ::setenv("R41_DEVHOST_ANSWER_SECONDS", std::to_string(kLimit.count()).c_str(), 1);
        ProtocolPeer::SetUp();
    }
    void TearDown() override
    {
        stopAnswering();
        ProtocolPeer::TearDown();
        ::unsetenv("R41_DEVHOST_ANSWER_SECONDS");
    }

    // Runs the call on a thread of its own and gives how long it took. A call that
    // still waits after 8 s fails the test and is let go by closing the host's end
    // (the guard against a wait without end).
    Clock::duration timed(const std::function<void()>& call)
    {
        const auto start = Clock::now();
        std::promise<void> done;
        std::future<void> finished = done.get_future();
        std::thread caller([&] {
            call();
            done.set_value();
        });
        if (finished.wait_for(8s) != std::future_status::ready) {
            ADD_FAILURE() << "the call still waited for the host after 8 s";
            if (peer >= 0)
                ::shutdown(peer, SHUT_RDWR);
            ::close(listener);
            listener = -1;
        }
        caller.join();
        return Clock::now() - start;
    }

    std::string reason() const
    {
        return "The device host on " + path.string() + " did not answer in " + std::to_string(kLimit.count()) + " s";
    }

    // From now on the host answers by itself what a host stuck on a device still
    // answers: opens (each with `handle`, or with a handle of its own when 0),
    // questions and closes; never a device request or a cancel. It stops when the
    // program shuts its end.
    void answerAllButDeviceRequests(uint64_t handle = 0)
    {
        answering = std::thread([this, fd = peer, handle]() mutable {
            if (fd < 0)
                fd = ::accept(listener, nullptr, nullptr);
            {
                std::lock_guard lock(answeringMutex);
                if (stopping) {
                    ::close(fd);
                    return;
                }
                answeredPeer = fd;
            }
            uint64_t next = 100;
            while (std::optional<Message> m = devhost::readMessage(fd)) {
                if (m->type == MessageType::Open)
                    devhost::writeAll(fd, devhost::encodeMessage(Message{MessageType::Opened, m->id,
                                                                         handle ? handle : next++, status::Success,
                                                                         0, 0, {}}));
                else if (m->type == MessageType::Unserved)
                    devhost::writeAll(fd, devhost::encodeMessage(Message{MessageType::Reply, m->id, 0, 0, 0, 0, {}}));
                else if (m->type == MessageType::Close)
                    devhost::writeAll(fd, devhost::encodeMessage(Message{MessageType::Closed, m->id, 0, 0, 0, 0, {}}));
            }
        });
    }

    void stopAnswering()
    {
        if (!answering.joinable())
            return;
        int fd;
        {
            std::lock_guard lock(answeringMutex);
            stopping = true;
            fd = std::exchange(answeredPeer, -1);
        }
        ::shutdown(fd >= 0 ? fd : listener, SHUT_RDWR);  // a listener's accept ends too
        answering.join();
        stopping = false;
        if (fd >= 0)
            peer = fd;
    }

    // Fills the listener's queue: a connect then waits for room.
    void fillTheQueue()
    {
        ::listen(listener, 0);
        for (;;) {
            const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            path.string().copy(address.sun_path, sizeof address.sun_path - 1);
            if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
                ::close(fd);
                return;
            }
            queued.push_back(fd);
        }
    }

    std::vector<int> queued;
    std::thread answering;
    std::mutex answeringMutex;
    int answeredPeer = -1;  // the connection the answering thread serves
    bool stopping = false;
};

}  // namespace

// Every wait for the host ends at the limit: the request fails, and the reason is
// that the host did not answer. The host is not waited for again: the question
// asked next has the reason at once. A host that answers opens but not the device
// requests, as one stuck on a device: a request the device answers at once fails
// at the limit, as does the cancel of a read that waits for data; and a host that
// says nothing at all while a read waits for data is given up once the question
// it is asked after half a limit of quiet has gone the limit unanswered.
// The requests and cancels are waited for both on a host that says nothing at all
// and on one that goes on answering the questions the program asks to see it
// alive: their own deadline ends them there.
TEST_F(HostThatDoesNotAnswer, EveryWaitForTheHostEndsAtTheLimitWithTheReason)
{
    struct Case {
        const char* what;
        std::function<void()> before;  // with the host still answering
        std::function<void()> wait;    // what then waits for it
        bool alsoAnsweringQuestions = false;
    };
    DeviceFile file;
    std::vector<char> big(8 << 20, 'x');
    std::vector<char> buffer(64);
    Overlapped overlapped{Event(Event::Reset::Manual)};
    uint32_t error = 0;
    std::vector<std::string> reasons;
    // A read of the instrument's data, issued on the calling thread.
    auto readData = [&] {
        overlapped.waitsForData = true;
        ASSERT_EQ(file.control(kReadPipe, nullptr, 0, buffer.data(), 64, overlapped).error, error::IoPending);
    };
    const Case cases[] = {
        {"an open", nullptr,
         [&] {
             file = DeviceFile::open(*transport, "\\\\.\\Quillon0", kReadWrite, kShareNone, &error);
             EXPECT_FALSE(file.isValid());
             EXPECT_EQ(error, error::SemTimeout);
         }},
        {"the question why no instrument is served", nullptr,
         [&] { EXPECT_EQ(transport->unservedReasons(), std::vector{reason()}); }},
        {"a close", [&] { file = openServed(); }, [&] { file.close(); }},
        {"a write the host does not take in", [&] { file = openServed(); },
         [&] {
             file.write(big.data(), static_cast<uint32_t>(big.size()), overlapped);
             EXPECT_EQ(file.result(overlapped, true).error, error::SemTimeout);
         }},
        {"room in the host's full queue", [&] { fillTheQueue(); },
         [&] { EXPECT_EQ(transport->unservedReasons(), std::vector{reason()}); }},
        {"a control request", [&] { file = openServed(); },
         [&] { EXPECT_EQ(file.control(kDeviceDescriptor, nullptr, 0, buffer.data(), 18).error, error::SemTimeout); },
         true},
        {"an overlapped control request", [&] { file = openServed(); },
         [&] {
             file.control(kDeviceDescriptor, nullptr, 0, buffer.data(), 18, overlapped);
             EXPECT_EQ(file.result(overlapped, true).error, error::SemTimeout);
         }, true},
        {"a plain write", [&] { file = openServed(); },
         [&] { EXPECT_EQ(file.write("hello", 5).error, error::SemTimeout); }, true},
        {"the cancel of a read that waits for data", [&] { file = openServed(); },
         [&] {
             readData();
             file.cancel();
             EXPECT_EQ(file.result(overlapped, true).error, error::SemTimeout);
         }, true},
        {"the cancel of a plain read", [&] { file = openServed(); },
         [&] {
             ASSERT_EQ(file.read(buffer.data(), 64, overlapped).error, error::IoPending);
             file.cancel();
             EXPECT_EQ(file.result(overlapped, true).error, error::SemTimeout);
         }, true},
        {"a host that says nothing while a read waits for data", [&] { file = openServed(); },
         [&] {
             readData();
             EXPECT_EQ(file.result(overlapped, true).error, error::SemTimeout);
         }},
    };
    for (const Case& c : cases) {
        for (const bool answersQuestions : {false, true}) {
            if (answersQuestions && !c.alsoAnsweringQuestions)
                continue;
            SCOPED_TRACE(std::string(c.what) + (answersQuestions ? ", the host answering questions" : ""));
            fresh();
            if (c.before)
                c.before();
            if (answersQuestions)
                answerAllButDeviceRequests();
            const Clock::duration waited = timed(c.wait);
            EXPECT_GE(waited, kAtLeast);
            EXPECT_LT(waited, kWithin);
            const Clock::duration asked = timed([&] { reasons = transport->unservedReasons(); });
            EXPECT_EQ(reasons, std::vector{reason()});
            EXPECT_LT(asked, kAtLeast) << "the host was waited for again";
            file = DeviceFile();
            for (const int fd : queued)
                ::close(fd);
            queued.clear();
        }
    }
}

// A host that takes part of a large write half a limit after it began, and then
// nothing more: the write still ends at its own limit, not a limit after the
// host last took a byte (which would keep the program waiting one and a half
// limits, or two for a host that takes its last bytes just before the limit).
TEST_F(HostThatDoesNotAnswer, AWriteTheHostTakesInPartEndsAtItsLimit)
{
    DeviceFile file = openServed();
    ASSERT_TRUE(file.isValid());
    const std::vector<char> big(8 << 20, 'x');
    Overlapped overlapped{Event(Event::Reset::Manual)};
    const Clock::time_point start = Clock::now();
    std::thread host([&] {
        std::this_thread::sleep_until(start + kLimit / 2);
        // What the socket holds, and no more than a slice: the program's end has
        // room again and sends on until the socket is full once more.
        std::vector<char> slice(1 << 20);
        for (size_t taken = 0; taken < slice.size();) {
            const ssize_t n = ::recv(peer, slice.data(), slice.size() - taken, MSG_DONTWAIT);
            if (n <= 0)
                break;
            taken += static_cast<size_t>(n);
        }
    });
    const Clock::duration waited = timed([&] {
        file.write(big.data(), static_cast<uint32_t>(big.size()), overlapped);
        EXPECT_EQ(file.result(overlapped, true).error, error::SemTimeout);
    });
    host.join();
    EXPECT_GE(waited, kAtLeast);
    EXPECT_LT(waited, kLimit + kLimit / 2) << "the host was waited for past the write's limit";
    EXPECT_EQ(transport->unservedReasons(), std::vector{reason()});
}

// A host stuck on a device that answers every open with the same handle: the
// handle of a closed file whose cancelled read it never answered comes back for
// the next open, and that file's first request has the tag of the read still
// pending. It cannot be told apart from the read when answered, so the host is
// given up at once for having given the handle twice; the read and the request
// fail and the reason says why.
TEST_F(HostThatDoesNotAnswer, AHandleGivenOutTwiceEndsTheWaitsOnItWithTheReason)
{
    answerAllButDeviceRequests(5);
    DeviceFile first = DeviceFile::open(*transport, "\\\\.\\Quillon0", kReadWrite, kShareNone);
    ASSERT_TRUE(first.isValid());
    Overlapped read{Event(Event::Reset::Manual)};
    read.waitsForData = true;
    std::vector<char> buffer(64);
    ASSERT_EQ(first.control(kReadPipe, nullptr, 0, buffer.data(), 64, read).error, error::IoPending);
    first.cancel();
    first.close();

    DeviceFile second;
    IoResult request;
    const Clock::duration waited = timed([&] {
        second = DeviceFile::open(*transport, "\\\\.\\Quillon0", kReadWrite, kShareNone);
        request = second.control(kDeviceDescriptor, nullptr, 0, buffer.data(), 18);
    });
    EXPECT_LT(waited, kWithin);
    EXPECT_TRUE(second.isValid());
    EXPECT_EQ(request.error, error::SemTimeout);
    EXPECT_EQ(first.result(read, true).error, error::SemTimeout);
    const std::vector<std::string> given{devhost::handleGivenTwiceReason(path, 5)};
    EXPECT_EQ(transport->unservedReasons(), given);
    EXPECT_EQ(transport->silence(), given.front());
}

// An answer to an open that no open waits for, one never asked (sent before
// the open whose number it bears) or one answered already, is the host breaking
// the protocol: it is given up at once with that reason, and what it sent is
// not kept, so that a later open never takes it; a request pending on the
// connection fails.
TEST_F(HostThatDoesNotAnswer, AnOpenedThatNoOpenWaitsForEndsTheConnectionWithTheReason)
{
    struct Case {
        const char* what;
        bool answeredAlready;  // else never asked: answers for the next three opens
    };
    const Case cases[] = {
        {"answers for opens not yet asked", false},
        {"an open answered again", true},
    };
    std::vector<char> buffer(64);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fresh();
        DeviceFile served = openServed();
        ASSERT_TRUE(served.isValid());
        Overlapped pending{Event(Event::Reset::Manual)};
        pending.waitsForData = true;
        ASSERT_EQ(served.control(kReadPipe, nullptr, 0, buffer.data(), 64, pending).error, error::IoPending);
        const Message read = receive();
        ASSERT_EQ(read.type, MessageType::Control);
        const uint64_t unasked = c.answeredAlready ? 1 : 2;  // the first open was request 1
        for (uint64_t request = unasked; request < unasked + (c.answeredAlready ? 1 : 3); ++request)
            answer(Message{MessageType::Opened, request, 6 + request, status::Success, 0, 0, {}});
        const std::string given = devhost::unaskedOpenedReason(path, unasked);

        const Clock::duration waited = timed([&] { EXPECT_EQ(served.result(pending, true).error, error::SemTimeout); });
        EXPECT_LT(waited, kAtLeast) << "the host was not given up at once";
        EXPECT_EQ(transport->silence(), given);
        uint32_t error = 0;
        EXPECT_FALSE(DeviceFile::open(*transport, "\\\\.\\Quillon0", kReadWrite, kShareNone, &error).isValid())
            << "an open took an answer it had not asked for";
        EXPECT_EQ(error, error::SemTimeout);
        EXPECT_EQ(transport->unservedReasons(), std::vector{given});
        pollfd told{peer, POLLIN, 0};
        ASSERT_EQ(::poll(&told, 1, 2000), 1) << "the program did not say it was done";
        EXPECT_FALSE(devhost::readMessage(peer)) << "the program sent more";
    }
}

// A host given up is told so (the program's end is shut for writing) and is not
// asked again, nor connected to, while it stays silent; the requests pending on
// the connection fail. Once the host closes the connection, the next open connects
// again.
TEST_F(HostThatDoesNotAnswer, ItIsNotAskedAgainUntilItClosesTheConnection)
{
    DeviceFile served = openServed();
    ASSERT_TRUE(served.isValid());
    Overlapped pending{Event(Event::Reset::Manual)};
    std::vector<char> buffer(64);
    ASSERT_EQ(served.control(kReadPipe, nullptr, 0, buffer.data(), 64, pending).error, error::IoPending);
    EXPECT_EQ(receive().type, MessageType::Control);

    uint32_t error = 0;
    const Clock::duration waited = timed([&] {
        EXPECT_FALSE(DeviceFile::open(*transport, "\\\\.\\Quillon1", kReadWrite, kShareNone, &error).isValid());
    });
    EXPECT_EQ(error, error::SemTimeout);
    EXPECT_GE(waited, kAtLeast);
    EXPECT_LT(waited, kWithin);
    EXPECT_EQ(served.result(pending, true).error, error::SemTimeout);

    const Clock::duration again = timed([&] {
        EXPECT_FALSE(DeviceFile::open(*transport, "\\\\.\\Quillon1", kReadWrite, kShareNone, &error).isValid());
        EXPECT_EQ(transport->unservedReasons(), std::vector{reason()});
    });
    EXPECT_LT(again, kAtLeast) << "the host was waited for again";
    pollfd waiting{listener, POLLIN, 0};
    EXPECT_EQ(::poll(&waiting, 1, 0), 0) << "a silent host was connected to again";

    EXPECT_EQ(receive().type, MessageType::Open);
    pollfd told{peer, POLLIN, 0};
    ASSERT_EQ(::poll(&told, 1, 2000), 1) << "the program did not say it was done";
    EXPECT_FALSE(devhost::readMessage(peer)) << "the program sent more";

    ::close(peer);  // the host, recovered, closes the program's connection
    peer = -1;
    DeviceFile reopened;
    std::thread client([&] {
        // Until the transport has seen the close, the host counts as silent.
        for (int attempt = 0; attempt < 200 && !reopened.isValid(); ++attempt) {
            reopened = DeviceFile::open(*transport, "\\\\.\\Quillon0", kReadWrite, kShareNone);
            if (!reopened.isValid())
                std::this_thread::sleep_for(10ms);
        }
    });
    const Message open = receive();
    EXPECT_EQ(open.type, MessageType::Open);
    answer(Message{MessageType::Opened, open.id, 6, status::Success, 0, 0, {}});
    client.join();
    EXPECT_TRUE(reopened.isValid());
    closeServed(reopened, 6);
}

// A read that waits for the instrument's data waits as long as the host is alive.
// While nothing else is pending the host is asked a question after half a limit
// of quiet, counted from its last word: also when that word was the answer to a
// request that ended just before the question was due, whose deadline must not
// keep the question back. A host that answers is never given up, however late
// within a whole limit its answer comes. The test plays the host: it answers
// each question after a while, a control request sent meanwhile in 50 ms, and at
// the end the read with its data.
TEST_F(HostThatDoesNotAnswer, AReadThatWaitsForDataWaitsWhileTheHostIsAlive)
{
    using Milliseconds = std::chrono::milliseconds;
    struct Case {
        const char* what;
        Milliseconds questionsAnsweredIn;
        std::optional<Milliseconds> controlSentAt;   // from the start of the read
        Milliseconds watched;
        int questionsAtLeast;
    };
    const Case cases[] = {
        {"a host that answers its questions at once", 0ms, std::nullopt, 3 * kLimit, 4},
        {"a host that answers its questions in 150 ms, and a request answered in 50 ms sent just before a question "
         "is due",
         150ms, kLimit / 2 - 20ms, 5 * kLimit / 2, 3},
        {"a host that answers its questions in three quarters of a limit", Milliseconds(kLimit) * 3 / 4, std::nullopt,
         5 * kLimit / 2, 2},
    };
    constexpr Milliseconds kControlAnsweredIn = 50ms;
    // How late after half a limit of quiet a question may come on a loaded machine.
    constexpr Milliseconds kSlack = 500ms;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fresh();
        DeviceFile file = openServed();
        Overlapped read{Event(Event::Reset::Manual)};
        read.waitsForData = true;
        std::vector<char> buffer(64);
        const Clock::time_point start = Clock::now();
        ASSERT_EQ(file.control(kReadPipe, nullptr, 0, buffer.data(), 64, read).error, error::IoPending);
        const Message control = receive();
        ASSERT_EQ(control.type, MessageType::Control);

        std::thread requester;
        IoResult requested;
        if (c.controlSentAt) {
            requester = std::thread([&] {
                std::this_thread::sleep_until(start + *c.controlSentAt);
                std::vector<char> descriptor(18);
                requested = file.control(kDeviceDescriptor, nullptr, 0, descriptor.data(), 18);
            });
        }
        // The answers the host owes, each with when it sends it.
        std::vector<std::pair<Clock::time_point, Message>> owed;
        Clock::time_point lastWord = start;
        int questions = 0;
        bool givenUp = false;
        while (Clock::now() < start + c.watched) {
            Clock::time_point next = start + c.watched;
            for (const auto& [when, message] : owed)
                next = std::min(next, when);
            const auto wait = std::chrono::ceil<Milliseconds>(std::max(next - Clock::now(), Clock::duration::zero()));
            pollfd ready{peer, POLLIN, 0};
            if (::poll(&ready, 1, static_cast<int>(wait.count())) == 1) {
                const std::optional<Message> message = devhost::readMessage(peer);
                if (!message) {
                    ADD_FAILURE() << "the program gave the host up: " << transport->silence();
                    givenUp = true;
                    break;
                }
                const Clock::time_point now = Clock::now();
                if (message->type == MessageType::Unserved) {
                    ++questions;
                    EXPECT_LT(now - lastWord, kLimit / 2 + kSlack) << "question " << questions << " came late";
                    owed.emplace_back(now + c.questionsAnsweredIn,
                                      Message{MessageType::Reply, message->id, 0, 0, 0, 0, {}});
                } else {
                    EXPECT_EQ(message->code, kDeviceDescriptor);
                    owed.emplace_back(now + kControlAnsweredIn, Message{MessageType::Completed, 5, message->tag,
                                                                        status::Success, 18, 0,
                                                                        std::string(18, 'd')});
                }
            }
            for (auto due = owed.begin(); due != owed.end();) {
                if (due->first > Clock::now()) {
                    ++due;
                    continue;
                }
                answer(due->second);
                lastWord = Clock::now();
                due = owed.erase(due);
            }
        }
        if (requester.joinable())
            requester.join();
        if (givenUp)
            continue;
        if (c.controlSentAt) {
            EXPECT_TRUE(requested.ok) << "error " << requested.error;
        }
        EXPECT_GE(questions, c.questionsAtLeast) << "the host was not asked whether it is alive";
        EXPECT_EQ(file.result(read, false).error, error::IoIncomplete) << "the read did not wait for its data";
        EXPECT_EQ(transport->silence(), "");
        answer(Message{MessageType::Completed, 5, control.tag, status::Success, 4, 0, "data"});
        const IoResult r = file.result(read, true);
        EXPECT_TRUE(r.ok);
        EXPECT_EQ(std::string(buffer.data(), r.bytes), "data");
        EXPECT_EQ(transport->silence(), "");
        // A question asked before the data came is left unanswered; none comes after.
        for (pollfd ready{peer, POLLIN, 0}; ::poll(&ready, 1, 100) == 1;) {
            const std::optional<Message> message = devhost::readMessage(peer);
            ASSERT_TRUE(message);
            EXPECT_EQ(message->type, MessageType::Unserved);
        }
        closeServed(file);
    }
}

// A host given up that then closes the connection (one that recovered, or that
// fails every program's requests the same way) is left alone for one limit from
// the give-up: opens fail at once and nothing connects to it, so that the rest of
// the user's action does not wait for it again; the reason stays. After that limit
// the next open connects again. A host started anew on the path meanwhile (a new
// socket file) is connected to at once.
TEST_F(HostThatDoesNotAnswer, AfterClosingTheConnectionItIsLeftAloneForOneLimit)
{
    for (const bool restarted : {false, true}) {
        SCOPED_TRACE(restarted ? "a host started anew" : "the same host");
        fresh();
        DeviceFile served = openServed();
        std::vector<char> buffer(18);
        const Clock::time_point start = Clock::now();
        const Clock::duration waited = timed([&] {
            EXPECT_EQ(served.control(kDeviceDescriptor, nullptr, 0, buffer.data(), 18).error, error::SemTimeout);
        });
        const Clock::time_point givenUp = start + waited;
        EXPECT_GE(waited, kAtLeast);
        EXPECT_EQ(receive().type, MessageType::Control);
        ::close(peer);  // the host closes the connection at once
        peer = -1;
        if (restarted) {
            ::close(listener);
            ::unlink(path.c_str());
            std::string error;
            listener = devhost::listenOn(path, error);
            ASSERT_GE(listener, 0) << error;
        }
        std::this_thread::sleep_for(200ms);  // the transport has seen the close

        if (!restarted) {
            uint32_t error = 0;
            const Clock::duration refused = timed([&] {
                EXPECT_FALSE(DeviceFile::open(*transport, "\\\\.\\Quillon0", kReadWrite, kShareNone, &error).isValid());
                EXPECT_EQ(transport->unservedReasons(), std::vector{reason()});
            });
            EXPECT_EQ(error, error::SemTimeout);
            EXPECT_LT(refused, kAtLeast) << "the host was waited for again";
            EXPECT_EQ(transport->silence(), reason());
            pollfd waiting{listener, POLLIN, 0};
            EXPECT_EQ(::poll(&waiting, 1, 0), 0) << "the host was connected to again";
            std::this_thread::sleep_until(givenUp + kLimit + 100ms);
            EXPECT_EQ(transport->silence(), "");
        }
        // The next open connects: to the new host at once, to the same one once
        // the limit has passed.
        DeviceFile reopened;
        std::thread client([&] { reopened = DeviceFile::open(*transport, "\\\\.\\Quillon0", kReadWrite, kShareNone); });
        pollfd waiting{listener, POLLIN, 0};
        const bool connected = ::poll(&waiting, 1, 10000) == 1;
        if (connected) {
            const Message open = receive();
            answer(Message{MessageType::Opened, open.id, 6, status::Success, 0, 0, {}});
        }
        client.join();
        ASSERT_TRUE(connected) << "the host was not connected to";
        EXPECT_TRUE(reopened.isValid());
        EXPECT_EQ(transport->silence(), "");
        closeServed(reopened, 6);
    }
}
