#pragma once
// Reading the argument text of a script line: whole numbers as a standard decimal
// conversion reads them, and the characters a file name must not hold.

#include <cstddef>

namespace ferrow {

// Reads up to `count` whole numbers separated by white space, the way "%d %d %d"
// would: each skips leading white space, takes an optional sign and decimal
// digits, and reading stops at the first text that is not a number. Values not
// read keep what `values` held. A number beyond the 32-bit range is held at the
// nearest 32-bit value. Returns -1 when the text holds no data (it is empty or
// white space only), otherwise how many numbers were read (0 when it does not
// begin with a number).
int ReadWholeNumbers(const char* text, int* values, int count);

// Removes in place every character of `characterSet` from `text`; returns how many it removed.
int StripFileNameChars(char* text, const char* characterSet);

// Characters of the argument beyond which a text is cut by the instrument.
constexpr std::size_t kInstrumentTextLength = 62;

}  // namespace ferrow
