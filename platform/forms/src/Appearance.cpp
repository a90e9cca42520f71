#include "forms/Appearance.h"

#include "FrameStyle.h"
#include "WindowFonts.h"

#include <QApplication>
#include <QFontDatabase>
#include <QStyleFactory>

namespace forms {

QFont formFont()
{
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPointSize(9);
    return font;
}

QFont desktopFont()
{
    return QFontDatabase::systemFont(QFontDatabase::GeneralFont);
}

void useFormAppearance()
{
    // Set on the application rather than on each window: popups, pages added
    // without a parent and controls under a style sheet take the
    // application's font, not their window's. The windows Qt lays out itself
    // are given the desktop's back (WindowFonts.h).
    if (QApplication::font() != formFont())
        QApplication::setFont(formFont());
    WindowFonts::ensureInstalled();
    if (!dynamic_cast<FrameStyle*>(QApplication::style()))
        QApplication::setStyle(new FrameStyle(QStyleFactory::create(QApplication::style()->name())));
}

}  // namespace forms
