// Fuzz target of the clipboard paste reader: any text is either refused with
// a reason or gives at most 1024 finite points, and what it gives, written
// out again, reads back the same.
#include "LineDataText.h"

#include <cstdint>
#include <cstdlib>

namespace {

void check(bool condition)
{
    if (!condition)
        std::abort();
}

// The header text as it is written: no TAB, CR or LF, no leading blank.
QString written(const QString& field)
{
    QString text = LineDataText::HeaderField(field);
    while (text.startsWith(QLatin1Char(' ')))
        text.remove(0, 1);
    return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    for (int target = 0; target <= 3; ++target) {
        const LineDataText::ParseResult result = LineDataText::Parse(text, target);
        check(result.data.has_value() == result.error.isEmpty());
        check(LineDataText::Pasteable(text, target) || !result.data);
        if (!result.data)
            continue;
        const LineDataText::Parsed& parsed = *result.data;
        check(parsed.points.size() <= static_cast<size_t>(LineDataText::MaxPoints));
        // A label of nothing but line breaks is written as blanks, which no reader takes for a label.
        if (written(parsed.header.axisLabel).isEmpty())
            continue;

        const LineDataText::ParseResult again =
            LineDataText::Parse(LineDataText::Text(parsed.header, parsed.points), parsed.header.kind);
        check(again.data.has_value());
        check(again.data->header.kind == parsed.header.kind);
        check(again.data->header.axisLabel == written(parsed.header.axisLabel));
        check(again.data->header.legend == LineDataText::HeaderField(parsed.header.legend));
        check(again.data->points.size() == parsed.points.size());
        for (size_t i = 0; i < parsed.points.size(); ++i) {
            const LineDataText::Point& a = parsed.points[i];
            const LineDataText::Point& b = again.data->points[i];
            check(a.x == b.x && a.main == b.main && a.alternate == b.alternate && a.phaseOrR == b.phaseOrR &&
                  a.negPhaseOrG == b.negPhaseOrG);
        }
    }
    return 0;
}
