#pragma once

#include <QPlainTextEdit>
#include <QString>

namespace forms {

// A multi-line text box whose Text holds exactly the characters it was given:
// a CR LF pair counts as two characters, as the programs count them, and is
// shown as one line break (a lone CR or LF is shown as a break too, other
// control characters are not drawn). SelStart is a position in Text. A locked
// box cannot be edited, but keys still reach its key handlers.
class TextBox : public QPlainTextEdit {
public:
    explicit TextBox(QWidget* parent = nullptr);

    const QString& text() const { return text_; }
    void setText(const QString& text);
    int selStart() const;
    void setSelStart(int position);
    void setLocked(bool locked);
    bool locked() const { return isReadOnly(); }

private:
    // The shown position of a position in Text, and back.
    int shownPosition(int position) const;
    int textPosition(int shown) const;

    QString text_;
};

}  // namespace forms
