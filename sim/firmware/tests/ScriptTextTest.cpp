/*
 * Tests the script reader and the S-record loader against fixed inputs. scriptLines cuts text into
 * lines and drops comments and empty lines. splitCommand separates the command word from its
 * argument, and leadingNumbers reads the numbers at the start of that argument. SRecordLoader is
 * fed record by record, and it reports the header, its completion and the data byte count.
 */
#include <gtest/gtest.h>

#include "SRecord.h"
#include "ScriptText.h"

namespace sim {
namespace {

using Lines = std::vector<std::string>;

TEST(SimScriptText, CutsLinesAsTheInstrumentReadsThem)
{
    struct Case {
        std::string text;
        Lines lines;
    };
    // Without an ESC, ';' and '~' stay inside the line. After an ESC they cut lines, and the text
    // before the ESC is dropped. A tab inside a line becomes a space.
    const Case cases[] = {
        {"newimpf Filter\r\nimptest\r\n", {"newimpf Filter", "imptest"}},
        {"  @@\tsetpen 2\rwait", {"setpen 2", "wait"}},                // last line without CR
        {"# note\r@# also a note\r\r   \rclose\r", {"close"}},          // comments, empty lines
        {"ampx\btest\r", {"amptest"}},                                  // BS removes a character
        {"atten 1;atten 2~close\r", {"atten 1;atten 2~close"}},         // ordinary before ESC
        {"x\x1b" "atten 1;atten 2~close\r", {"atten 1", "atten 2", "close"}},
        {"title a\tb\r", {"title a b"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(scriptLines(c.text), c.lines) << c.text;
    }
}

TEST(SimScriptText, KeepsTheFirst256CharactersOfALongLine)
{
    Lines lines = scriptLines("message " + std::string(300, 'm') + "\r");
    ASSERT_EQ(lines.size(), 1u);
    // "message " plus 300 'm' is 308 characters, cut to 256.
    EXPECT_EQ(lines[0].size(), 256u);
}

TEST(SimScriptText, SplitsWordArgumentAndNumbers)
{
    CommandLine c = splitCommand("checkmask 2  1 0 2");
    EXPECT_EQ(c.word, "checkmask");
    EXPECT_EQ(c.argument, "2  1 0 2");
    EXPECT_EQ(leadingNumbers(c.argument, 4), (std::vector<double>{2, 1, 0, 2}));
    // Reading stops at the first text that is not a number, so the 5 after "x" is not taken
    // although four were allowed.
    EXPECT_EQ(leadingNumbers("1000 2e3 x 5", 4), (std::vector<double>{1000, 2000}));
    EXPECT_TRUE(leadingNumbers("", 3).empty());
}

TEST(SimSRecord, LoaderKeepsHeaderAndSeesTheEnd)
{
    SRecordLoader load;
    std::string error;
    // Header "HI", one data record of two bytes, end record.
    ASSERT_TRUE(load.add("S0050000484969", error)) << error;
    EXPECT_EQ(load.header(), "HI");
    ASSERT_TRUE(load.add("S1050010AABB85", error)) << error;
    EXPECT_FALSE(load.complete());
    ASSERT_TRUE(load.add("S9030000FC", error)) << error;
    EXPECT_TRUE(load.complete());
    // Only the S1 record's two payload bytes count; the header and end records add none.
    EXPECT_EQ(load.dataBytes(), 2);
}

}  // namespace
}  // namespace sim
