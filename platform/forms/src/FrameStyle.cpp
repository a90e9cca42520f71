/*
 * Draws plain group-box frames with the caption set on the top border and reports matching label,
 * frame and contents areas, so that layouts and painting agree. Every override first asks
 * plainFrame whether the box qualifies, and hands anything else to the base style unchanged.
 * drawComplexControl takes its caption and border areas from subControlRect, so changing the
 * geometry helpers changes both the drawing and the layout.
 */
#include "FrameStyle.h"

#include <QPainter>
#include <QStyleOptionGroupBox>
#include <qdrawutil.h>

namespace forms {
namespace {

// The caption starts this far in from the frame's left edge, with this much
// room either side of its text where the border leaves off.
constexpr int CaptionIndent = 6;
constexpr int CaptionGap = 2;

// A null result is what sends both overrides back to the base style: for other controls, for
// checkable boxes and for flat ones.
const QStyleOptionGroupBox* plainFrame(const QStyleOptionComplex* option)
{
    const auto* box = qstyleoption_cast<const QStyleOptionGroupBox*>(option);
    if (!box || (box->subControls & QStyle::SC_GroupBoxCheckBox) || (box->features & QStyleOptionFrame::Flat))
        return nullptr;
    return box;
}

// When the style does not underline shortcuts, the hide flag is added, so the ampersand still
// marks the mnemonic but its underline is not drawn.
int mnemonicFlags(const QStyle* style, const QStyleOption* option, const QWidget* widget)
{
    return style->styleHint(QStyle::SH_UnderlineShortcut, option, widget) ? Qt::TextShowMnemonic
                                                                          : Qt::TextShowMnemonic | Qt::TextHideMnemonic;
}

// Empty text gives a null rectangle, which callers test with isValid. Otherwise, in a
// left-to-right box at x 0 with 40-pixel text, the caption spans x 6 to 49 (width 44); visualRect
// mirrors it for right-to-left.
QRect captionRect(const QStyleOptionGroupBox& box)
{
    if (box.text.isEmpty())
        return {};
    const QSize text = box.fontMetrics.size(Qt::TextShowMnemonic, box.text);
    const QRect caption(box.rect.left() + CaptionIndent, box.rect.top(), text.width() + 2 * CaptionGap,
                        box.fontMetrics.height());
    return QStyle::visualRect(box.direction, box.rect, caption);
}

QRect borderRect(const QStyleOptionGroupBox& box)
{
    // The border starts half a line down so it runs through the caption's middle: a 14-pixel font
    // puts it 7 pixels below the box's top.
    const int top = box.text.isEmpty() ? 0 : box.fontMetrics.height() / 2;
    return box.rect.adjusted(0, top, 0, 0);
}

}  // namespace

FrameStyle::FrameStyle(QStyle* base) : QProxyStyle(base) {}

QRect FrameStyle::subControlRect(ComplexControl control, const QStyleOptionComplex* option, SubControl part,
                                 const QWidget* widget) const
{
    const QStyleOptionGroupBox* box = control == CC_GroupBox ? plainFrame(option) : nullptr;
    if (!box)
        return QProxyStyle::subControlRect(control, option, part, widget);
    switch (part) {
    case SC_GroupBoxLabel:
        return captionRect(*box);
    case SC_GroupBoxFrame:
        return borderRect(*box);
    case SC_GroupBoxContents:
        // The contents lie inside the etched line on all four sides.
        return borderRect(*box).adjusted(BorderWidth, BorderWidth, -BorderWidth, -BorderWidth);
    default:
        // Any other part, such as a check box, has no area in a plain frame.
        return {};
    }
}

void FrameStyle::drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                                    const QWidget* widget) const
{
    const QStyleOptionGroupBox* box = control == CC_GroupBox ? plainFrame(option) : nullptr;
    if (!box) {
        QProxyStyle::drawComplexControl(control, option, painter, widget);
        return;
    }
    // The caption comes from this style's own subControlRect, so the gap cut into the border is
    // exactly where the text is drawn.
    const QRect caption = subControlRect(control, option, SC_GroupBoxLabel, widget);
    if (box->subControls & SC_GroupBoxFrame) {
        painter->save();
        // Clipping the caption out of the box keeps the border line from crossing the text.
        QRegion around(box->rect);
        if (caption.isValid())
            around -= caption;
        painter->setClipRegion(around);
        // An etched line: dark, then light inside it.
        qDrawShadeRect(painter, subControlRect(control, option, SC_GroupBoxFrame, widget), box->palette, true, 1, 0);
        painter->restore();
    }
    if ((box->subControls & SC_GroupBoxLabel) && caption.isValid()) {
        drawItemText(painter, caption, Qt::AlignHCenter | Qt::AlignVCenter | mnemonicFlags(this, option, widget),
                     box->palette, box->state & State_Enabled, box->text, QPalette::WindowText);
    }
}

}  // namespace forms
