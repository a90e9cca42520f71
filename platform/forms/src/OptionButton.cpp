/*
 * A radio button whose caption wraps inside the button. The style draws the indicator and the
 * focus frame. The caption is drawn here with word wrap in the style's contents rectangle, and the
 * focus frame hugs the text as drawn.
 */
#include "forms/OptionButton.h"

#include <QStyleOptionButton>
#include <QStylePainter>

namespace forms {

OptionButton::OptionButton(const QString& caption, QWidget* parent) : QRadioButton(caption, parent) {}

QRect OptionButton::captionRect() const
{
    QStyleOptionButton option;
    initStyleOption(&option);
    return style()->subElementRect(QStyle::SE_RadioButtonContents, &option, this);
}

int OptionButton::captionFlags() const
{
    // Left alignment is mirrored for right-to-left layouts. When the style hides shortcut
    // underlines, the mnemonic is hidden but its ampersand is still not drawn.
    int flags = int(QStyle::visualAlignment(layoutDirection(), Qt::AlignLeft | Qt::AlignVCenter)) |
                Qt::TextWordWrap | Qt::TextShowMnemonic;
    if (!style()->styleHint(QStyle::SH_UnderlineShortcut, nullptr, this))
        flags |= Qt::TextHideMnemonic;
    return flags;
}

// The style draws the indicator and the focus frame; the caption is drawn
// here, wrapped within the button.
void OptionButton::paintEvent(QPaintEvent*)
{
    QStylePainter painter(this);
    QStyleOptionButton option;
    initStyleOption(&option);

    QStyleOptionButton indicator = option;
    indicator.rect = style()->subElementRect(QStyle::SE_RadioButtonIndicator, &option, this);
    painter.drawPrimitive(QStyle::PE_IndicatorRadioButton, indicator);

    const QRect caption = captionRect();
    painter.drawItemText(caption, captionFlags(), option.palette, isEnabled(), text(), QPalette::WindowText);

    if (option.state & QStyle::State_HasFocus) {
        QStyleOptionFocusRect focus;
        focus.QStyleOption::operator=(option);
        // The text's drawn bounds, widened by two pixels on each side and one above and below,
        // then clipped to the button.
        focus.rect = painter.fontMetrics().boundingRect(caption, captionFlags(), text()).adjusted(-2, -1, 2, 1) &
                     rect();
        painter.drawPrimitive(QStyle::PE_FrameFocusRect, focus);
    }
}

}  // namespace forms
