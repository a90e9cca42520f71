#pragma once

#include <QPageSize>

// The printer paper-size codes the programs use (1 Letter, 9 A4, ...), and the
// page sizes they stand for.
namespace printing {

constexpr int kPaperLetter = 1;
constexpr int kPaperA4 = 9;
constexpr int kPaperUserDefined = 256;
// Codes 1 to kLastPaperCode stand for a page size.
constexpr int kLastPaperCode = 41;

// The page size of a code; A4 for a code without one.
QPageSize pageSizeOfCode(int code);
// The code of a page size; 256 (user-defined) when it has none.
int codeOfPageSize(const QPageSize& size);

}  // namespace printing
