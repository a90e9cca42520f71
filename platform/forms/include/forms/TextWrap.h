#pragma once

#include <QFont>
#include <QString>
#include <QStringList>

namespace forms {

// A text as the lines a message shows it in, none wider than `width` pixels
// of `font`: each line broken after the last word (or path part) that fits,
// within a word only when it is wider than a line by itself. The text's own
// line breaks (CR LF, CR or LF) stay, empty lines too; blanks at a line's end
// are left out.
QStringList wrappedLines(const QString& text, const QFont& font, int width);

}  // namespace forms
