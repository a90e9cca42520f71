// The instrument run as fast as the link takes the records, behind its USB device,
// with a host that reads only when the test says so: the host sets the pace.
#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "RecordFields.h"
#include "sim/Instrument.h"
#include "sim/SimulatedR41.h"

namespace sim {
namespace {

using namespace std::chrono_literals;
using kernel::usb::Handshake;
using kernel::usb::SetupPacket;
using test::i5;
using test::recordsOf;

constexpr std::size_t kRecordLength = 67;
// The most the PC asks for in one IN transfer.
constexpr std::size_t kTransfer = 4096;
// What may wait for the host at most: a transfer's worth, and the header of a new
// pass (three records, sent in one go) on top.
constexpr std::size_t kMostQueued = kTransfer + 3 * kRecordLength;

// The bus as the device sees it: nothing is read unless the test reads, and the
// test hears whenever the device has something new.
class HostReadingOnRequest final : public kernel::usb::HostPort {
public:
    void endpointReady(int) override
    {
        {
            std::lock_guard lock(mutex_);
            ++signals_;
        }
        changed_.notify_all();
    }

    // Waits until the condition holds, checking it again whenever the device
    // signals (false when it still does not hold after the timeout).
    bool waitFor(const std::function<bool()>& condition, std::chrono::milliseconds timeout = 10s)
    {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        std::unique_lock lock(mutex_);
        for (;;) {
            const long seen = signals_;
            lock.unlock();
            if (condition()) {
                return true;
            }
            lock.lock();
            if (!changed_.wait_until(lock, deadline, [&] { return signals_ != seen; })) {
                lock.unlock();
                return condition();
            }
        }
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    long signals_ = 0;
};

class InstrumentPace : public ::testing::Test {
protected:
    void SetUp() override
    {
        InstrumentOptions options;
        options.pointTimeMs = 0;
        device_ = std::make_unique<SimulatedR41>(std::make_shared<Instrument>(options));
        device_->attached(host_);
        ASSERT_EQ(device_->control(SetupPacket{0, 9, 1, 0, 0}, {}).handshake, Handshake::Ack);
    }

    void TearDown() override { device_->detached(); }

    void write(std::string_view text)
    {
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
        ASSERT_EQ(device_->bulkOut(0x01, {bytes, text.size()}).handshake, Handshake::Ack);
    }

    std::size_t queued() const { return device_->queuedInBytes(1); }

    // One IN transfer as the driver asks for one, once something waits; what it
    // carried is added to the stream.
    std::string take()
    {
        EXPECT_TRUE(host_.waitFor([&] { return queued() > 0; }));
        auto answer = device_->bulkIn(0x81, kTransfer);
        std::string bytes(answer.data.begin(), answer.data.end());
        stream_ += bytes;
        return bytes;
    }

    bool has(char letter) const
    {
        auto all = recordsOf(stream_);
        return std::any_of(all.begin(), all.end(), [letter](const std::string& r) { return r[0] == letter; });
    }

    bool readUntil(char letter)
    {
        for (int transfers = 0; transfers < 10000 && !has(letter); ++transfers) {
            take();
        }
        return has(letter);
    }

    HostReadingOnRequest host_;
    std::unique_ptr<SimulatedR41> device_;
    std::string stream_;
};

// A repeating test that nobody reads stops sending after a transfer's worth of
// records instead of filling the device's queue without end; its stop record
// follows them directly, and nothing of the test comes after it.
TEST_F(InstrumentPace, AHostThatDoesNotReadHoldsARepeatingTestAndStopsItAtOnce)
{
    write("repeat 1\rpoints  100\rimptest\r");
    ASSERT_TRUE(host_.waitFor([&] { return queued() > 0; }));
    // Held, the instrument does nothing more: there is no event to wait for, so
    // the queue is watched for a while instead (it never passes the bound).
    EXPECT_FALSE(host_.waitFor([&] { return queued() > kMostQueued; }, 300ms)) << queued() << " bytes queued";

    write("x\r");
    ASSERT_TRUE(readUntil('c'));
    EXPECT_LE(stream_.size(), kMostQueued + kRecordLength);
    EXPECT_EQ(recordsOf(stream_).back()[0], 'c');

    write("enquire\r");
    ASSERT_TRUE(readUntil('X'));
    auto records = recordsOf(stream_);
    auto stop = std::find_if(records.begin(), records.end(), [](const std::string& r) { return r[0] == 'c'; });
    ASSERT_NE(stop + 1, records.end());
    EXPECT_EQ((*(stop + 1))[0], 'O') << "the answer to enquire follows the stop record directly";
}

// A host that reads slowly gets the whole sweep, every point once and in order:
// each transfer lets the next points out, and the queue never holds much more
// than a transfer's worth.
TEST_F(InstrumentPace, ASlowHostGetsEveryPointInOrder)
{
    write("points  1024\rimptest\r");
    for (int transfers = 0; transfers < 10000 && !has('E'); ++transfers) {
        EXPECT_LE(queued(), kMostQueued);
        take();
    }
    ASSERT_TRUE(has('E'));

    std::vector<std::string> points;
    for (const std::string& r : recordsOf(stream_)) {
        if (r[0] == 'F') {
            points.push_back(r);
        }
    }
    ASSERT_EQ(points.size(), 1024u);
    for (int i = 0; i < 1024; ++i) {
        EXPECT_EQ(i5(points[i]), i);
    }
}

}  // namespace
}  // namespace sim
