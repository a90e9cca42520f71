#pragma once

#include <QRadioButton>

namespace forms {

// An option button whose caption wraps onto further lines at word breaks when
// it is longer than the button is wide, as designed option buttons of two or
// three lines need; the indicator stays centred on the left.
class OptionButton : public QRadioButton {
public:
    explicit OptionButton(const QString& caption, QWidget* parent = nullptr);

    // Where the caption is laid out, and how (alignment, wrapping, mnemonic).
    QRect captionRect() const;
    int captionFlags() const;

protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace forms
