#pragma once
// Locale-independent number <-> text conversions: the number forms the programs
// write and read.
//
// Nothing here depends on the C or C++ locale: "." is always the decimal mark, and
// the results are the same under de_DE.UTF-8 as under C (the tests labelled
// `locale` prove it).
//
// Terms used below:
//   runtime text      the general number-to-text form: a single with at
//                     most 7 significant digits, a double with at most 15; trailing
//                     zeros dropped; whole values without a point; a leading "0" before
//                     the point of a value between -1 and 1 ("0.5"); the exponent form
//                     "1.5E+07" / "1E-05" (upper-case E, sign, at least two digits)
//                     when the decimal exponent is below -4 or not below the digit count
//                     (7 or 15), exactly as C's "%.7G" / "%.15G" would choose.
//   SignedNumberText  the sign-keeping form : the same digits, but a blank before
//                     a value that is not negative, "-" before a negative one, and no
//                     "0" before the point (" .5", "-.25", " 100", " 5E+07").

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

namespace r41 {

// ---- number to text --------------------------------------------------------------

// Runtime text of a double (15 significant digits): 1000 -> "1000", 0.1 -> "0.1",
// 1e15 -> "1E+15", 1e-5 -> "1E-05", -2.5 -> "-2.5". NaN -> "NaN", infinities ->
// "Inf" / "-Inf". Negative zero gives "0".
std::string doubleToText(double value);

// Runtime text of a single (7 significant digits): 5e7f -> "5E+07", 0.1f -> "0.1",
// 65536.f -> "65536", 1234567.f -> "1234567", 12345678.f -> "1.234568E+07".
std::string singleToText(float value);

// Runtime text of a single that reads back (Val) as the same single: the
// 7-digit runtime text, or 8 or 9 digits where 7 do not give the value back.
// 0.1f -> "0.1", 16777215.f -> "16777215", 1.0000001f -> "1.0000001".
std::string singleToRoundTripText(float value);

// SignedNumberText of a double (15 significant digits): 100 -> " 100", -1 -> "-1",
// 0.5 -> " .5", -0.25 -> "-.25", 0 -> " 0", 1e20 -> " 1E+20".
std::string signedNumberText(double value);

// SignedNumberText of a single (7 significant digits): 5e7f -> " 5E+07".
std::string signedNumberText(float value);

// SignedNumberText with as many significant digits as the value needs to be
// read back exactly (15 when they do, at most 17), for texts that store a value:
// 0.1 -> " .1", 1.0000000000000002 -> " 1.0000000000000002",
// -123456789.12345678 -> "-123456789.12345678", 1e20 -> " 1E+20".
std::string signedShortestText(double value);

// SignedNumberText of a whole number: 100 -> " 100", -1 -> "-1", 0 -> " 0".
std::string signedNumberText(std::int64_t value);

// Any other integral type goes to the 64-bit form (so signedNumberText(100) is not
// ambiguous between float and double).
template <typename T>
    requires(std::is_integral_v<T> && !std::is_same_v<T, std::int64_t> && !std::is_same_v<T, bool>)
std::string signedNumberText(T value)
{
    return signedNumberText(static_cast<std::int64_t>(value));
}

// ---- text to number --------------------------------------------------------------

// Val: reads the leading number of a text. Blanks, tabs and line feeds are ignored
// wherever they stand ("1 2 3" reads 123); an optional sign, digits, one ".",
// then an optional exponent "E" or "D" with optional sign and digits; reading
// stops at the first other character. "&H" / "&O" prefixes read hexadecimal /
// octal whole numbers (up to 4 digits give a 16-bit value, so "&HFFFF" is -1; up to
// 8 digits a 32-bit one). No number at all reads 0 ("", "abc", "-", ".").
// Examples: " 1.25E+03 " -> 1250, "12abc" -> 12, "-65536" -> -65536, "1e" -> 1.
// A number beyond the range of a double reads as its real size makes it: 0 when
// it is too small ("0." and 400 zeros and "1"), infinity with its sign when it is
// too large ("1" and 400 zeros and "e-10" is 1E+390).
double val(std::string_view text);

// Val restricted to decimal numbers, for fields that carry nothing else:
// blanks, tabs and line feeds are ignored, then [sign] digits [. digits]
// [(E|e) [sign] digits] is read. "&H10" reads 0 and "1D2" reads 1.
double leadingDecimalNumber(std::string_view text);

// Strict reading of a whole text as one number (the runtime's conversion of a
// text): leading and trailing blanks allowed, otherwise the text must be exactly
// [sign] digits [ "." digits ] [ ("E"|"e") [sign] digits ] with at least one digit
// in the mantissa. Fails (nullopt) for "", "-", ".", "1.2.3", "12abc", "1e".
// Out-of-range numbers read as val reads them (0 or an infinity): callers that
// need a finite value check for it.
std::optional<double> parseNumber(std::string_view text);

// ---- rounding and checked whole-number conversions -------------------------------

// Rounds to the nearest whole number, ties to even: 0.5 -> 0, 1.5 -> 2, 2.5 -> 2,
// -2.5 -> -2, -3.5 -> -4. NaN and infinities are returned unchanged.
double roundHalfEven(double value);

// 16-bit conversion: rounds half to even and converts to 16 bits; nullopt (overflow) when the
// rounded value is outside -32768..32767 or the value is NaN. 32767.5 overflows,
// -32768.5 gives -32768.
std::optional<std::int16_t> toInt16(double value);

// 32-bit conversion: rounds half to even and converts to 32 bits; nullopt on overflow or NaN.
std::optional<std::int32_t> toInt32(double value);

// Checked narrowing of whole numbers: nullopt when the value does not fit.
std::optional<std::int16_t> toInt16(std::int64_t value);
std::optional<std::int32_t> toInt32(std::int64_t value);

// 16-bit / 32-bit conversion of a text: parseNumber, then toInt16 / toInt32. nullopt when the
// text is not a number or the value does not fit ("", "-", ".", "1.2.3", "40000").
std::optional<std::int16_t> textToInt16(std::string_view text);
std::optional<std::int32_t> textToInt32(std::string_view text);

// ---- C-style formats ---------------------------------------------------------------

// printf "%.<decimals>f" without the locale: formatFixed(1.16f, 2) -> "1.16",
// formatFixed(9.999, 2) -> "10.00", formatFixed(-0.001, 2) -> "-0.00".
std::string formatFixed(double value, int decimals);

// "%.2f": two decimals.
std::string formatFixed2(double value);

// printf "%.<decimals>e" with an exponent of at least `minExponentDigits` digits
// (the controls print three): formatExponent(1234.56789, 8) ->
// "1.23456789e+003", formatExponent(0, 8) -> "0.00000000e+000".
std::string formatExponent(double value, int decimals, int minExponentDigits = 3);

// "%.8e" as the controls wrote it: one digit, ".", eight digits, "e", sign, at least
// three exponent digits: 1234.56789 -> "1.23456789e+003", -0.5 -> "-5.00000000e-001".
std::string formatExp8(double value);

}  // namespace r41
