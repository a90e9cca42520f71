// The control's link against scripted fake instruments: opening, the rings and
// workers, and the timing of the events.
#include "FakeInstrument.h"
#include "LinkTestSupport.h"
#include "quillon/CQuillonCtrl.h"

#include <gtest/gtest.h>

#include <QEventLoop>
#include <QTimer>

#include <thread>

namespace {

using namespace std::chrono_literals;
using FakeInstrument::kRead1;
using FakeInstrument::kWrite0;
using r41::automation::StringRef;
namespace ev = QuillonEvent;

// Installs a fake transport before creating the control, plugs instance 0 with a serial number,
// and connects the control's events to log.
class QuillonLink : public ::testing::Test {
protected:
    void SetUp() override
    {
        usermode::setDeviceTransport(transport);
        device = FakeInstrument::Plug(*transport, 0, "R41-0001");
        Create();
    }

    // Members are destroyed in reverse order, so log would go before control. The control is reset
    // first so that its shutdown still has the log and the fake transport.
    void TearDown() override
    {
        control.reset();
        usermode::setDeviceTransport(nullptr);
    }

    void Create()
    {
        control = std::make_unique<CQuillonCtrl>();
        r41::automation::ConnectionCookie cookie;
        control->connectEvents(&log, &cookie);
    }

    std::string Read(std::int32_t max = 200000)
    {
        // ReadString returns the count copied; the 'X' fill beyond it is cut off.
        std::string buffer(std::size_t(max), 'X');
        const std::int32_t n = control->ReadString(StringRef(buffer), max);
        return buffer.substr(0, std::size_t(n));
    }

    std::shared_ptr<usermode::FakeDeviceTransport> transport = std::make_shared<usermode::FakeDeviceTransport>();
    std::shared_ptr<usermode::FakeDevice> device;
    std::unique_ptr<CQuillonCtrl> control;
    EventLog log;
};

// Connect is raised inside Open, before any event processing, while DataReceived comes only from
// the pumped event loop. The default share mode reaches the device as 0.
TEST_F(QuillonLink, OpenFiresConnectInsideAndDataReceivedLater)
{
    device->feed(kRead1, "hello");
    EXPECT_TRUE(control->Open());
    EXPECT_EQ(log.events, std::vector<int>{ev::Connect});  // before any event processing
    EXPECT_TRUE(control->IsOpen());
    EXPECT_EQ(device->lastShareMode(), 0u);

    ASSERT_TRUE(PumpUntil([&] { return log.Count(ev::DataReceived) == 1; }));
    EXPECT_EQ(Read(), "hello");
    // The event is one-shot until the host re-arms.
    device->feed(kRead1, "more");
    ASSERT_TRUE(PumpUntil([&] { return control->Available() == 4; }));
    // The pause gives a wrong second DataReceived time to arrive before the count is checked.
    Pump(20ms);
    EXPECT_EQ(log.Count(ev::DataReceived), 1);
    control->EnableDataReceived();
    ASSERT_TRUE(PumpUntil([&] { return log.Count(ev::DataReceived) == 2; }));
    EXPECT_EQ(Read(), "more");
}

// An Open called from the Connect handler reports true without raising a second Connect.
TEST_F(QuillonLink, OpenInsideConnectIsAlreadyOpen)
{
    bool nested = false;
    log.handler = [&](int id) {
        if (id == ev::Connect)
            nested = control->Open();
    };
    EXPECT_TRUE(control->Open());
    EXPECT_TRUE(nested);
    EXPECT_EQ(log.Count(ev::Connect), 1);
}

// A zero-length completion still fires DataReceived once, with nothing Available.
TEST_F(QuillonLink, AZeroByteReadStillAnnouncesOnce)
{
    device->feed(kRead1, "");
    ASSERT_TRUE(control->Open());
    ASSERT_TRUE(PumpUntil([&] { return log.Count(ev::DataReceived) == 1; }));
    EXPECT_EQ(control->Available(), 0);
}

// A modal loop run inside the Connect handler must still receive DataReceived. The 5-second timer
// only bounds the loop if the event never comes.
TEST_F(QuillonLink, EventsArriveInsideANestedLoop)
{
    device->feed(kRead1, "x");
    bool seenInLoop = false;
    QEventLoop loop;
    log.handler = [&](int id) {
        if (id == ev::Connect) {
            QTimer::singleShot(5000, &loop, &QEventLoop::quit);
            loop.exec();  // a modal loop run from inside Open
        } else if (id == ev::DataReceived && loop.isRunning()) {
            seenInLoop = true;
            loop.quit();
        }
    };
    ASSERT_TRUE(control->Open());
    EXPECT_TRUE(seenInLoop);
}

// The stream is about 140000 bytes, more than the ring holds. The reader keeps the rest until Read
// frees space, and no extra DataReceived is raised meanwhile.
TEST_F(QuillonLink, ACompletionLargerThanTheFreeSpaceWaitsAndKeepsOrder)
{
    std::string stream;
    for (int i = 0; stream.size() < 140000; ++i)
        stream += "record " + std::to_string(i) + "\r\n";
    device->feed(kRead1, stream);
    ASSERT_TRUE(control->Open());
    // The ring fills to 131071 bytes; the reader then waits for space.
    ASSERT_TRUE(PumpUntil([&] { return control->Available() == 131071 && log.Count(ev::DataReceived) == 1; }));
    Pump(20ms);
    EXPECT_EQ(control->Available(), 131071);
    EXPECT_EQ(log.Count(ev::DataReceived), 1);

    std::string received;
    while (received.size() < stream.size()) {
        received += Read(5000);
        // Waits until more bytes have arrived, or the whole stream has been read.
        ASSERT_TRUE(PumpUntil([&] { return control->Available() > 0 || received.size() == stream.size(); }));
    }
    EXPECT_EQ(received, stream);
}

// Purging the full ring frees room, and the reader then delivers the 100 bytes it was holding.
TEST_F(QuillonLink, ReadPurgeMakesRoomForTheRest)
{
    device->feed(kRead1, std::string(131071 + 100, 'a'));
    ASSERT_TRUE(control->Open());
    ASSERT_TRUE(PumpUntil([&] { return control->Available() == 131071; }));
    control->ReadPurge();
    ASSERT_TRUE(PumpUntil([&] { return control->Available() == 100; }));
}

// Close cancels the pending read and releases the handle before it returns. Disconnect comes
// afterwards, exactly once, and a second Close adds nothing.
TEST_F(QuillonLink, CloseDuringAPendingReadGivesOneDisconnectAfterItReturns)
{
    device->hold(kRead1);
    ASSERT_TRUE(control->Open());
    ASSERT_TRUE(device->waitUntil([&] { return device->pendingCount(kRead1) == 1; }));
    control->Close();
    EXPECT_FALSE(control->IsOpen());
    EXPECT_EQ(log.Count(ev::Disconnect), 0);  // never from inside Close
    EXPECT_EQ(device->pendingCount(kRead1), 0);
    EXPECT_EQ(device->openHandles(), 0);
    Pump(100ms);
    EXPECT_EQ(log.Count(ev::Disconnect), 1);

    control->Close();  // closed already: nothing at all
    Pump(50ms);
    EXPECT_EQ(log.Count(ev::Disconnect), 1);
}

// A held write must not keep Close from returning; 2 seconds bounds it.
TEST_F(QuillonLink, CloseCancelsAPendingWrite)
{
    device->hold(kWrite0);
    ASSERT_TRUE(control->Open());
    ASSERT_TRUE(control->WriteString("enquire\r"));
    ASSERT_TRUE(device->waitUntil([&] { return device->pendingCount(kWrite0) == 1; }));
    const auto start = std::chrono::steady_clock::now();
    control->Close();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
    EXPECT_EQ(device->pendingCount(kWrite0), 0);
    EXPECT_EQ(device->openHandles(), 0);
}

// After an unplug the link reports Disconnect once and stays open until the host closes it.
// Opening then fails because the device is gone.
TEST_F(QuillonLink, UnplugGivesDisconnectAndTheReaderIdles)
{
    device->hold(kRead1);
    ASSERT_TRUE(control->Open());
    ASSERT_TRUE(device->waitUntil([&] { return device->pendingCount(kRead1) == 1; }));
    device->unplug();
    ASSERT_TRUE(PumpUntil([&] { return log.Count(ev::Disconnect) == 1; }));
    Pump(50ms);
    EXPECT_EQ(log.Count(ev::Disconnect), 1);  // no retries while idle
    EXPECT_TRUE(control->IsOpen());           // until the host closes
    control->Close();
    EXPECT_FALSE(control->Open());
}

// A read failure ends in Disconnect, and Close followed by Open starts a reader that delivers new
// data.
TEST_F(QuillonLink, AfterAFailureCloseThenOpenReadsAgain)
{
    device->fail(kRead1, usermode::status::IoDeviceError);
    ASSERT_TRUE(control->Open());
    ASSERT_TRUE(PumpUntil([&] { return log.Count(ev::Disconnect) == 1; }));
    control->Close();
    device->feed(kRead1, "again");
    ASSERT_TRUE(control->Open());
    ASSERT_TRUE(PumpUntil([&] { return control->Available() == 5; }));
    EXPECT_EQ(Read(), "again");
}

// Twenty quick open and close cycles, then a read, check that the reader is started again after
// each reopen.
TEST_F(QuillonLink, OpenRightAfterCloseReads)
{
    for (int round = 0; round < 20; ++round) {
        ASSERT_TRUE(control->Open());
        control->Close();
    }
    device->feed(kRead1, "still reading");
    ASSERT_TRUE(control->Open());
    ASSERT_TRUE(PumpUntil([&] { return control->Available() == 13; })) << "the reader missed its go";
}

// Enabling with bytes still waiting posts a fresh DataReceived; it is raised later from the event
// loop, not inside the call.
TEST_F(QuillonLink, EnableWithBytesWaitingAnnouncesThemAgain)
{
    device->feed(kRead1, "abc");
    ASSERT_TRUE(control->Open());
    ASSERT_TRUE(PumpUntil([&] { return log.Count(ev::DataReceived) == 1; }));
    control->DisableDataReceived();
    EXPECT_EQ(Read(2), "ab");
    control->EnableDataReceived();
    EXPECT_EQ(log.Count(ev::DataReceived), 1);  // posted, not raised inside the call
    ASSERT_TRUE(PumpUntil([&] { return log.Count(ev::DataReceived) == 2; }));
    EXPECT_EQ(Read(), "c");
}

// Destroying an open control with data arriving and a write queued must finish within 3 seconds,
// raise nothing afterwards, and close every handle.
TEST_F(QuillonLink, DestroyingWithTheLinkOpenIsBoundedAndSilent)
{
    device->feed(kRead1, std::string(50000, 'z'));
    ASSERT_TRUE(control->Open());
    ASSERT_TRUE(control->WriteString("run\r"));
    const auto start = std::chrono::steady_clock::now();
    control.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
    const std::size_t before = log.events.size();
    Pump(100ms);
    EXPECT_EQ(log.events.size(), before);
    EXPECT_EQ(device->openHandles(), 0);
}

// The 11-byte string is sent only up to its NUL, so only "y\r" follows the first command. An empty
// string still returns true.
TEST_F(QuillonLink, WriteStringSendsTheText)
{
    device->sink(kWrite0);
    ASSERT_TRUE(control->Open());
    EXPECT_TRUE(control->WriteString("startfreq 1000\r"));
    EXPECT_TRUE(control->WriteString(std::string("y\r\0ignored", 11)));
    ASSERT_TRUE(device->waitUntil([&] { return device->written(kWrite0) == "startfreq 1000\ry\r"; }));
    ASSERT_TRUE(PumpUntil([&] { return control->Pending() == 0; }));
    EXPECT_TRUE(control->WriteString(""));
}

// A write that fails (a STALL on the write pipe, a pulled cable) is never taken
// for sent: the host hears Disconnect, as for a failed read, closes the link, and
// its next command opens the instrument again and reaches it.
enum class WriteFailure { CompletedWithAnError, RefusedAtOnce };

const char* NameOf(WriteFailure failure)
{
    return failure == WriteFailure::CompletedWithAnError ? "CompletedWithAnError" : "RefusedAtOnce";
}

void PrintTo(WriteFailure failure, std::ostream* out)
{
    *out << NameOf(failure);
}

// Combines the link fixture with the failure mode as a parameter.
class QuillonLinkFailedWrite : public QuillonLink, public ::testing::WithParamInterface<WriteFailure> {};

TEST_P(QuillonLinkFailedWrite, GivesDisconnectAndTheNextCommandReachesTheInstrument)
{
    device->hold(kRead1);  // the read stays pending: only the write fails
    ASSERT_TRUE(control->Open());
    ASSERT_TRUE(device->waitUntil([&] { return device->pendingCount(kRead1) == 1; }));
    // Clears the log so that only events caused by the write are counted.
    log.events.clear();
    if (GetParam() == WriteFailure::CompletedWithAnError)
        device->hold(kWrite0);
    else
        device->answer(kWrite0, usermode::status::IoDeviceError);
    EXPECT_TRUE(control->WriteString("imptest\r"));  // queued; the write fails later
    if (GetParam() == WriteFailure::CompletedWithAnError) {
        auto request = device->waitForRequest(kWrite0);
        ASSERT_TRUE(request);
        request->complete(usermode::status::IoDeviceError, 0u);
    }
    ASSERT_TRUE(PumpUntil([&] { return log.Count(ev::Disconnect) == 1; })) << "the failed write was not reported";
    EXPECT_TRUE(control->IsOpen()) << "until the host closes";
    // The failed write leaves nothing queued.
    EXPECT_EQ(control->Pending(), 0);

    control->Close();
    device->sink(kWrite0);
    log.events.clear();
    // WriteString on the closed link opens it again, raising only Connect, and sends the whole
    // text.
    EXPECT_TRUE(control->WriteString("y\rimptest\r"));
    EXPECT_EQ(log.events, std::vector<int>{ev::Connect});
    ASSERT_TRUE(device->waitUntil([&] { return device->written(kWrite0) == "y\rimptest\r"; }))
        << device->written(kWrite0);
}

INSTANTIATE_TEST_SUITE_P(Writes, QuillonLinkFailedWrite,
                         ::testing::Values(WriteFailure::CompletedWithAnError, WriteFailure::RefusedAtOnce),
                         [](const auto& info) { return std::string(NameOf(info.param)); });

TEST_F(QuillonLink, WriteStringReopensAClosedLink)
{
    device->sink(kWrite0);
    EXPECT_TRUE(control->WriteString("imptest\r"));
    EXPECT_EQ(log.events, std::vector<int>{ev::Connect});
    EXPECT_TRUE(control->IsOpen());
    ASSERT_TRUE(device->waitUntil([&] { return device->written(kWrite0) == "imptest\r"; }));
}

// With no device, the write fails and raises WriteFailed, and the 8 bytes of "enquire\r" stay
// queued.
TEST_F(QuillonLink, WriteStringWithNoInstrumentFailsAndKeepsTheText)
{
    transport->removeDevice("Quillon0");
    EXPECT_FALSE(control->WriteString("enquire\r"));
    EXPECT_EQ(log.events, std::vector<int>{ev::WriteFailed});
    EXPECT_EQ(control->Pending(), 8);
}

// 16384 bytes into a ring that holds 16383: WriteBufferFull comes first, then WriteFailed, and
// 16383 bytes stay queued until WritePurge.
TEST_F(QuillonLink, WriteStringIntoAFullRingQueuesWhatFits)
{
    transport->removeDevice("Quillon0");
    EXPECT_FALSE(control->WriteString(std::string(16384, 'q')));
    EXPECT_EQ((std::vector<int>{ev::WriteBufferFull, ev::WriteFailed}), log.events);
    EXPECT_EQ(control->Pending(), 16383);
    EXPECT_EQ(control->FreeWriteBuffer(), 0);
    control->WritePurge();
    EXPECT_EQ(control->Pending(), 0);
    EXPECT_EQ(control->FreeWriteBuffer(), 16383);
}

// The 8000 bytes go out in batches of 4096. Purging while the first batch is held drops only the
// 3904 still queued; the held batch completes, and the next write carries only "b\r".
TEST_F(QuillonLink, WritePurgeDuringABatchDropsOnlyWhatWasStillQueued)
{
    device->hold(kWrite0);
    ASSERT_TRUE(control->Open());
    ASSERT_TRUE(control->WriteString(std::string(8000, 'a')));
    auto first = device->waitForRequest(kWrite0);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->input(), std::string(4096, 'a'));
    control->WritePurge();
    EXPECT_EQ(control->Pending(), 0);
    EXPECT_TRUE(first->complete(usermode::status::Success, 4096u));

    ASSERT_TRUE(control->WriteString("b\r"));
    auto second = device->waitForRequest(kWrite0);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->input(), "b\r");
    second->complete(usermode::status::Success, 2u);
    EXPECT_EQ(device->written(kWrite0), std::string(4096, 'a') + "b\r");
}

TEST_F(QuillonLink, ReadStringNeverWritesPastTheGivenLength)
{
    device->feed(kRead1, "0123456789");
    ASSERT_TRUE(control->Open());
    ASSERT_TRUE(PumpUntil([&] { return control->Available() == 10; }));

    // Each call writes a NUL after the bytes it copies: length 4 gives "0123\0". With length 100
    // the 8-byte string bounds the copy to 6 bytes plus the NUL. An empty read writes the NUL at
    // index 0, and a negative length returns 0.
    std::string buffer(8, 'X');
    EXPECT_EQ(control->ReadString(StringRef(buffer), 4), 4);
    EXPECT_EQ(buffer, std::string("0123\0XXX", 8));
    EXPECT_EQ(control->ReadString(StringRef(buffer), 100), 6);  // the string's own size bounds it
    EXPECT_EQ(buffer, std::string("456789\0X", 8));
    EXPECT_EQ(control->ReadString(StringRef(buffer), 8), 0);
    EXPECT_EQ(buffer[0], '\0');
    EXPECT_EQ(control->ReadString(StringRef(buffer), -5), 0);
}

// The third value −1 is refused. A 70-character serial number is accepted and kept as 64
// characters, so Quillon7 does not open, and GetInstance reports 9. Once the link is open, both
// SetConfiguration and SetShareAccess are refused.
TEST_F(QuillonLink, SetConfigurationRules)
{
    EXPECT_FALSE(control->SetConfiguration("Quillon", 30, 0, 0, ""));  // would be another control code
    EXPECT_FALSE(control->SetConfiguration("Quillon", 1, -1, 0, ""));
    EXPECT_TRUE(control->SetConfiguration("", 1, 0, 0, std::string(70, 'S')));
    transport->addDevice("Quillon7");
    EXPECT_TRUE(control->SetConfiguration("", 1, 0, 7, ""));
    EXPECT_FALSE(control->Open());  // the 64-character serial number stays in force
    EXPECT_EQ(control->GetInstance(), 9);

    auto serial64 = FakeInstrument::Plug(*transport, 4, std::string(64, 'S'));
    EXPECT_TRUE(control->Open());
    EXPECT_EQ(control->GetInstance(), 4);
    EXPECT_FALSE(control->SetConfiguration("Other", 1, 0, 0, "X"));
    EXPECT_FALSE(control->SetShareAccess(1));
}

// Share access 1 reaches the device open as share mode 3, and 0 as 0.
TEST_F(QuillonLink, ShareAccessReachesTheOpen)
{
    EXPECT_TRUE(control->SetShareAccess(1));
    ASSERT_TRUE(control->Open());
    EXPECT_EQ(device->lastShareMode(), 3u);
    control->Close();
    EXPECT_TRUE(control->SetShareAccess(0));
    ASSERT_TRUE(control->Open());
    EXPECT_EQ(device->lastShareMode(), 0u);
}

// Five instruments at instances 0, 1, 3, 5 and 6. GetSerialNumber fails for unused instances and
// leaves the buffer untouched. Instance 5, which has no serial number, is given one built from the
// two numbers passed to Plug and from its instance. Length 2 truncates to "AB" plus a NUL.
TEST(QuillonLinkIdentity, ScanAndOpenBySerialNumber)
{
    auto transport = std::make_shared<usermode::FakeDeviceTransport>();
    usermode::setDeviceTransport(transport);
    auto a = FakeInstrument::Plug(*transport, 0, "ABCD");
    auto b = FakeInstrument::Plug(*transport, 1, "AB");
    auto c = FakeInstrument::Plug(*transport, 3, "ABC");
    auto d = FakeInstrument::Plug(*transport, 5, "", 0x1234, 0xABCD);  // no serial number
    auto e = FakeInstrument::Plug(*transport, 6, "\xE9t\xE9");      // characters above 127
    {
        CQuillonCtrl control;
        EXPECT_EQ(control.Scan(), 5);
        EXPECT_EQ(control.GetInstance(), 9);
        std::string id(30, '#');
        EXPECT_FALSE(control.GetSerialNumber(2, StringRef(id), 30));
        EXPECT_FALSE(control.GetSerialNumber(10, StringRef(id), 30));
        EXPECT_EQ(id, std::string(30, '#'));
        EXPECT_TRUE(control.GetSerialNumber(5, StringRef(id), 30));
        EXPECT_EQ(id.substr(0, id.find('\0')), "Vx1234:PxABCD:005");
        std::string shortId(10, '#');
        EXPECT_TRUE(control.GetSerialNumber(0, StringRef(shortId), 2));
        EXPECT_EQ(shortId, std::string("AB\0#######", 10));

        struct Case {
            std::string serial;
            bool opens;
            int instance;
        } cases[] = {{"ABC", true, 3}, {"AB", true, 1}, {"ABCD", true, 0}, {"Vx1234:PxABCD:005", true, 5},
                     {"ABCDE", false, 9}, {"\xE9t\xE9", false, 9}};
        // Matching is by whole serial number: "ABC" opens instance 3 rather than "ABCD", "ABCDE"
        // matches nothing, and the serial with characters above 127 is not found. Scan returns 0
        // while the link is open.
        for (const Case& k : cases) {
            ASSERT_TRUE(control.SetConfiguration("", 1, 0, 0, k.serial));
            EXPECT_EQ(control.Open(), k.opens) << k.serial;
            EXPECT_EQ(control.GetInstance(), k.instance) << k.serial;
            control.Close();
        }
        EXPECT_EQ(control.Scan(), 5);
        ASSERT_TRUE(control.SetConfiguration("", 1, 0, 0, "ABC"));
        ASSERT_TRUE(control.Open());
        EXPECT_EQ(control.Scan(), 0);  // not while open
    }
    usermode::setDeviceTransport(nullptr);
}

}  // namespace
