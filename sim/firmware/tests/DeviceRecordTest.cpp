/*
 * Pins down the fixed-width record layout the PC parses. The layout is 67 characters ending in CR
 * LF, with the letter and the flag around a colon at position 1, 13-character number fields
 * separated by blanks, and a five-character index at the end. It also checks that formatted
 * numbers read back closely and that text records are padded, cut and kept to a single line.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "DeviceRecord.h"
#include "RecordFields.h"

namespace sim {
namespace {

using test::field;

TEST(SimDeviceRecord, NumberRecordHasFixedFieldsAndLineEnd)
{
    std::string r = DeviceRecord::numbers('F', 1, 2000000, 46.199, 1.7434, -1, 41);
    // 67 = 65 characters of content plus CR LF.
    ASSERT_EQ(r.size(), 67u);
    EXPECT_EQ(r.substr(0, 3), "F:1");
    EXPECT_EQ(r.find(':'), 1u);
    EXPECT_EQ(r.substr(65), "\r\n");
    // Blanks separate the flag and the four number fields, and the index follows the last
    // separator at 59.
    for (size_t separator : {3, 17, 31, 45, 59}) {
        EXPECT_EQ(r[separator], ' ') << separator;
    }
    EXPECT_EQ(field(r, 5), 2000000);
    EXPECT_DOUBLE_EQ(field(r, 19), 46.199);
    EXPECT_DOUBLE_EQ(field(r, 33), 1.7434);
    EXPECT_EQ(field(r, 47), -1);
    // The index is right-aligned in the five characters 60 to 64.
    EXPECT_EQ(r.substr(60, 5), "   41");
}

TEST(SimDeviceRecord, NumbersFitThirteenCharactersAndReadBackClosely)
{
    const double cases[] = {0, 1000, 2000000, 50e6, -65536, 0.01, 1.0 / 3, 99876.54321012345,
                            -1.5e-9, 123456789012345.0, 3.3e-15};
    for (double value : cases) {
        std::string text = DeviceRecord::formatNumber(value, 13);
        ASSERT_EQ(text.size(), 13u) << value;
        // An exponent, when one is needed, must use a capital E.
        EXPECT_EQ(text.find('e'), std::string::npos) << text;  // the PC reads only "E"
        double back = std::strtod(text.c_str(), nullptr);
        // At least eight significant digits survive in thirteen characters.
        EXPECT_NEAR(back, value, std::fabs(value) * 1e-7) << text;
    }
}

TEST(SimDeviceRecord, WholeFrequenciesTravelExactly)
{
    for (double hz : {400000.0, 2000000.0, 12345678.0, 10.0}) {
        // Frequencies are integers, so they must print as the same digits std::to_string gives.
        EXPECT_EQ(DeviceRecord::plainNumber(hz), std::to_string(static_cast<long>(hz)));
    }
}

TEST(SimDeviceRecord, FlagTenIsLetterA)
{
    // A flag above 9 takes a letter: 10 becomes 'A'.
    EXPECT_EQ(DeviceRecord::numbers('a', 10, 0)[2], 'A');
    EXPECT_EQ(DeviceRecord::numbers('a', 7, 0)[2], '7');
}

TEST(SimDeviceRecord, TextRecordPadsCutsAndNeverBreaksTheLine)
{
    std::string shortText = DeviceRecord::text('V', '0', "R41-00001");
    ASSERT_EQ(shortText.size(), 67u);
    EXPECT_EQ(test::textOf(shortText), "R41-00001");

    std::string longText = DeviceRecord::text('f', '0', std::string(80, 'x') + "\r");
    ASSERT_EQ(longText.size(), 67u);
    // The text field spans positions 4 to 64 (61 characters): 80 x's are cut to 61 and the
    // trailing CR never reaches the record.
    EXPECT_EQ(longText.substr(4, 61), std::string(61, 'x'));

    std::string withLineEnd = DeviceRecord::text('r', '0', "two\r\nlines");
    // An embedded CR LF must not end the record early; the only CR is the one at 65.
    EXPECT_EQ(withLineEnd.find('\r'), 65u);
}

}  // namespace
}  // namespace sim
