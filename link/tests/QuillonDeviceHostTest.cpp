// The control against a real device host with simulated instruments, reached
// the way the programs reach it: libquillon.so created from the class registry,
// the device host found through R41_DEVHOST_SOCKET.
#include "HostProcess.h"
#include "LinkTestSupport.h"
#include "devhost/ControlClient.h"
#include "quillon/QuillonClient.h"
#include "testing/TestEnvironment.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>

namespace {

using namespace std::chrono_literals;
using testing_support::TestEnvironment;

// Three echoing instruments at instances 0, 3 and 7.
class QuillonOnDeviceHost : public ::testing::Test {
protected:
    // Starts one device host for the whole suite with three simulated echoing instruments and
    // exports its socket in R41_DEVHOST_SOCKET, so each client created in these tests reaches this
    // host and no other.
    static void SetUpTestSuite()
    {
        const auto socket = TestEnvironment::runtimeDir() / "quillon-host" / "devhost.sock";
        // The serials pair with the instances in order (R41-A at 0, R41-B at 3, R41-C at 7), which
        // is what the scan and open-by-serial tests below expect.
        host = new HostProcess(QUILLON_DEVHOST_PROGRAM, socket,
                               {"--simulate", "3", "--instances", "0,3,7", "--serials", "R41-A,R41-B,R41-C",
                                "--loopback"});
        ::setenv("R41_DEVHOST_SOCKET", socket.c_str(), 1);
    }

    static void TearDownTestSuite()
    {
        // Only a host that got a process id is signalled; after SIGTERM its exit status must be 0,
        // and its log is printed when it is not.
        if (host->pid() > 0) {
            EXPECT_EQ(host->terminate(SIGTERM), 0) << host->log();
        }
        delete host;
        host = nullptr;
        ::unsetenv("R41_DEVHOST_SOCKET");
    }

    // Every test stops at once with the host's log when the suite's host never started.
    void SetUp() override { ASSERT_TRUE(host->started()) << host->log(); }

    // Creates the control through Create; when `events` is given, each of the five events appends
    // its name, so tests compare the exact sequence of events. The handlers hold the raw vector
    // pointer, so the vector must outlive the client, as it does in each test by being declared
    // first.
    std::unique_ptr<QuillonClient> MakeClient(std::vector<std::string>* events = nullptr)
    {
        auto client = std::make_unique<QuillonClient>();
        EXPECT_TRUE(r41::automation::succeeded(client->Create()));
        if (events) {
            client->OnConnect([events] { events->push_back("Connect"); });
            client->OnDisconnect([events] { events->push_back("Disconnect"); });
            client->OnDataReceived([events] { events->push_back("DataReceived"); });
            client->OnWriteFailed([events] { events->push_back("WriteFailed"); });
            client->OnWriteBufferFull([events] { events->push_back("WriteBufferFull"); });
        }
        return client;
    }

    // Sends one text command to the device host's control socket and returns the reply as
    // runHostCommand left it; a failed exchange is recorded as a test failure naming the command
    // and the error.
    std::string Command(const std::string& line)
    {
        std::string reply, error;
        EXPECT_TRUE(devhost::runHostCommand(host->socketPath(), line, reply, error)) << line << ": " << error;
        return reply;
    }

    // Pumps until at least `expected` characters have arrived, keeping only the n characters each
    // ReadString reports out of a 4096-character buffer. PumpUntil's result is not checked, so a
    // short read shows up as a failed comparison in the caller; the result may also be longer than
    // expected.
    static std::string ReadAll(QuillonClient& client, std::size_t expected)
    {
        std::string received;
        PumpUntil([&] {
            std::string buffer(4096, '\0');
            const std::int32_t n = client.ReadString(buffer, 4095);
            received += buffer.substr(0, std::size_t(n));
            return received.size() >= expected;
        });
        return received;
    }

    // Shared with the derived fixtures: each derived SetUpTestSuite assigns its own host here, and
    // the inherited TearDownTestSuite stops and deletes it.
    static HostProcess* host;
};

HostProcess* QuillonOnDeviceHost::host = nullptr;

// Scan returns the number of instruments found and leaves the instance at 9. The id buffer is
// prefilled with '#' and cut at the first NUL, so a match proves the serial was written and
// terminated.
TEST_F(QuillonOnDeviceHost, ScanFindsTheInstrumentsAtTheirInstances)
{
    auto client = MakeClient();
    EXPECT_EQ(client->Scan(), 3);
    EXPECT_EQ(client->GetInstance(), 9);
    const char* expected[10] = {"R41-A", nullptr, nullptr, "R41-B", nullptr, nullptr, nullptr, "R41-C", nullptr,
                                nullptr};
    for (std::int16_t instance = 0; instance < 10; ++instance) {
        std::string id(64, '#');
        const bool found = client->GetSerialNumber(instance, id, 63);
        EXPECT_EQ(found, expected[instance] != nullptr) << instance;
        if (found) {
            EXPECT_EQ(id.substr(0, id.find('\0')), expected[instance]);
        }
    }
}

// Configured by serial R41-C, Open lands on the instrument at instance 7 and gives exactly one
// Connect; the echo then arrives as DataReceived.
TEST_F(QuillonOnDeviceHost, OpensBySerialNumberAndCarriesText)
{
    std::vector<std::string> events;
    auto client = MakeClient(&events);
    ASSERT_TRUE(client->SetConfiguration("Quillon", 1, 0, 0, "R41-C"));
    ASSERT_TRUE(client->Open());
    EXPECT_EQ(client->GetInstance(), 7);
    EXPECT_EQ(events, std::vector<std::string>{"Connect"});

    ASSERT_TRUE(client->WriteString("enquire\r"));
    ASSERT_TRUE(PumpUntil([&] { return events.back() == "DataReceived"; }));
    EXPECT_EQ(ReadAll(*client, 8), "enquire\r");
    client->Close();
    ASSERT_TRUE(PumpUntil([&] { return events.back() == "Disconnect"; }));
}

// The share-access values given to the two clients, and whether the second Open may succeed while
// the first client holds instance 3.
struct ShareCase {
    std::int16_t first, second;
    bool secondOpens;
};

TEST_F(QuillonOnDeviceHost, ShareMatrix)
{
    // Only when both clients pass 1 may both hold the instrument; any 0 keeps the second one out.
    const ShareCase cases[] = {{0, 0, false}, {0, 1, false}, {1, 0, false}, {1, 1, true}};
    for (const ShareCase& c : cases) {
        auto a = MakeClient();
        auto b = MakeClient();
        for (auto* client : {a.get(), b.get()})
            ASSERT_TRUE(client->SetConfiguration("Quillon", 1, 0, 3, ""));
        ASSERT_TRUE(a->SetShareAccess(c.first));
        ASSERT_TRUE(b->SetShareAccess(c.second));
        ASSERT_TRUE(a->Open()) << c.first << c.second;
        EXPECT_EQ(b->Open(), c.secondOpens) << c.first << c.second;
        // When b could not open, its Scan finds the two instruments that a does not hold (3 minus
        // 1).
        EXPECT_EQ(b->Scan(), c.secondOpens ? 0 : 2);  // a held instance cannot be identified
        b->Close();
        a->Close();
        ASSERT_TRUE(b->SetConfiguration("Quillon", 1, 0, 3, ""));  // Scan left the instance at 9
        // Once both are closed, the instrument must be free again for b alone, whatever the share
        // values were.
        EXPECT_TRUE(b->Open()) << "after the first closed";
        b->Close();
    }
}

TEST_F(QuillonOnDeviceHost, WriteStringReopensAndSendsWhatWasQueued)
{
    std::vector<std::string> events;
    auto client = MakeClient(&events);
    ASSERT_TRUE(client->SetConfiguration("Quillon", 1, 0, 0, "R41-A"));
    ASSERT_TRUE(client->Open());
    client->Close();

    // Closed: the write reopens the same instrument from inside the call.
    events.clear();
    EXPECT_TRUE(client->WriteString("one\r"));
    EXPECT_EQ(events, std::vector<std::string>{"Connect"});
    EXPECT_EQ(client->GetInstance(), 0);
    EXPECT_EQ(ReadAll(*client, 4), "one\r");

    // Unplugged: Disconnect; with no instrument the write fails and keeps its text.
    Command("unplug 0");
    ASSERT_TRUE(PumpUntil([&] { return events.back() == "Disconnect"; }));
    // Closing after the Disconnect makes the next write take the reopen path, which now finds no
    // instrument.
    client->Close();
    events.clear();
    EXPECT_FALSE(client->WriteString("two\r"));
    EXPECT_EQ(events, std::vector<std::string>{"WriteFailed"});
    // The 4 characters of "two\r" stay queued after the failed write.
    EXPECT_EQ(client->Pending(), 4);

    // Plugged back: the next write reopens and sends both texts.
    Command("plug serial=R41-A instance=0");
    EXPECT_TRUE(client->WriteString("three\r"));
    EXPECT_EQ(events.back(), "Connect");
    // The kept "two\r" goes out before "three\r": 4 + 6 = 10 characters echoed.
    EXPECT_EQ(ReadAll(*client, 10), "two\rthree\r");
    client->Close();
}

// One instrument running the simulated firmware; it leaves the bus after the fifth
// point of a sweep (a pulled cable) and comes back 300 ms later.
class QuillonOnUnpluggingInstrument : public QuillonOnDeviceHost {
protected:
    // Hides the base SetUpTestSuite, so this suite starts its own single-instrument host, while
    // the inherited TearDownTestSuite still stops it.
    static void SetUpTestSuite()
    {
        const auto socket = TestEnvironment::runtimeDir() / "quillon-unplug-host" / "devhost.sock";
        host = new HostProcess(QUILLON_DEVHOST_PROGRAM, socket,
                               {"--simulate", "1", "--serials", "R41-U", "--point-ms", "1", "--unplug-after-points",
                                "5", "--unplug-ms", "300"});
        ::setenv("R41_DEVHOST_SOCKET", socket.c_str(), 1);
    }
};

TEST_F(QuillonOnUnpluggingInstrument, InstrumentLeavingMidSweepGivesDisconnectAndCanBeOpenedAgain)
{
    std::vector<std::string> events;
    auto client = MakeClient(&events);
    ASSERT_TRUE(client->SetConfiguration("Quillon", 1, 0, 0, "R41-U"));
    ASSERT_TRUE(client->Open());
    ASSERT_TRUE(client->WriteString("points  100\rimptest\r"));
    // The 100-point sweep runs past the fifth point, so the Disconnect arrives while the sweep is
    // still running.
    ASSERT_TRUE(PumpUntil([&] { return !events.empty() && events.back() == "Disconnect"; }));
    client->Close();

    // Open is retried until the instrument is back, which the host delays by 300 ms.
    ASSERT_TRUE(PumpUntil([&] { return client->Open(); })) << "the instrument came back";
    ASSERT_TRUE(client->WriteString("enquire\r"));
    const std::string records = ReadAll(*client, 22 * 67);
    EXPECT_NE(records.find("X:"), std::string::npos) << records;
    client->Close();
}

// One instrument running the simulated firmware.
class QuillonOnInstrument : public QuillonOnDeviceHost {
protected:
    static void SetUpTestSuite()
    {
        const auto socket = TestEnvironment::runtimeDir() / "quillon-firmware-host" / "devhost.sock";
        host = new HostProcess(QUILLON_DEVHOST_PROGRAM, socket, {"--simulate", "1", "--serials", "R41-F", "--fast"});
        ::setenv("R41_DEVHOST_SOCKET", socket.c_str(), 1);
    }
};

// A STALL on the write pipe: the command written is lost, and the program hears so
// as of a lost link (Disconnect); it closes, and its next command opens the
// instrument again and reaches it.
TEST_F(QuillonOnInstrument, AStallOnTheWritePipeGivesDisconnectAndTheNextCommandReachesTheInstrument)
{
    std::vector<std::string> events;
    auto client = MakeClient(&events);
    ASSERT_TRUE(client->SetConfiguration("Quillon", 1, 0, 0, "R41-F"));
    ASSERT_TRUE(client->Open());
    Command("stall 0 0");
    // The write itself still reports success; the lost command shows only as the later Disconnect.
    EXPECT_TRUE(client->WriteString("enquire\r"));
    ASSERT_TRUE(PumpUntil([&] { return events.back() == "Disconnect"; })) << "the lost command was not reported";
    client->Close();

    events.clear();
    // With the client closed, this write reopens the instrument inside the call, so Connect is the
    // only event before the records are read.
    ASSERT_TRUE(client->WriteString("enquire\r"));
    EXPECT_EQ(events, std::vector<std::string>{"Connect"});
    const std::string records = ReadAll(*client, 22 * 67);
    EXPECT_NE(records.find("X:"), std::string::npos) << records;
    client->Close();
}

}  // namespace
