#include "ScriptLineEnds.h"

namespace ferrow {

void EndLinesWithCarriageReturn(char* text, std::size_t length)
{
    // Whether a LF follows a CR is decided on the bytes as they were read: of two
    // LFs in a row both are line ends, though the first has become a CR.
    bool afterCarriageReturn = false;
    for (std::size_t i = 0; i < length; ++i) {
        const char byte = text[i];
        if (byte == '\n' && !afterCarriageReturn)
            text[i] = '\r';
        afterCarriageReturn = byte == '\r';
    }
}

}  // namespace ferrow
