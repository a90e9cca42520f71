#pragma once

#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

// One pen on the clipboard as text: a header line (the X axis label, the
// pen's legend and the document's kind, TAB-separated) and one line per point
// with five TAB-separated numbers: X, the main value (subset p), the
// alternate value (p + 10), the phase or R (p + 30) and the negated phase or
// G (p + 20). Every line ends with CR LF, the last one included.
namespace LineDataText {

// The longest text read as line data; a full pen is well under a tenth of it.
constexpr qsizetype MaxTextLength = 1 << 20;
// A pen holds at most this many points.
constexpr int MaxPoints = 1024;
// A phase field of exactly this text means the point has no phase.
inline const QString NoPhaseText = QStringLiteral("65536");
inline const QString LineEnd = QStringLiteral("\r\n");

struct Header {
    QString axisLabel;
    QString legend;
    std::int16_t kind = 0;   // the TestType of the document the pen came from
};

struct Point {
    float x = 0;
    float main = 0;          // subset p
    float alternate = 0;     // subset p + 10
    float phaseOrR = 0;      // subset p + 30
    float negPhaseOrG = 0;   // subset p + 20
    bool hasPhase = true;    // false when the phase field reads "65536"
};

// ---- writing ----

// A value as the line data writes it: the shortest text (7 digits as a rule)
// that reads back as the same single, "." before the decimals.
QString NumberText(float value);

// A header field with every TAB, CR and LF made a blank, so that any header
// can be read back.
QString HeaderField(const QString& text);
// The header line and the point lines, each ended by CR LF.
QString Text(const Header& header, const std::vector<Point>& points);

// ---- reading ----

// The header: the text up to the first CR LF, blanks trimmed; the X axis
// label before the first TAB, the legend up to the second, the kind after it
// read as a whole number. Nothing when there is no CR LF, fewer than two TABs
// or a kind that is not a whole number.
std::optional<Header> ReadHeader(const QString& text);

// True when pen data of kind `source` goes into a document of kind `target`:
// the same kind, or impedance and reactance either way (converted point by point).
bool CanPaste(int source, int target);

// True when the text's header is pen data a document of kind `target` can take.
bool Pasteable(const QString& text, int target);

// Cuts one point line into its five fields: the first four each end at the
// next TAB, the fifth is the rest of the line. False when the line has fewer
// than four TABs.
bool SplitData(const QString& line, QString& x, QString& y1, QString& y2, QString& y3, QString& y4);

struct Parsed {
    Header header;
    std::vector<Point> points;
};

// A whole text checked for pasting into a document of kind `target`: either
// everything that is to be pasted, or the reason why nothing can be.
struct ParseResult {
    std::optional<Parsed> data;
    QString error;
};

// Reads and checks the whole text before anything is pasted: a header with
// an X axis label and a kind the document can take, every point line
// complete with finite numbers, at most MaxPoints points, and the phase of
// every point when impedance data is to become reactance data.
ParseResult Parse(const QString& text, int target);

// Why a clipboard text longer than MaxTextLength is not pasted.
QString TooLongMessage();

}  // namespace LineDataText
