/*
 * Radio buttons and check boxes whose captions wrap. The style draws the indicator and the focus
 * frame from its usual sub-element rectangles, while the caption is drawn word-wrapped into the
 * contents rectangle. Parts supplies the style's element names for each of the two button classes.
 */
#include "forms/WrappingCaption.h"

#include <QStyleOptionButton>
#include <QStylePainter>

namespace forms {

namespace {

// The style's names for the parts of each kind of button.
template <class Button>
struct Parts;

template <>
struct Parts<QRadioButton> {
    static constexpr QStyle::SubElement Indicator = QStyle::SE_RadioButtonIndicator;
    static constexpr QStyle::SubElement Contents = QStyle::SE_RadioButtonContents;
    static constexpr QStyle::PrimitiveElement Drawn = QStyle::PE_IndicatorRadioButton;
};

template <>
struct Parts<QCheckBox> {
    static constexpr QStyle::SubElement Indicator = QStyle::SE_CheckBoxIndicator;
    static constexpr QStyle::SubElement Contents = QStyle::SE_CheckBoxContents;
    static constexpr QStyle::PrimitiveElement Drawn = QStyle::PE_IndicatorCheckBox;
};

}  // namespace

template <class Button>
WrappingCaption<Button>::WrappingCaption(const QString& caption, QWidget* parent) : Button(caption, parent)
{
}

template <class Button>
QRect WrappingCaption<Button>::captionRect() const
{
    // Filled from the button's current state, so the rectangle follows its font, text and layout
    // direction.
    QStyleOptionButton option;
    this->initStyleOption(&option);
    return this->style()->subElementRect(Parts<Button>::Contents, &option, this);
}

template <class Button>
int WrappingCaption<Button>::captionFlags() const
{
    // visualAlignment turns left alignment into right alignment for a right-to-left layout.
    int flags = int(QStyle::visualAlignment(this->layoutDirection(), Qt::AlignLeft | Qt::AlignVCenter)) |
                Qt::TextWordWrap | Qt::TextShowMnemonic;
    if (!this->style()->styleHint(QStyle::SH_UnderlineShortcut, nullptr, this))
        flags |= Qt::TextHideMnemonic;
    return flags;
}

// The style draws the indicator and the focus frame; the caption is drawn
// here, wrapped within the control.
template <class Button>
void WrappingCaption<Button>::paintEvent(QPaintEvent*)
{
    QStylePainter painter(this);
    QStyleOptionButton option;
    this->initStyleOption(&option);

    QStyleOptionButton indicator = option;
    // A copy of the option with only its rectangle changed.
    indicator.rect = this->style()->subElementRect(Parts<Button>::Indicator, &option, this);
    painter.drawPrimitive(Parts<Button>::Drawn, indicator);

    const QRect caption = captionRect();
    // The enabled flag selects the palette's disabled colours for the text.
    painter.drawItemText(caption, captionFlags(), option.palette, this->isEnabled(), this->text(), QPalette::WindowText);

    if (option.state & QStyle::State_HasFocus) {
        QStyleOptionFocusRect focus;
        // The base QStyleOption fields (state, palette, direction) are copied through the base
        // assignment, since the two option types differ.
        focus.QStyleOption::operator=(option);
        // The focus frame encloses the wrapped text, padded 2 by 1 pixels and clipped to the
        // control.
        focus.rect = painter.fontMetrics().boundingRect(caption, captionFlags(), this->text()).adjusted(-2, -1, 2, 1) &
                     this->rect();
        painter.drawPrimitive(QStyle::PE_FrameFocusRect, focus);
    }
}

// The template is defined only here, so these two explicit instantiations are the only button
// types it can be used with.
template class WrappingCaption<QRadioButton>;
template class WrappingCaption<QCheckBox>;

}  // namespace forms
