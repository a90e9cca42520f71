#pragma once

#include <QChar>
#include <QString>

#include <cstdint>

// The shared helpers of the main module: number entry with engineering
// letters, path parts, a text colour against a pen colour, the file-name check.
namespace MainModule {

// The main program's title: also the settings application name under which
// the other programs read its settings.
inline const QString AppTitle = QStringLiteral("Tarnveil");

// Reads a typed number that may carry engineering letters ("4k7", "10k",
// "2M2", "2.2u", "10 kHz") or exponent notation ("1e6", "1E-3"), and returns
// it as number text that Val reads back. The argument is left trimmed of
// blanks. A minus sign anywhere (outside an exponent) makes the value
// negative. Letters before the number are skipped ("x10" is 10), and so are
// the capitals U, N, P and A wherever they stand ("4U7" is 47); any other letter
// after the number that is not an engineering letter begins a unit word
// ("100 Ohm", "5 Hz"), which takes no part.
// The result is always a finite number: values above 2147483646 give
// "2147483646", a value too small for a double gives "0" ("0e400", "1e-400"),
// and a negative value beyond about -1.8E+308 gives -1.79769313486231E+308, the
// lowest whose text reads back finite, which any caller's range check refuses.
QString ParseEngineeringValue(QString& text);

// The folder part of a path with its final separator ("/" or "\"), or "".
QString GetPathPart(const QString& path);

// The part after the last separator, or the whole text.
QString GetFileNamePart(const QString& path);

// Colour components of an RGB value (red in the low byte); -1 for a value
// outside 0 to &HFFFFFF.
std::int32_t RedOf(std::int32_t colour);
std::int32_t GreenOf(std::int32_t colour);
std::int32_t BlueOf(std::int32_t colour);

// White (&HFFFFFF) or black (0) text on a label whose back colour is colour.
std::int32_t ContrastTextColour(std::int32_t colour);

// True for the characters no file name may hold: \ / : * ? " < > |
bool IsRefusedFileNameCharacter(QChar c);

// False when the name holds one of those characters; the empty name is valid.
bool IsValidFileName(const QString& name);

}  // namespace MainModule
