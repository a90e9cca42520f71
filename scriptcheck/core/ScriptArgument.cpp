/*
 * Parses signed whole numbers by hand, holding them to the 32-bit range, and removes characters
 * from a string in place by copying the kept ones forward.
 */
#include "ScriptArgument.h"

#include <cstdint>
#include <cstring>

namespace ferrow {
namespace {

bool isWhiteSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// One number at `p` (white space already skipped); false when there is none.
bool readWholeNumber(const char*& p, int& value)
{
    const char* q = p;
    // A lone sign is not a number, and on failure p stays where it was because only q has moved.
    const bool negative = *q == '-';
    if (*q == '-' || *q == '+')
        ++q;
    if (!isDigit(*q))
        return false;
    std::int64_t magnitude = 0;
    for (; isDigit(*q); ++q) {
        // Digits past the 32-bit range are still consumed but no longer added, so the 64-bit value
        // cannot overflow: "99999999999" stops at 9999999999 and is then held at INT32_MAX.
        if (magnitude <= INT32_MAX)
            magnitude = magnitude * 10 + (*q - '0');
    }
    std::int64_t signedValue = negative ? -magnitude : magnitude;
    if (signedValue > INT32_MAX)
        signedValue = INT32_MAX;
    if (signedValue < INT32_MIN)
        signedValue = INT32_MIN;
    value = static_cast<int>(signedValue);
    p = q;
    return true;
}

}  // namespace

int ReadWholeNumbers(const char* text, int* values, int count)
{
    const char* p = text;
    int read = 0;
    for (; read < count; ++read) {
        while (isWhiteSpace(*p))
            ++p;
        // "" gives -1, "abc" gives 0, and "12abc" gives 1, because the text after 12 is not a
        // number.
        if (*p == 0)
            return read == 0 ? -1 : read;
        if (!readWholeNumber(p, values[read]))
            return read;
    }
    return read;
}

int StripFileNameChars(char* text, const char* characterSet)
{
    char* write = text;
    int removed = 0;
    for (const char* read = text; *read != 0; ++read) {
        if (std::strchr(characterSet, *read) != nullptr)
            ++removed;
        else
            *write++ = *read;
    }
    *write = 0;
    return removed;
}

}  // namespace ferrow
