#pragma once

#include <QCheckBox>
#include <QRadioButton>

namespace forms {

// Where and how a control lays out a caption that wraps (for the tests' check
// of captions).
class WrappedCaption {
public:
    virtual ~WrappedCaption() = default;
    virtual QRect captionRect() const = 0;
    virtual int captionFlags() const = 0;   // alignment, wrapping, mnemonic
};

// An option button or check box whose caption wraps onto further lines at word
// breaks when it is longer than the control is wide, as designed controls of
// two or three lines need; the indicator stays centred on the left.
template <class Button>
class WrappingCaption : public Button, public WrappedCaption {
public:
    explicit WrappingCaption(const QString& caption, QWidget* parent = nullptr);
    QRect captionRect() const override;
    int captionFlags() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};

using OptionButton = WrappingCaption<QRadioButton>;
using CheckBox = WrappingCaption<QCheckBox>;

extern template class WrappingCaption<QRadioButton>;
extern template class WrappingCaption<QCheckBox>;

}  // namespace forms
