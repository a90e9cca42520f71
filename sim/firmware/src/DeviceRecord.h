#pragma once

#include <string>
#include <string_view>

namespace sim {

// The instrument's 67-character records: letter, ":", a one-character field at
// position 3, then either four 13-character numbers and a 5-character whole number
// (each field right-aligned after a blank separator) or one text in positions 5 to
// 65; CR LF at 66 and 67.
namespace DeviceRecord {

constexpr int kLength = 67;
constexpr int kTextWidth = 61;
constexpr int kNumberWidth = 13;
constexpr int kWholeWidth = 5;

// The character a small whole number 0 to 10 takes at position 3 ("A" for 10).
char flagChar(int value);

// A number in its shortest text that fits the width: plain decimals where they fit,
// otherwise an upper-case exponent ("1.5E-09"); never wider than width.
std::string formatNumber(double value, int width);

// The same number without the padding, for command and console text.
std::string plainNumber(double value);

std::string numbers(char letter, int flag, double n1, double n2 = 0, double n3 = 0,
                    double n4 = 0, long i5 = 0);
// position3 is put as given (a flag character, or the title selector "A", "B", digit).
std::string text(char letter, char position3, std::string_view text);

}  // namespace DeviceRecord
}  // namespace sim
