#include "forms/Appearance.h"

#include "FrameStyle.h"

#include <QApplication>
#include <QStyleFactory>

namespace forms {

QFont formFont()
{
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPointSize(9);
    return font;
}

void useFormAppearance()
{
    // Set on the application rather than on each window: popups, pages added
    // without a parent and controls under a style sheet take the
    // application's font, not their window's.
    if (QApplication::font() != formFont())
        QApplication::setFont(formFont());
    if (!dynamic_cast<FrameStyle*>(QApplication::style()))
        QApplication::setStyle(new FrameStyle(QStyleFactory::create(QApplication::style()->name())));
}

}  // namespace forms
