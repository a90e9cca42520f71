#pragma once
// The checker's own printf-style formatter. It does not use the C library's
// printf: its rounding of half-way values (always away from zero), its fixed texts
// for illegal formats and null strings, and its handling of padding are part of
// the report the checker writes, so they are reproduced here exactly.
//
// Every character goes through a sink; the first character the sink refuses ends
// the formatting. The argument list follows the C conventions of the format
// letters, with two adaptations to this platform's 64-bit "long" and pointers:
//   "l" with d, i, u, o, x, X  reads a long argument and uses its low 32 bits;
//   p                          reads a pointer and shows its value like X.
// Conversions: c s d i u o x X p e E f g G n, flags "-+ #0", width and precision
// (digits or "*"), sizes h l L. Floating-point texts are built in a fixed buffer;
// a conversion whose text would not fit it is shown as the illegal-format text.

#include <cstdarg>

namespace ferrow {

// Accepts one character (its low byte); returns 0, or -1 to refuse it.
using CharacterSink = int (*)(int character, void* context);

// Formats into the sink and returns the number of characters it accepted.
int fmtOut(const char* format, CharacterSink sink, void* context, va_list args);

}  // namespace ferrow
