/*
 * Tests fmtOut, a printf-style formatter that hands each output character to a caller-supplied
 * sink callback and returns how many characters it wrote. Format and FormatLimited pack their
 * variadic arguments into a va_list, and the sinks collect the output into a string. Most cases
 * sit in tables run through the parameterised FormatTable, where FormatOne passes each argument
 * with its own type. The remaining tests cover star width and precision, argument order, %p, %n,
 * and a sink that stops accepting characters partway through.
 */
#include "fmtOut.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdarg>
#include <limits>
#include <string>
#include <variant>

namespace ferrow {
namespace {

// Called by fmtOut once per output character; returning 0 lets the formatting go on
// (LimitedSinkPut shows a refusal).
int StringSink(int character, void* context)
{
    static_cast<std::string*>(context)->push_back(static_cast<char>(character));
    return 0;
}

// The formats below come from tables, so the compiler does not check them; the
// arguments are passed with the types the letters read.
std::string Format(const char* format, ...)
{
    std::string text;
    va_list args;
    va_start(args, format);
    const int count = fmtOut(format, StringSink, &text, args);
    va_end(args);
    // Every call also checks that the returned count equals the number of characters the sink
    // received.
    EXPECT_EQ(count, static_cast<int>(text.size())) << format;
    return text;
}

using Argument = std::variant<int, unsigned, unsigned long, double, const char*>;

std::string FormatOne(const char* format, const Argument& argument)
{
    // std::visit makes one lambda per alternative, so the value goes through the ellipsis with its
    // held type; for example 2ul reaches %lX as unsigned long, and a char literal like 'A' is held
    // as int, the type %c reads.
    return std::visit([format](auto value) { return Format(format, value); }, argument);
}

struct FormatCase {
    const char* format;
    Argument argument;
    const char* expected;
};

// Names a failing parameter in gtest output by its quoted format instead of a dump of the struct's
// bytes.
void PrintTo(const FormatCase& c, std::ostream* os)
{
    *os << '"' << c.format << '"';
}

class FormatTable : public ::testing::TestWithParam<FormatCase> {};

TEST_P(FormatTable, GivesTheExpectedText)
{
    const FormatCase& c = GetParam();
    EXPECT_EQ(FormatOne(c.format, c.argument), c.expected) << "format " << c.format;
}

const double kInfinity = std::numeric_limits<double>::infinity();

// Length letters narrow the value: %hd of 70000 gives 70000 - 65536 = 4464, and %hu of 65537 gives
// 1. A zero printed with precision 0 gives no digits, and %#x of 0 gives no prefix.
INSTANTIATE_TEST_SUITE_P(WholeNumbers, FormatTable, ::testing::Values(
    FormatCase{"%d", 0, "0"},
    FormatCase{"%5d", -42, "  -42"},
    FormatCase{"%-5d|", -42, "-42  |"},
    FormatCase{"%05d", -42, "-0042"},
    FormatCase{"%+d", 42, "+42"},
    FormatCase{"% d", 42, " 42"},
    FormatCase{"%+ d", 5, "+5"},
    FormatCase{"% +d", 5, "+5"},
    FormatCase{"%d", std::numeric_limits<int>::min(), "-2147483648"},
    FormatCase{"%.0d", 0, ""},
    FormatCase{"%.3d", 7, "007"},
    FormatCase{"%0d", 0, "0"},
    FormatCase{"%-05d|", 3, "3    |"},
    FormatCase{"%hd", 70000, "4464"},
    FormatCase{"%hu", 65537u, "1"},
    FormatCase{"%u", 4294967295u, "4294967295"},
    FormatCase{"%+u", 5u, "5"},
    FormatCase{"%X", 0xE9u, "E9"},
    FormatCase{"%x", 0xABCDu, "abcd"},
    FormatCase{"%#x", 0u, "0"},
    FormatCase{"%#x", 255u, "0xff"},
    FormatCase{"%#X", 255u, "0XFF"},
    FormatCase{"%#06x", 255u, "0x0000ff"},
    FormatCase{"%o", 8u, "10"},
    FormatCase{"%#o", 8u, "010"},
    FormatCase{"%#.5o", 8u, "00010"},
    FormatCase{"%#.0o", 0u, "0"},
    FormatCase{"%lX", 2ul, "2"},
    FormatCase{"%lu", 25601ul, "25601"},
    FormatCase{"%lu", 4294967295ul, "4294967295"}));

// A null %s pointer prints a marker text, and precision cuts that marker like any other string:
// %.7s keeps its first seven characters.
INSTANTIATE_TEST_SUITE_P(CharactersAndTexts, FormatTable, ::testing::Values(
    FormatCase{"%c", 'A', "A"},
    FormatCase{"%3c|", 'A', "  A|"},
    FormatCase{"%+c", 'A', "+A"},
    FormatCase{"%s", "text", "text"},
    FormatCase{"%5s", "ab", "   ab"},
    FormatCase{"%-5s|", "ab", "ab   |"},
    FormatCase{"%.3s", "a long text", "a l"},
    FormatCase{"% s", "ab", " ab"},
    FormatCase{"%s", static_cast<const char*>(nullptr), "[fmtOut: Null string pointer]"},
    FormatCase{"%.7s", static_cast<const char*>(nullptr), "[fmtOut"}));

// Half-way values round away from zero, where the C library rounds to even or by
// the exact binary value.
INSTANTIATE_TEST_SUITE_P(FloatingPoint, FormatTable, ::testing::Values(
    FormatCase{"%.2f", static_cast<double>(1.16f), "1.16"},
    FormatCase{"%.2f", 1.1, "1.10"},
    FormatCase{"%.2f", 0.005, "0.01"},
    FormatCase{"%.2f", 9.999, "10.00"},
    FormatCase{"%.2f", 0.996, "1.00"},
    FormatCase{"%.0f", 0.5, "1"},
    FormatCase{"%.0f", 2.5, "3"},
    FormatCase{"%.1f", 0.25, "0.3"},
    FormatCase{"%.2f", 0.125, "0.13"},
    FormatCase{"%.2e", 1.125, "1.13e+00"},
    FormatCase{"%.0e", 2.5, "3e+00"},
    FormatCase{"%.3f", 0.0000001, "0.000"},
    FormatCase{"%f", 0.0, "0.000000"},
    FormatCase{"%f", -1.5, "-1.500000"},
    FormatCase{"%08.2f", -1.5, "-0001.50"},
    FormatCase{"%8.2f|", 1.5, "    1.50|"},
    FormatCase{"%#.0f", 3.0, "3."},
    FormatCase{"%e", 12345.678, "1.234568e+04"},
    FormatCase{"%E", 1.5, "1.500000E+00"},
    FormatCase{"%.1e", 9.96, "1.0e+01"},
    FormatCase{"%e", 0.0, "0.000000e+00"},
    FormatCase{"%e", 1e-300, "1.000000e-300"},
    FormatCase{"%g", 0.0001, "0.0001"},
    FormatCase{"%g", 0.00001, "1e-05"},
    FormatCase{"%g", 100000.0, "100000"},
    FormatCase{"%g", 120000.0, "120000"},
    FormatCase{"%g", 1000000.0, "1e+06"},
    FormatCase{"%g", 0.0, "0"},
    FormatCase{"%g", 2.5, "2.5"},
    FormatCase{"%G", 1e-10, "1E-10"},
    FormatCase{"%#g", 1.0, "1.00000"},
    FormatCase{"%.0g", 25.0, "3e+01"},
    FormatCase{"%f", kInfinity, "[+infinity]"},
    FormatCase{"%f", -kInfinity, "-[+infinity]"},
    FormatCase{"%e", 1e-310, "[-infinity]"},
    FormatCase{"%f", std::nan(""), "[nan]"}));

// An illegal conversion writes the marker and the walk resumes after it: in %lld the second l is
// refused, so the d is printed as plain text.
INSTANTIATE_TEST_SUITE_P(FormatWalk, FormatTable, ::testing::Values(
    FormatCase{"100%%", 0, "100%"},
    FormatCase{"a%qb", 0, "a[fmtOut: Illegal format]b"},
    FormatCase{"ab%", 0, "ab[fmtOut: Illegal format]"},
    FormatCase{"ab%-5", 0, "ab[fmtOut: Illegal format]"},
    FormatCase{"%5%", 0, "[fmtOut: Illegal format]"},
    FormatCase{"%lld", 0, "[fmtOut: Illegal format]d"},
    FormatCase{"%.2000f", 1.0, "[fmtOut: Illegal format]"},
    FormatCase{"plain text", 0, "plain text"}));

TEST(FormatArguments, StarTakesWidthAndPrecisionFromTheArguments)
{
    EXPECT_EQ(Format("%*d|", 5, 42), "   42|");
    // A negative star width means left justification with its absolute value: -5 gives "42" and
    // then three spaces.
    EXPECT_EQ(Format("%*d|", -5, 42), "42   |");
    EXPECT_EQ(Format("%0*d|", -5, 42), "42   |");  // left justification cancels zero padding
    EXPECT_EQ(Format("%.*s|", 2, "abc"), "ab|");
    EXPECT_EQ(Format("%*.*f|", 7, 2, 3.14159), "   3.14|");
}

TEST(FormatArguments, SeveralConversionsReadTheirArgumentsInOrder)
{
    EXPECT_EQ(Format("%s line %u (%u): ", "ERROR", 3u, 12u), "ERROR line 3 (12): ");
    // Arguments are read left to right, one per conversion; 2.25 at %.1f rounds half away from
    // zero to 2.3.
    EXPECT_EQ(Format("%d %s %.1f %c", -1, "x", 2.25, 'z'), "-1 x 2.3 z");
}

TEST(FormatArguments, PointerShowsItsValueInUpperCaseHexadecimal)
{
    // The pointer prints in uppercase hexadecimal with no prefix and no padding: 0xABCD gives
    // "ABCD".
    EXPECT_EQ(Format("%p", reinterpret_cast<void*>(0xABCDu)), "ABCD");
}

TEST(FormatArguments, NStoresTheCountSoFar)
{
    int count = -1;
    short shortCount = -1;
    // %n stores the three characters written so far, %hn does the same into a short, and neither
    // adds to the output.
    EXPECT_EQ(Format("abc%n%hn-", &count, &shortCount), "abc-");
    EXPECT_EQ(count, 3);
    EXPECT_EQ(shortCount, 3);
}

// A sink that accepts capacity characters and refuses every one after that.
struct LimitedSink {
    std::string text;
    std::size_t capacity;
};

int LimitedSinkPut(int character, void* context)
{
    auto& sink = *static_cast<LimitedSink*>(context);
    // Returning -1 is the refusal that makes fmtOut stop.
    if (sink.text.size() >= sink.capacity)
        return -1;
    sink.text.push_back(static_cast<char>(character));
    return 0;
}

int FormatLimited(LimitedSink& sink, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    const int count = fmtOut(format, LimitedSinkPut, &sink, args);
    va_end(args);
    return count;
}

TEST(FormatSink, FirstRefusedCharacterEndsTheFormattingWithTheCountSoFar)
{
    LimitedSink sink{"", 6};
    int stored = -1;
    // %8d of 5 starts with seven spaces; the first six fit, the seventh is refused, so the count
    // is 6 and the %n is never reached.
    EXPECT_EQ(FormatLimited(sink, "%8d and more%n", 5, &stored), 6);
    EXPECT_EQ(sink.text, "      ");
    EXPECT_EQ(stored, -1);  // the walk stopped before the %n
}

}  // namespace
}  // namespace ferrow
