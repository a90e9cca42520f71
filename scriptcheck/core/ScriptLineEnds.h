#pragma once
// Line ends of a script file as the instrument reads them. The instrument ends a
// line at CR and ignores LF, so a script saved with LF line ends alone (as Linux
// editors save them) would reach it as one long line and do nothing. Every script
// the programs check or download goes through here first: a bare LF (one that does
// not directly follow a CR) becomes a CR. An LF script thus becomes the same bytes
// as its CR twin; a file with CR or CR LF line ends has no bare LF and is left as
// it is; the length never changes.

#include <cstddef>

namespace ferrow {

// Largest script the instrument takes, in bytes.
constexpr std::size_t kMaxScriptSize = 25600;

// Turns every bare LF of the `length` bytes at `text` into a CR, in place.
void EndLinesWithCarriageReturn(char* text, std::size_t length);

}  // namespace ferrow
