/*
 * Tests the byte ring against a std::deque model. Table cases place the read index and the fill
 * level, then check how PutBulk and GetBulk split copies across the end of the storage. Further
 * tests run single-byte traffic, Discard, long random operation sequences, and one producer thread
 * with one consumer thread. Throughout, a ring of size N holds at most N − 1 bytes, and PutBulk
 * and GetBulk return how many bytes they could not store or take. Count, FreeSpace, IsEmpty and
 * IsFull must agree with the model after each step.
 */
#include "quillon/CByteRing.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <numeric>
#include <random>
#include <thread>
#include <vector>

namespace {

// A ring over its own storage, with the indexes moved to a chosen place by
// pushing and taking filler bytes (the ring has no other way in).
struct RingFixture {
    // storage is declared before ring, so it is built before Init points the ring at it and
    // outlives the ring.
    explicit RingFixture(std::uint32_t size) : storage(size, 0xEE) { ring.Init(storage.data(), size); }

    // Leaves the read index at read modulo the size, then stores count bytes 100, 101, … as the
    // model's starting content. Each filler round moves at most Size() − 1 bytes, because a larger
    // put would not fit; for example, size 16 with read 25 takes steps of 15 and 10.
    void MoveTo(std::uint32_t read, std::uint32_t count)
    {
        std::vector<std::uint8_t> filler(storage.size());
        for (std::uint32_t moved = 0; moved < read;) {
            const std::uint32_t step = std::min<std::uint32_t>(read - moved, ring.Size() - 1);
            ring.PutBulk(filler.data(), step);
            ring.GetBulk(filler.data(), step);
            moved += step;
        }
        std::vector<std::uint8_t> content(count);
        std::iota(content.begin(), content.end(), std::uint8_t{100});
        // An ASSERT here only returns from MoveTo; the failure is still recorded, and count must
        // not exceed Size() − 1.
        ASSERT_EQ(ring.PutBulk(content.data(), count), 0u);
        for (std::uint8_t b : content)
            model.push_back(b);
    }

    std::vector<std::uint8_t> storage;
    CByteRing ring;
    std::deque<std::uint8_t> model;
};

// One table row: where the ring starts, what is offered and asked for, and the two leftover counts
// expected.
struct WrapCase {
    const char* name;
    std::uint32_t size;
    std::uint32_t read;      // read index before the operation
    std::uint32_t count;     // bytes in the ring before the operation
    std::uint32_t put;       // bytes offered to PutBulk
    std::uint32_t get;       // bytes asked of GetBulk afterwards
    std::uint32_t notStored; // PutBulk's result
    std::uint32_t notTaken;  // GetBulk's result
};

void PrintTo(const WrapCase& c, std::ostream* out) { *out << c.name; }

class ByteRingWrap : public ::testing::TestWithParam<WrapCase> {};

TEST_P(ByteRingWrap, BulkCopiesSplitAndWrapAsExpected)
{
    const WrapCase& c = GetParam();
    RingFixture f(c.size);
    f.MoveTo(c.read, c.count);

    std::vector<std::uint8_t> in(c.put);
    std::iota(in.begin(), in.end(), std::uint8_t{1});
    // Only the stored prefix of in joins the model; the notStored tail is refused as a whole.
    EXPECT_EQ(f.ring.PutBulk(in.data(), c.put), c.notStored);
    for (std::uint32_t i = 0; i < c.put - c.notStored; ++i)
        f.model.push_back(in[i]);
    EXPECT_EQ(f.ring.Count(), f.model.size());
    // One slot always stays unused, so free space is size − 1 − count.
    EXPECT_EQ(f.ring.FreeSpace(), c.size - 1 - f.model.size());
    EXPECT_EQ(f.ring.IsFull(), f.model.size() == c.size - 1);

    std::vector<std::uint8_t> out(c.get, 0);
    EXPECT_EQ(f.ring.GetBulk(out.data(), c.get), c.notTaken);
    for (std::uint32_t i = 0; i < c.get - c.notTaken; ++i) {
        ASSERT_EQ(out[i], f.model.front()) << "byte " << i;
        f.model.pop_front();
    }
    EXPECT_EQ(f.ring.Count(), f.model.size());
    EXPECT_EQ(f.ring.IsEmpty(), f.model.empty());
}

// Worked rows. OverfullStoresTheFreeSpace: 10 bytes held in 16 leaves 5 free, so 4 of the 9
// offered stay out, and all 15 asked for are there. ReadJustAheadOfWrite: 14 held leaves 1 free,
// so 2 of 3 stay out, and 1 of the 16 asked for is missing. TransmitRingAccepts16383: a 16384-byte
// ring refuses exactly one byte.
INSTANTIATE_TEST_SUITE_P(
    Cases, ByteRingWrap,
    ::testing::Values(
        WrapCase{"EmptyTakesNothing", 16, 0, 0, 0, 5, 0, 5},
        WrapCase{"FillsToSizeMinusOne", 16, 0, 0, 16, 0, 1, 0},
        WrapCase{"ReadAtZeroStopsBeforeEnd", 16, 0, 3, 20, 20, 8, 5},
        WrapCase{"OverfullStoresTheFreeSpace", 16, 5, 10, 9, 15, 4, 0},
        WrapCase{"PutWrapsInTwoPieces", 16, 12, 2, 8, 10, 0, 0},
        WrapCase{"GetWrapsInTwoPieces", 16, 13, 6, 0, 6, 0, 0},
        WrapCase{"WriteEndsExactlyAtEnd", 16, 10, 0, 6, 6, 0, 0},
        WrapCase{"FullAcrossTheEnd", 16, 9, 0, 15, 15, 0, 0},
        WrapCase{"ReadJustAheadOfWrite", 16, 7, 14, 3, 16, 2, 1},
        WrapCase{"OneByteRingHoldsNothing", 1, 0, 0, 1, 1, 1, 1},
        WrapCase{"TransmitRingAccepts16383", 16384, 0, 0, 16384, 16384, 1, 1}),
    [](const ::testing::TestParamInfo<WrapCase>& info) { return std::string(info.param.name); });

// A size-4 ring holds three bytes. Ten fill-and-drain rounds carry the indexes round the storage
// many times, and the two uint8_t counters wrap at 256 in step.
TEST(ByteRing, SingleBytesWrapAndKeepOrder)
{
    RingFixture f(4);
    std::uint8_t next = 0, expect = 0;
    for (int round = 0; round < 10; ++round) {
        while (!f.ring.IsFull())
            f.ring.PutByte(next++);
        EXPECT_EQ(f.ring.Count(), 3u);
        while (!f.ring.IsEmpty())
            ASSERT_EQ(f.ring.GetByte(), expect++);
    }
}

// MoveTo(25, 20) puts the read index at 25, so the 20 bytes span the end of the 32-byte storage.
// After Discard, one put and a GetBulk of 4 must give back just that byte, with 3 not taken.
TEST(ByteRing, DiscardEmptiesFromTheConsumerSide)
{
    RingFixture f(32);
    f.MoveTo(25, 20);
    f.ring.Discard();
    EXPECT_TRUE(f.ring.IsEmpty());
    EXPECT_EQ(f.ring.FreeSpace(), 31u);
    const std::uint8_t b = 42;
    f.ring.PutBulk(&b, 1);
    std::uint8_t out = 0;
    EXPECT_EQ(f.ring.GetBulk(&out, 4), 3u);
    EXPECT_EQ(out, 42);
}

// Random interleavings of every operation against a simple queue model.
TEST(ByteRing, RandomOperationsMatchAQueueModel)
{
    // A fixed seed makes any failing sequence repeat. n runs up to size + 2, so requests regularly
    // exceed both the capacity and the content.
    std::mt19937 random(20261214);
    for (std::uint32_t size : {2u, 3u, 7u, 64u, 257u}) {
        RingFixture f(size);
        std::uint8_t next = 0;
        for (int step = 0; step < 20000; ++step) {
            const std::uint32_t n = random() % (size + 3);
            switch (random() % 5) {
            case 0: {
                std::vector<std::uint8_t> in(n);
                for (auto& b : in) b = next++;
                const std::uint32_t rest = f.ring.PutBulk(in.data(), n);
                // Expected stored count is the smaller of n and the model's free space.
                const std::uint32_t stored = std::min<std::uint32_t>(n, size - 1 - f.model.size());
                ASSERT_EQ(rest, n - stored);
                for (std::uint32_t i = 0; i < stored; ++i) f.model.push_back(in[i]);
                // Rewinds next by the refused bytes, so the model's values stay consecutive across
                // puts.
                next = static_cast<std::uint8_t>(next - rest);
                break;
            }
            case 1: {
                std::vector<std::uint8_t> out(n);
                const std::uint32_t rest = f.ring.GetBulk(out.data(), n);
                const std::uint32_t taken = std::min<std::uint32_t>(n, f.model.size());
                ASSERT_EQ(rest, n - taken);
                for (std::uint32_t i = 0; i < taken; ++i) {
                    ASSERT_EQ(out[i], f.model.front());
                    f.model.pop_front();
                }
                break;
            }
            case 2:
                // PutByte and GetByte are only called after checking IsFull and IsEmpty, as
                // everywhere in these tests.
                if (!f.ring.IsFull()) {
                    f.ring.PutByte(next);
                    f.model.push_back(next++);
                }
                break;
            case 3:
                if (!f.ring.IsEmpty()) {
                    ASSERT_EQ(f.ring.GetByte(), f.model.front());
                    f.model.pop_front();
                }
                break;
            default:
                // Discard runs about once in 250 steps (1 in 5, then 1 in 50), often enough to
                // meet every fill level.
                if (random() % 50 == 0) {
                    f.ring.Discard();
                    f.model.clear();
                }
                break;
            }
            // Checked after every operation, including a skipped one, so a drift in any query
            // shows at the step that caused it.
            ASSERT_EQ(f.ring.Count(), f.model.size());
            ASSERT_EQ(f.ring.FreeSpace(), size - 1 - f.model.size());
            ASSERT_EQ(f.ring.IsEmpty(), f.model.empty());
            ASSERT_EQ(f.ring.IsFull(), f.model.size() == size - 1);
        }
    }
}

// One producer and one consumer through a small ring: every byte arrives once,
// in order (the running checksum is order-sensitive).
TEST(ByteRingThreads, ProducerAndConsumerAgreeOnAChecksum)
{
    // 61 bytes of storage (60 usable) is smaller than most chunks of up to 97 and 128 bytes, so
    // both sides keep hitting full, empty and the wrap.
    constexpr std::uint32_t total = 2'000'000;
    std::vector<std::uint8_t> storage(61);
    CByteRing ring;
    ring.Init(storage.data(), static_cast<std::uint32_t>(storage.size()));

    // Multiplying by 31 before adding makes the sum depend on order: a swapped, lost or doubled
    // byte changes it.
    auto checksum = [](std::uint64_t sum, std::uint8_t b) { return sum * 31 + b; };
    std::uint64_t sent = 0;
    std::thread producer([&] {
        std::mt19937 random(7);
        std::vector<std::uint8_t> chunk(97);
        std::uint32_t value = 0;
        for (std::uint32_t done = 0; done < total;) {
            const std::uint32_t n = std::min<std::uint32_t>(1 + random() % 97, total - done);
            // Consecutive values differ, so a repeated or skipped byte cannot hash the same by
            // chance of equal neighbours.
            for (std::uint32_t i = 0; i < n; ++i) chunk[i] = static_cast<std::uint8_t>(value++ * 13 + 5);
            std::uint32_t offset = 0;
            while (offset < n) {
                if (n - offset == 1 && !ring.IsFull()) {
                    ring.PutByte(chunk[offset]);
                    ++offset;
                } else {
                    // The offset advances by the bytes accepted; a full ring accepts 0, and the
                    // loop yields to let the consumer drain.
                    offset += (n - offset) - ring.PutBulk(chunk.data() + offset, n - offset);
                }
                if (offset < n) std::this_thread::yield();
            }
            // sent is written only by the producer and read only after join.
            for (std::uint32_t i = 0; i < n; ++i) sent = checksum(sent, chunk[i]);
            done += n;
        }
    });

    std::uint64_t received = 0;
    std::mt19937 random(11);
    std::vector<std::uint8_t> chunk(128);
    for (std::uint32_t done = 0; done < total;) {
        // About one pass in four takes a single byte, mixing GetByte with GetBulk on the consumer
        // side.
        if (random() % 4 == 0) {
            if (!ring.IsEmpty()) {
                received = checksum(received, ring.GetByte());
                ++done;
            }
            continue;
        }
        const std::uint32_t want = 1 + random() % 128;
        const std::uint32_t got = want - ring.GetBulk(chunk.data(), want);
        for (std::uint32_t i = 0; i < got; ++i) received = checksum(received, chunk[i]);
        done += got;
        if (got == 0) std::this_thread::yield();
    }
    // The join orders the producer's last write of sent before the comparison.
    producer.join();
    EXPECT_TRUE(ring.IsEmpty());
    EXPECT_EQ(received, sent);
}

}  // namespace
