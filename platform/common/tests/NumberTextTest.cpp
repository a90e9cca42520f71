/*
 * Checks the number-to-text writers and text-to-number readers of common/NumberText.h against
 * fixed tables of inputs and expected results. Most tests fill a vector of Case rows and run one
 * call per row, tagging each failure with the input or the expected text. The writers cover
 * fifteen- and seven-digit general forms, a signed form with a sign place, a shortest round-trip
 * form, and C-style fixed and exponent forms. The readers cover val, leadingDecimalNumber,
 * parseNumber and checked conversions to 16- and 32-bit integers. The last test switches the
 * process locale and sets it back before it returns.
 */
#include "common/NumberText.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

namespace {

using r41::doubleToText;
using r41::formatExp8;
using r41::formatExponent;
using r41::formatFixed;
using r41::formatFixed2;
using r41::signedNumberText;
using r41::singleToText;

// One table row: an input and the result expected for it; each test picks its own In and Out
// types.
template <typename In, typename Out>
struct Case {
    In input;
    Out expected;
};

// 1e14 still fits in fifteen digits, but 1e15 needs sixteen and switches to the exponent form;
// 999999999999999.9 rounds up to the same case. Below 0.0001 the exponent form takes over too,
// with at least two exponent digits.
TEST(NumberText, DoubleToTextUsesFifteenDigitsAndTheExponentForm)
{
    const std::vector<Case<double, std::string>> cases = {
        {0.0, "0"},
        {-0.0, "0"},
        {1000.0, "1000"},
        {0.1, "0.1"},
        {-2.5, "-2.5"},
        {123.456, "123.456"},
        {0.1 + 0.2, "0.3"},
        {1.0 / 3.0, "0.333333333333333"},
        {2.0 / 3.0, "0.666666666666667"},
        {2147483646.0, "2147483646"},
        {1e14, "100000000000000"},
        {1e15, "1E+15"},
        {999999999999999.9, "1E+15"},
        {123456789012345678.0, "1.23456789012346E+17"},
        {0.0001, "0.0001"},
        {0.00001, "1E-05"},
        {-1.5e-7, "-1.5E-07"},
        {1e100, "1E+100"},
        {1e-300, "1E-300"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(doubleToText(c.input), c.expected) << "for " << c.expected;
}

// 9999999 fits seven digits, while 12345678 and 5e7f need eight and switch to the exponent form;
// 3.14159265f rounds to 3.141593.
TEST(NumberText, SingleToTextUsesSevenDigits)
{
    const std::vector<Case<float, std::string>> cases = {
        {5e7f, "5E+07"},
        {1.5e7f, "1.5E+07"},
        {0.1f, "0.1"},
        {1.16f, "1.16"},
        {65536.f, "65536"},
        {-65536.f, "-65536"},
        {1234567.f, "1234567"},
        {9999999.f, "9999999"},
        {12345678.f, "1.234568E+07"},
        {3.14159265f, "3.141593"},
        {1e-5f, "1E-05"},
        {0.0f, "0"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(singleToText(c.input), c.expected) << "for " << c.expected;
}

// 1.f / 3.f needs eight digits to come back unchanged, so it gets them; 0.1f needs no more than
// seven.
TEST(NumberText, SingleRoundTripTextKeepsSevenDigitsUnlessMoreAreNeeded)
{
    const std::vector<Case<float, std::string>> cases = {
        {0.1f, "0.1"},
        {5e7f, "5E+07"},
        {-65536.f, "-65536"},
        {16777215.f, "16777215"},
        {1.0000001f, "1.0000001"},
        {1.f / 3.f, "0.33333334"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(r41::singleToRoundTripText(c.input), c.expected) << "for " << c.expected;
    // Every value comes back, whatever its size.
    for (float value : {1.f / 3.f, 123456.79f, 3.4e38f, 1.17549435e-38f, -2.5e-7f, 1e10f / 7.f})
        EXPECT_EQ(static_cast<float>(r41::val(r41::singleToRoundTripText(value))), value);
}

// Non-negative numbers get a space where the sign would go, negative zero included, and a value
// below 1 loses the 0 before its point (0.5 gives " .5").
TEST(NumberText, SignedNumberTextKeepsASignPlaceAndDropsTheLeadingZero)
{
    const std::vector<Case<double, std::string>> doubles = {
        {100.0, " 100"},
        {-1.0, "-1"},
        {0.0, " 0"},
        {-0.0, " 0"},
        {0.5, " .5"},
        {-0.25, "-.25"},
        {0.001, " .001"},
        {1000.5, " 1000.5"},
        {1e20, " 1E+20"},
        {1.5e-5, " 1.5E-05"},
        {-1.5e-5, "-1.5E-05"},
        {1e15, " 1E+15"},
    };
    for (const auto& c : doubles)
        EXPECT_EQ(signedNumberText(c.input), c.expected) << "for " << c.expected;

    // The float overloads follow the seven-digit rule, so 5e7f already takes the exponent form.
    EXPECT_EQ(signedNumberText(5e7f), " 5E+07");
    EXPECT_EQ(signedNumberText(1000.f), " 1000");
    EXPECT_EQ(signedNumberText(0.1f), " .1");
}

TEST(NumberText, SignedNumberTextOfWholeNumbers)
{
    // The integer overloads have no digit limit: 2^53 + 1, which no double holds exactly, comes
    // out in full.
    EXPECT_EQ(signedNumberText(100), " 100");
    EXPECT_EQ(signedNumberText(-1), "-1");
    EXPECT_EQ(signedNumberText(0), " 0");
    EXPECT_EQ(signedNumberText(static_cast<std::int16_t>(-32768)), "-32768");
    EXPECT_EQ(signedNumberText(std::int64_t{9007199254740993}), " 9007199254740993");
    EXPECT_EQ(signedNumberText(25600u), " 25600");
}

TEST(NumberText, ValReadsTheLeadingNumber)
{
    // val skips whitespace anywhere, even between the sign and the digits ("1 2 3" gives 123), and
    // stops at the first character that cannot continue the number. A text with no digits gives 0,
    // a comma ends the number, an incomplete exponent is dropped, and D works as an exponent like
    // E. A four-digit &H value reads as a signed 16-bit number (&HFFFF gives -1), while &H10000
    // gives 65536.
    const std::vector<Case<std::string, double>> cases = {
        {"", 0},
        {"abc", 0},
        {"-", 0},
        {".", 0},
        {"12abc", 12},
        {" 1.25E+03 ", 1250},
        {"1.25e3", 1250},
        {"1 2 3", 123},
        {"\t4\n2", 42},
        {"  -  3.5", -3.5},
        {"-65536", -65536},
        {"+7", 7},
        {".5", 0.5},
        {"1,5", 1},
        {"1e", 1},
        {"1e+", 1},
        {"2.5e-3x", 0.0025},
        {"1.5D2", 150},
        {"--5", 0},
        {"&H10", 16},
        {"&HFFFF", -1},
        {"&H7FFF", 32767},
        {"&H10000", 65536},
        {"&HFFFFFFFF", -1},
        {"&O17", 15},
        {"&17", 15},
        {"&Hxyz", 0},
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(r41::val(c.input), c.expected) << "for \"" << c.input << "\"";

    EXPECT_TRUE(std::isinf(r41::val("1e400")));
    EXPECT_EQ(r41::val("1e-400"), 0.0);
}

// Numbers beyond the range of a double read as their real size makes them, in
// every reader: 0 when too small, infinity when too large, whatever the sign of
// the written exponent.
TEST(NumberText, OutOfRangeNumbersFollowTheirRealSize)
{
    // Four hundred zeros put the digits alone beyond a double's range, so the size is judged from
    // digits and exponent together: "1" then 400 zeros then "e-10" is 1e390, hence infinity, and
    // "0." then 400 zeros then "1e401" is 1e-401 times 1e401, hence 1.
    const std::string zeros(400, '0');
    const double inf = std::numeric_limits<double>::infinity();
    const std::vector<Case<std::string, double>> cases = {
        {"0." + zeros + "1", 0},
        {"-0." + zeros + "1", -0.0},
        {"1" + zeros + "e-10", inf},
        {"-1" + zeros + "e-10", -inf},
        {"1" + zeros + "e-400", 1},
        {"0." + zeros + "1e401", 1},
        {"0." + zeros + "1e500", 1e99},
        {"1e400", inf},
        {"-1E309", -inf},
        {"1e-400", 0},
        {"1e-310", 1e-310},
        {"0e400", 0},
        {"0e99999999999999999999", 0},
        {"1e99999999999999999999", inf},
        {"1e-99999999999999999999", 0},
        {"0.0000e-99999999999999999999", 0},
    };
    for (const auto& c : cases) {
        // The label shows only the first 12 characters and the length, so a 400-character input
        // does not flood the failure message.
        const auto label = "for \"" + c.input.substr(0, 12) + "...\" (" + std::to_string(c.input.size()) + " chars)";
        EXPECT_EQ(r41::val(c.input), c.expected) << label;
        EXPECT_EQ(r41::leadingDecimalNumber(c.input), c.expected) << label;
        const auto parsed = r41::parseNumber(c.input);
        ASSERT_TRUE(parsed) << label;
        EXPECT_EQ(*parsed, c.expected) << label;
        // EXPECT_EQ counts -0.0 equal to 0, so signbit checks that a negative zero keeps its sign.
        EXPECT_EQ(std::signbit(*parsed), std::signbit(c.expected)) << label;
    }
    // Only val accepts the D exponent, so these rows stay out of the shared table.
    EXPECT_EQ(r41::val("1D400"), inf);
    EXPECT_EQ(r41::val("1" + zeros + "D-10"), inf);
}

// Fields that carry decimal numbers only: no "&H" or "&O" forms, no "D" exponent.
TEST(NumberText, LeadingDecimalNumberReadsDecimalNumbersOnly)
{
    // Unlike val, &H, &O and & forms give 0, and a D or d ends the number, so "1.5D2" reads as
    // 1.5.
    const std::vector<Case<std::string, double>> cases = {
        {"", 0},          {"abc", 0},        {" 1.25E+03 ", 1250}, {"1.25e3", 1250}, {"1 2 3", 123},
        {"\t4\n2", 42},   {"  -  3.5", -3.5}, {"-65536", -65536},   {".5", 0.5},     {"12abc", 12},
        {"1e", 1},        {"&H10", 0},       {"&O17", 0},          {"&17", 0},      {"1.5D2", 1.5},
        {"1d2", 1},       {"--5", 0},        {"+7", 7},
    };
    for (const auto& c : cases)
        EXPECT_EQ(r41::leadingDecimalNumber(c.input), c.expected) << "for \"" << c.input << "\"";
}

// The stored form keeps every value: read back it is the same double.
TEST(NumberText, SignedShortestTextKeepsTheValue)
{
    // The shortest digits that read back as the same double, up to seventeen (0.1 + 0.2 needs them
    // all), in the signed form. The smallest subnormal is written with only fifteen digits and
    // still reads back equal, as the second check in the loop shows.
    const std::vector<Case<double, std::string>> cases = {
        {0.0, " 0"},
        {-1.0, "-1"},
        {0.1, " .1"},
        {12.5, " 12.5"},
        {50000000, " 50000000"},
        {1.0000000000000002, " 1.0000000000000002"},
        {-123456789.12345678, "-123456789.12345678"},
        {0.1 + 0.2, " .30000000000000004"},
        {1e20, " 1E+20"},
        {123456789012345678.0, " 1.2345678901234568E+17"},
        {2.5e-7, " 2.5E-07"},
        {5e-324, " 4.94065645841247E-324"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(r41::signedShortestText(c.input), c.expected) << "for " << c.expected;
        EXPECT_EQ(r41::val(r41::signedShortestText(c.input)), c.input) << "for " << c.expected;
    }
}

// The whole text must be one number: surrounding spaces and a trailing point are allowed, but an
// inner space, a comma, an incomplete exponent, an &H form or missing digits give nullopt.
TEST(NumberText, ParseNumberAcceptsOnlyAWholeNumberText)
{
    const std::vector<Case<std::string, double>> good = {
        {"12", 12}, {" 1.5 ", 1.5}, {"-.5", -0.5}, {"5.", 5}, {"1e3", 1000}, {"+2", 2}, {"1.25E+03", 1250},
    };
    for (const auto& c : good) {
        auto parsed = r41::parseNumber(c.input);
        ASSERT_TRUE(parsed) << "for \"" << c.input << "\"";
        EXPECT_DOUBLE_EQ(*parsed, c.expected);
    }
    for (const char* bad : {"", " ", "-", ".", "-.", "1.2.3", "12abc", "1e", "1,5", "&H10", "1 2", "e5"})
        EXPECT_FALSE(r41::parseNumber(bad)) << "for \"" << bad << "\"";
}

// Exact halves go to the even neighbour for both signs; values just off a half round normally, and
// NaN stays NaN.
TEST(NumberText, RoundHalfEven)
{
    const std::vector<Case<double, double>> cases = {
        {0.5, 0}, {1.5, 2}, {2.5, 2}, {3.5, 4}, {-0.5, 0}, {-2.5, -2}, {-3.5, -4},
        {2.4999999, 2}, {2.5000001, 3}, {-2.6, -3}, {7.0, 7}, {1e300, 1e300},
    };
    for (const auto& c : cases)
        EXPECT_EQ(r41::roundHalfEven(c.input), c.expected) << "for " << c.input;
    EXPECT_TRUE(std::isnan(r41::roundHalfEven(std::nan(""))));
}

// Values are rounded half to even first and then checked against the range: 32767.4 gives 32767,
// but 32767.5 rounds to 32768 and fails, while -32768.5 rounds to -32768 and fits. NaN and
// infinity fail.
TEST(NumberText, CheckedConversionsReportOverflow)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::vector<Case<double, std::optional<std::int16_t>>> to16 = {
        {1.5, 2}, {2.5, 2}, {-1.5, -2}, {32767.4, 32767}, {32767.5, std::nullopt}, {-32768.5, -32768},
        {-32768.6, std::nullopt}, {40000, std::nullopt}, {nan, std::nullopt},
        {std::numeric_limits<double>::infinity(), std::nullopt},
    };
    for (const auto& c : to16)
        EXPECT_EQ(r41::toInt16(c.input), c.expected) << "for " << c.input;

    const std::vector<Case<double, std::optional<std::int32_t>>> to32 = {
        {2147483646.5, 2147483646}, {2147483647.5, std::nullopt}, {-2147483648.5, -2147483648},
        {-2147483649.0, std::nullopt}, {1e10, std::nullopt}, {nan, std::nullopt}, {-0.5, 0},
    };
    for (const auto& c : to32)
        EXPECT_EQ(r41::toInt32(c.input), c.expected) << "for " << c.input;

    // The integer overloads only check the range, since there is nothing to round.
    EXPECT_EQ(r41::toInt16(std::int64_t{-32768}), std::int16_t{-32768});
    EXPECT_EQ(r41::toInt16(std::int64_t{32768}), std::nullopt);
    EXPECT_EQ(r41::toInt32(std::int64_t{2147483647}), 2147483647);
    EXPECT_EQ(r41::toInt32(std::int64_t{2147483648}), std::nullopt);
}

// The text must parse as a whole number text before it is rounded half to even: "12.5" gives 12
// and "13.5" gives 14, while "12abc" and any value outside 16 bits give nullopt.
TEST(NumberText, TextToWholeNumbers)
{
    const std::vector<Case<std::string, std::optional<std::int16_t>>> cases = {
        {"12", 12}, {" 12.5", 12}, {"13.5", 14}, {"-7", -7}, {"32767", 32767},
        {"", std::nullopt}, {"-", std::nullopt}, {".", std::nullopt}, {"1.2.3", std::nullopt},
        {"40000", std::nullopt}, {"12abc", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(r41::textToInt16(c.input), c.expected) << "for \"" << c.input << "\"";
    EXPECT_EQ(r41::textToInt32("40000"), 40000);
    EXPECT_EQ(r41::textToInt32("3000000000"), std::nullopt);
}

TEST(NumberText, FixedFormat)
{
    // The binary value is rounded, not the written decimal: 2.675 is stored just below the half
    // and gives 2.67. 1.1f widened to double still shows 1.10, and -0.001 keeps its minus sign.
    const std::vector<Case<double, std::string>> cases = {
        {static_cast<double>(1.16f), "1.16"},
        {static_cast<double>(1.1f), "1.10"},
        {0.005, "0.01"},
        {9.999, "10.00"},
        {-0.001, "-0.00"},
        {0.0, "0.00"},
        {2.675, "2.67"},  // 2.67499999... in binary
        {123456.789, "123456.79"},
        {-1000.0, "-1000.00"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(formatFixed2(c.input), c.expected) << "for " << c.expected;
    // Exact binary ties go to the even digit, so 2.5 gives 2 and 1.25 gives 1.2; 1e20 is written
    // out in full with no exponent.
    EXPECT_EQ(formatFixed(2.5, 0), "2");
    EXPECT_EQ(formatFixed(1.25, 1), "1.2");
    EXPECT_EQ(formatFixed(1e20, 2), "100000000000000000000.00");
}

TEST(NumberText, ExponentFormHasAtLeastThreeExponentDigits)
{
    // Eight fraction digits and a lower-case e, with the exponent padded to three digits;
    // 9.999999999 rounds up to 10 and so moves to e+001.
    const std::vector<Case<double, std::string>> cases = {
        {1234.56789, "1.23456789e+003"},
        {-0.5, "-5.00000000e-001"},
        {0.0, "0.00000000e+000"},
        {1.0, "1.00000000e+000"},
        {1e100, "1.00000000e+100"},
        {1e-300, "1.00000000e-300"},
        {9.999999999, "1.00000000e+001"},
        {123456789.0, "1.23456789e+008"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(formatExp8(c.input), c.expected) << "for " << c.expected;
    // The last two arguments pick six fraction digits and a two-digit exponent.
    EXPECT_EQ(formatExponent(12345.678, 6, 2), "1.234568e+04");
}

TEST(NumberText, CFormatsWriteNaNAndInfinitiesAsPrintfDoes)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // NaN and the infinities come out in lower case, and the minus sign of -nan is kept.
    const std::vector<Case<double, std::string>> cases = {
        {nan, "nan"}, {-nan, "-nan"}, {inf, "inf"}, {-inf, "-inf"}};
    for (const auto& c : cases) {
        EXPECT_EQ(formatFixed2(c.input), c.expected);
        EXPECT_EQ(formatExp8(c.input), c.expected);
    }
}

// The results above do not depend on the locale the process runs in (the suite runs
// them under a comma-decimal locale too). Where such a locale is installed, this
// test also shows that it really changes the C library's own output meanwhile.
TEST(NumberText, ResultsIgnoreACommaDecimalLocale)
{
    // The name is copied into a string because the next setlocale call may overwrite the text the
    // returned pointer refers to.
    const std::string previous = std::setlocale(LC_ALL, nullptr);
    const char* german = nullptr;
    // A failed setlocale returns null and leaves the locale as it was, so the skip below leaves
    // the process unchanged.
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "de_DE"})
        if (std::setlocale(LC_ALL, name)) {
            german = name;
            break;
        }
    if (!german)
        GTEST_SKIP() << "no comma-decimal locale installed";

    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.2f", 1.5);
    // The C library itself now writes a comma, which shows the checks below really run under the
    // comma locale.
    EXPECT_STREQ(buffer, "1,50");
    EXPECT_EQ(formatFixed2(1.5), "1.50");
    EXPECT_EQ(formatExp8(1234.56789), "1.23456789e+003");
    EXPECT_EQ(signedNumberText(0.5), " .5");
    EXPECT_EQ(doubleToText(1.5e-7), "1.5E-07");
    EXPECT_DOUBLE_EQ(r41::val("1.25"), 1.25);
    // A comma is still not taken as a decimal point.
    EXPECT_EQ(r41::parseNumber("1,25"), std::nullopt);
    // Every check above is an EXPECT, so the old locale is put back even when one fails.
    std::setlocale(LC_ALL, previous.c_str());
}

}  // namespace
