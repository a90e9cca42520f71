/*
 * Tests that SRecord::parse accepts a line only when its hex digits, byte count and checksum
 * agree, and otherwise reports a fixed reason text. Also tests that line() writes each address
 * width so the result parses back to the same type, address and data.
 */
#include "common/SRecord.h"

#include <gtest/gtest.h>

namespace {

using r41::SRecord;

TEST(SRecord, ChecksTheChecksumAndReadsTheParts)
{
    SRecord r;
    std::string error;
    ASSERT_TRUE(SRecord::parse("S1130000285F245F2212226A000424290008237C2A\r\n", r, error)) << error;
    EXPECT_EQ(r.type, 1);
    EXPECT_EQ(r.address, 0u);
    // The count 0x13 is 19 bytes; minus a 2-byte address and 1 checksum byte, that leaves 16 data
    // bytes.
    EXPECT_EQ(r.data.size(), 16u);

    const struct {
        const char* line;
        const char* reason;
    } bad[] = {
        {"S1130000285F245F2212226A000424290008237C2B", "checksum error"},
        {"S1130000285F245F2212226A00042429", "bad length"},
        {"hello", "not an S-record"},
        {"S4030000FC", "bad length"},
        {"S1zz", "bad length"},
        {"S1050010AAXX85", "bad hex digit"},
    };
    // error holds the reason of the latest failure, so each row is compared right after its parse.
    for (const auto& c : bad) {
        EXPECT_FALSE(SRecord::parse(c.line, r, error)) << c.line;
        EXPECT_EQ(error, c.reason) << c.line;
    }
}

// Each address width writes the line it reads back, checksum included.
TEST(SRecord, WritesTheLineItReads)
{
    const struct {
        int type;
        std::uint32_t address;
        std::vector<std::uint8_t> data;
        const char* line;
    } cases[] = {
        {0, 0, {'H', 'I'}, "S0050000484969"},
        {1, 0x0010, {0xAA, 0xBB}, "S1050010AABB85"},
        {2, 0x012345, {0x00}, "S2050123450091"},
        {3, 0x00080000, {}, "S30500080000F2"},
        {9, 0, {}, "S9030000FC"},
    };
    for (const auto& c : cases) {
        const SRecord record{c.type, c.address, c.data};
        // The checksum is the complement of the low byte of the sum: for S1 at 0x0010,
        // 0x05+0x00+0x10+0xAA+0xBB = 0x17A, low byte 0x7A, complement 0x85.
        EXPECT_EQ(record.line(), c.line);
        SRecord back;
        std::string error;
        ASSERT_TRUE(SRecord::parse(record.line(), back, error)) << c.line << ": " << error;
        EXPECT_EQ(back.type, c.type);
        EXPECT_EQ(back.address, c.address);
        EXPECT_EQ(back.data, c.data);
    }
    EXPECT_EQ((SRecord{4, 0, {}}).line(), "");
    // 253 data bytes plus a 2-byte address and checksum make a count of 256, which does not fit
    // the one-byte count, so no line is written.
    EXPECT_EQ((SRecord{1, 0, std::vector<std::uint8_t>(253)}).line(), "");
}

}  // namespace
