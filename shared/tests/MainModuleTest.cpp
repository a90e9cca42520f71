/*
 * Tests the text and colour helpers of MainModule: reading numbers typed with engineering letters,
 * exponents and units, splitting paths, choosing a contrasting text colour and checking file
 * names. ParseEngineeringValue returns text, so each result is turned back into a double with
 * r41::val before it is compared.
 */
#include "MainModule.h"

#include "common/NumberText.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

// A typed text and the value it must read as.
struct EngineeringCase {
    const char* typed;
    double value;
};

class ParseEngineeringValueTest : public ::testing::TestWithParam<EngineeringCase> {};

TEST_P(ParseEngineeringValueTest, ReadsTheTypedNumber)
{
    // ParseEngineeringValue takes its text by reference and trims it, so the parameter is copied
    // into a local first.
    QString text = QString::fromUtf8(GetParam().typed);
    const QString result = MainModule::ParseEngineeringValue(text);
    EXPECT_DOUBLE_EQ(r41::val(result.toStdString()), GetParam().value) << GetParam().typed << " gave " << result.toStdString();
}

// A letter inside a number marks the decimal point and scales it: "4k7" is 4.7 x 1000 = 4700 and
// "2M2" is 2.2e6. Letters multiply in turn, so in "1k5M" the 1k5 is 1500 and M makes 1.5e9, and
// "1kk" is 1e6. A minus before or after the number, even doubled, makes it negative. Dots after
// the first are dropped, so "1.2.3" is 1.23. "1T" already meets the cap of 2147483646.
INSTANTIATE_TEST_SUITE_P(
    EngineeringLetters, ParseEngineeringValueTest,
    ::testing::Values(EngineeringCase{"4k7", 4700}, EngineeringCase{"4.7k", 4700}, EngineeringCase{"10k", 10000},
                      EngineeringCase{"10 kHz", 10000}, EngineeringCase{"2M2", 2200000}, EngineeringCase{"1M", 1e6},
                      EngineeringCase{"1m", 0.001}, EngineeringCase{"2.2u", 2.2e-6}, EngineeringCase{"5c", 500},
                      EngineeringCase{"1kk", 1e6}, EngineeringCase{"1k5M", 1.5e9}, EngineeringCase{"-3G", -3e9},
                      EngineeringCase{"5-", -5}, EngineeringCase{"-5", -5}, EngineeringCase{"--5", -5},
                      EngineeringCase{"1.2.3", 1.23}, EngineeringCase{"", 0}, EngineeringCase{"   ", 0},
                      EngineeringCase{"1U", 1}, EngineeringCase{"100 R", 100}, EngineeringCase{"3n", 3e-9},
                      EngineeringCase{"7p", 7e-12}, EngineeringCase{"2a", 2e-15}, EngineeringCase{"1T", 2147483646}));

// Exponent notation reads as a number, and a unit word after the number is not
// an engineering letter.
INSTANTIATE_TEST_SUITE_P(
    ExponentsAndUnits, ParseEngineeringValueTest,
    ::testing::Values(EngineeringCase{"1e6", 1e6}, EngineeringCase{"1E-3", 0.001}, EngineeringCase{"-1e-3", -0.001},
                      EngineeringCase{"2.5E+2", 250}, EngineeringCase{"100 Ohm", 100}, EngineeringCase{"5 Hz", 5},
                      EngineeringCase{"100 mOhm", 0.1}, EngineeringCase{"1.5kHz", 1500}, EngineeringCase{"e5", 5}));

// Letters before the number, and the capitals that have no meaning, are skipped;
// only a letter after the number begins a unit word.
INSTANTIATE_TEST_SUITE_P(
    SkippedLetters, ParseEngineeringValueTest,
    ::testing::Values(EngineeringCase{"x10", 10}, EngineeringCase{"F 1k", 1000}, EngineeringCase{"4U7", 47},
                      EngineeringCase{"4N7", 47}, EngineeringCase{"1P5", 15}, EngineeringCase{"2A2", 22},
                      EngineeringCase{"Hz 5", 5}, EngineeringCase{"5 Hz 7", 5}, EngineeringCase{"4.7kOhm", 4700},
                      EngineeringCase{"f=2M", 2e6}, EngineeringCase{"10 x 3", 10}));

// Exponents and letters beyond the range of a double give finite values.
INSTANTIATE_TEST_SUITE_P(
    OutOfRange, ParseEngineeringValueTest,
    ::testing::Values(EngineeringCase{"0e400", 0}, EngineeringCase{"1e-400", 0}, EngineeringCase{"1e400", 2147483646},
                      EngineeringCase{"-1e400", -1.79769313486231e308},
                      EngineeringCase{"-1e308", -1e308},
                      EngineeringCase{"0TTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTT", 0},
                      EngineeringCase{"-1TTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTT", -1.79769313486231e308},
                      EngineeringCase{"1aaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", 0},
                      EngineeringCase{"1e99999999999999999999p", 2147483646},
                      EngineeringCase{"1e400m", 2147483646}));

// Positive results are capped at 2147483646, as with 3G and 1e99999999999, but negatives are not:
// -3G gives -3000000000. An underflowing exponent gives "0", and small values are written with an
// exponent, as in 2.2E-06. The argument is left trimmed.
TEST(ParseEngineeringValue, CapsAboveAndNotBelowAndTrimsItsArgument)
{
    QString text = "  3G ";
    EXPECT_EQ(MainModule::ParseEngineeringValue(text), "2147483646");
    EXPECT_EQ(text, "3G");
    QString negative = "-3G";
    EXPECT_EQ(MainModule::ParseEngineeringValue(negative), "-3000000000");
    QString huge = "1e99999999999";
    EXPECT_EQ(MainModule::ParseEngineeringValue(huge), "2147483646");
    QString vanishing = "1e-99999999999";
    EXPECT_EQ(MainModule::ParseEngineeringValue(vanishing), "0");
    QString tiny = "2.2u";
    EXPECT_EQ(MainModule::ParseEngineeringValue(tiny), "2.2E-06");
}

TEST(ParseEngineeringValue, ResultIsAlwaysAFiniteNumber)
{
    // Inputs of 400 digits or 200 letters go past the range of a double; each must come back as
    // text that r41::val reads as a finite number. Messages show only the first 20 characters.
    const std::string zeros(400, '0');
    const std::vector<std::string> typed = {"0e400",       "-1e400",         "1e400",
                                            "-0e400",      "0." + zeros + "1", "1" + zeros,
                                            "-1" + zeros,  "1" + zeros + "p",  "-" + std::string(200, 'T') + "1"};
    for (const std::string& t : typed) {
        QString text = QString::fromStdString(t);
        const std::string result = MainModule::ParseEngineeringValue(text).toStdString();
        EXPECT_TRUE(std::isfinite(r41::val(result))) << t.substr(0, 20) << " gave " << result;
    }
}

TEST(PathParts, SplitAtTheLastSeparatorOfEitherKind)
{
    struct Case {
        const char* path;
        const char* folder;
        const char* name;
    };
    // The folder part keeps its trailing '/' or '\'. A path with no separator has an empty folder,
    // and a path ending in one has an empty name.
    const Case cases[] = {
        {"plot.gzd", "", "plot.gzd"},
        {"/home/u/plots/", "/home/u/plots/", ""},
        {"/home/u/plots/a.gzd", "/home/u/plots/", "a.gzd"},
        {"C:\\data\\a.gzd", "C:\\data\\", "a.gzd"},
        {"", "", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(MainModule::GetPathPart(c.path), c.folder) << c.path;
        EXPECT_EQ(MainModule::GetFileNamePart(c.path), c.name) << c.path;
    }
}

TEST(ContrastTextColour, WhiteOnDarkAndBlackOnLightColours)
{
    struct Case {
        std::int32_t colour;
        std::int32_t text;
    };
    // Red is in the low byte and blue in the high byte, as the RedOf and BlueOf checks show. So
    // 0xFF0000 is pure blue and takes white text, while 0x0000FF, pure red, takes black. A
    // negative colour and 0x1000000 also expect white.
    const Case cases[] = {
        {0, 0xFFFFFF}, {0xFFFFFF, 0}, {0x00FF00, 0}, {0xFF0000, 0xFFFFFF}, {0x0000FF, 0},
        {-2147483633, 0xFFFFFF}, {0x1000000, 0xFFFFFF},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MainModule::ContrastTextColour(c.colour), c.text) << c.colour;
    EXPECT_EQ(MainModule::RedOf(0x123456), 0x56);
    EXPECT_EQ(MainModule::GreenOf(0x123456), 0x34);
    EXPECT_EQ(MainModule::BlueOf(0x123456), 0x12);
    // The expected -1 shows that BlueOf leaves a negative colour's sign in place.
    EXPECT_EQ(MainModule::BlueOf(-1), -1);
}

TEST(IsValidFileName, RefusesTheNineCharactersAnywhere)
{
    // An empty name counts as valid; each of the nine characters below makes a name invalid
    // wherever it sits.
    EXPECT_TRUE(MainModule::IsValidFileName(""));
    EXPECT_TRUE(MainModule::IsValidFileName("Document 1.gzd"));
    for (const char* bad : {"a\\b", "a/b", "c:", "*.gzd", "what?", "\"q\"", "<a", "a>", "a|b"})
        EXPECT_FALSE(MainModule::IsValidFileName(bad)) << bad;
}

}  // namespace
