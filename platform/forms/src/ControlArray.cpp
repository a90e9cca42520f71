/*
 * Gives a new control the model's geometry, font, tooltip, enabled state, size policy and, for
 * buttons and labels, its caption; the copy must be of the model's class, as it is cast unchecked.
 */
#include "forms/ControlArray.h"

namespace forms {

void copyControlLook(const QWidget* model, QWidget* copy)
{
    copy->setGeometry(model->geometry());
    copy->setFont(model->font());
    copy->setToolTip(model->toolTip());
    copy->setEnabled(model->isEnabled());
    copy->setSizePolicy(model->sizePolicy());
    if (auto* button = qobject_cast<const QAbstractButton*>(model))
        static_cast<QAbstractButton*>(copy)->setText(button->text());
    else if (auto* label = qobject_cast<const QLabel*>(model))
        static_cast<QLabel*>(copy)->setText(label->text());
}

}  // namespace forms
