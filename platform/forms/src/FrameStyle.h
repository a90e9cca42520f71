#pragma once

#include <QProxyStyle>

namespace forms {

// Frames (QGroupBox) drawn as the forms are designed for: the caption sits on
// the top border, a little in from the left, and the border runs through the
// middle of the caption's line, so a control placed a caption's height below
// the frame's top lies inside the border. The areas that layouts and the
// caption check use (label, frame, contents) are the ones drawn. A checkable
// or flat frame keeps the base style's look.
class FrameStyle : public QProxyStyle {
public:
    explicit FrameStyle(QStyle* base);

    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                            const QWidget* widget = nullptr) const override;
    QRect subControlRect(ComplexControl control, const QStyleOptionComplex* option, SubControl part,
                         const QWidget* widget = nullptr) const override;

    // The width of the etched border line.
    static constexpr int BorderWidth = 2;
};

}  // namespace forms
