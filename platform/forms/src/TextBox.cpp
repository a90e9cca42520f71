#include "forms/TextBox.h"

#include <QTextCursor>

#include <algorithm>

namespace forms {
namespace {

bool isLineBreak(QChar c)
{
    return c == QLatin1Char('\r') || c == QLatin1Char('\n');
}

bool isUndrawn(QChar c)
{
    return c.unicode() < 0x20 && c != QLatin1Char('\t') && !isLineBreak(c);
}

// The characters of the text at `at` that show as one: a CR LF pair, or one
// character; 0 characters shown for a hidden one.
int unitLength(const QString& text, int at)
{
    return text.at(at) == QLatin1Char('\r') && at + 1 < text.size() && text.at(at + 1) == QLatin1Char('\n') ? 2 : 1;
}

QString shownText(const QString& text)
{
    QString shown;
    shown.reserve(text.size());
    for (int at = 0; at < text.size(); at += unitLength(text, at)) {
        const QChar c = text.at(at);
        if (isLineBreak(c))
            shown += QLatin1Char('\n');
        else if (!isUndrawn(c))
            shown += c;
    }
    return shown;
}

}  // namespace

TextBox::TextBox(QWidget* parent) : QPlainTextEdit(parent)
{
    setFocusPolicy(Qt::StrongFocus);
}

void TextBox::setText(const QString& text)
{
    text_ = text;
    setPlainText(shownText(text_));
}

int TextBox::shownPosition(int position) const
{
    int shown = 0;
    for (int at = 0; at < std::min<int>(position, text_.size()); at += unitLength(text_, at))
        if (!isUndrawn(text_.at(at)))
            ++shown;
    return shown;
}

int TextBox::textPosition(int shown) const
{
    int at = 0;
    for (int seen = 0; at < text_.size() && seen < shown; at += unitLength(text_, at))
        if (!isUndrawn(text_.at(at)))
            ++seen;
    // Characters not drawn stand at the same place: the caret goes after them.
    while (at < text_.size() && isUndrawn(text_.at(at)))
        ++at;
    return at;
}

int TextBox::selStart() const
{
    return textPosition(textCursor().position());
}

void TextBox::setSelStart(int position)
{
    QTextCursor cursor = textCursor();
    cursor.setPosition(std::min(shownPosition(std::max(position, 0)), document()->characterCount() - 1));
    setTextCursor(cursor);
    ensureCursorVisible();
}

void TextBox::setLocked(bool locked)
{
    setReadOnly(locked);
    // A read-only box still takes the focus, so its key handlers see the keys.
    setTextInteractionFlags(locked ? Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard
                                   : Qt::TextEditorInteraction);
}

}  // namespace forms
