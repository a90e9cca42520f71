#include "usermode/DeviceHostTransport.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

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
