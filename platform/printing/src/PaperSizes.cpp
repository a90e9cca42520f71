/*
 * Maps the programs' paper-size codes to Qt page sizes and back through one ordered table that
 * both lookups scan from the start. An unknown code falls back to A4, and a page size with no
 * entry maps to the user-defined code.
 */
#include "printing/PaperSizes.h"

#include <array>
#include <utility>

namespace printing {
namespace {

// Several codes share a page size (1, 2 and 18 are Letter; 9 and 10 are A4), so the reverse lookup
// returns the first and lowest code of each, such as 1 for Letter and 9 for A4.
constexpr std::array<std::pair<int, QPageSize::PageSizeId>, kLastPaperCode> kCodes = {{
    {1, QPageSize::Letter},          {2, QPageSize::Letter},         {3, QPageSize::Tabloid},
    {4, QPageSize::Ledger},          {5, QPageSize::Legal},          {6, QPageSize::Statement},
    {7, QPageSize::Executive},       {8, QPageSize::A3},             {9, QPageSize::A4},
    {10, QPageSize::A4},             {11, QPageSize::A5},            {12, QPageSize::B4},
    {13, QPageSize::JisB5},          {14, QPageSize::Folio},         {15, QPageSize::Quarto},
    {16, QPageSize::Imperial10x14},  {17, QPageSize::Tabloid},       {18, QPageSize::Letter},
    {19, QPageSize::Envelope9},      {20, QPageSize::Envelope10},    {21, QPageSize::Envelope11},
    {22, QPageSize::Envelope12},     {23, QPageSize::Envelope14},    {24, QPageSize::AnsiC},
    {25, QPageSize::AnsiD},          {26, QPageSize::AnsiE},         {27, QPageSize::EnvelopeDL},
    {28, QPageSize::EnvelopeC5},     {29, QPageSize::EnvelopeC3},    {30, QPageSize::EnvelopeC4},
    {31, QPageSize::EnvelopeC6},     {32, QPageSize::EnvelopeC65},   {33, QPageSize::EnvelopeB4},
    {34, QPageSize::EnvelopeB5},     {35, QPageSize::EnvelopeB6},    {36, QPageSize::EnvelopeItalian},
    {37, QPageSize::EnvelopeMonarch}, {38, QPageSize::EnvelopePersonal}, {39, QPageSize::FanFoldUS},
    {40, QPageSize::FanFoldGerman},  {41, QPageSize::FanFoldGermanLegal},
}};

}  // namespace

QPageSize pageSizeOfCode(int code)
{
    for (const auto& [c, id] : kCodes)
        if (c == code)
            return QPageSize(id);
    return QPageSize(QPageSize::A4);
}

// Only the size id is compared, so any custom size, such as 100 by 100 mm, has no entry and gives
// 256; A0 has none either.
int codeOfPageSize(const QPageSize& size)
{
    for (const auto& [c, id] : kCodes)
        if (id == size.id())
            return c;
    return kPaperUserDefined;
}

}  // namespace printing
