/*
 * Resizes a label to the height its wrapped text needs, never below the height it had first.
 * Siblings below it move by the same change, and the form's height grows or shrinks by that amount
 * in twips.
 */
#include "forms/LabelFit.h"

#include "forms/Form.h"
#include "forms/Twips.h"

#include <QLabel>

#include <algorithm>

namespace forms {

namespace {

constexpr const char* kDesignHeight = "formsDesignHeight";

}  // namespace

void fitLabelToText(Form& form, QLabel* label)
{
    // The first call records the designed height as a dynamic property, and later calls compare
    // against it.
    if (!label->property(kDesignHeight).isValid())
        label->setProperty(kDesignHeight, label->height());
    const int designed = label->property(kDesignHeight).toInt();
    const int needed = std::max(designed, label->heightForWidth(label->width()));
    const int grown = needed - label->height();
    if (grown == 0)
        return;
    const int oldBottom = label->y() + label->height();
    // Only direct siblings whose top lies at or below the label's old bottom are shifted.
    for (QWidget* sibling : label->parentWidget()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (sibling != label && sibling->y() >= oldBottom)
            sibling->move(sibling->x(), sibling->y() + grown);
    label->resize(label->width(), needed);
    form.setHeight(form.height() + pixelsToTwips(grown));
}

}  // namespace forms
