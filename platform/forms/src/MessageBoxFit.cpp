#include "MessageBoxFit.h"

#include "forms/Placement.h"
#include "forms/TextWrap.h"

#include <QEvent>
#include <QFontMetrics>
#include <QLabel>
#include <QMessageBox>
#include <QScreen>

#include <algorithm>

namespace forms {
namespace {

// The widest a message box grows on its screen, Qt's own rule: the screen's
// width on a screen up to 1024 pixels wide, else that less 480 pixels, but
// never more than 1000. A text that would make it wider is broken anywhere,
// within words.
int widestMessageBox(const QScreen* screen)
{
    const int width = screen->availableGeometry().width();
    return width <= 1024 ? width : std::min(width - 480, 1000);
}

}  // namespace

MessageBoxFit::MessageBoxFit(QMessageBox* box) : QObject(box), box_(box)
{
    box->installEventFilter(this);
}

bool MessageBoxFit::eventFilter(QObject* watched, QEvent* event)
{
    // The box is visible now, not yet on the screen, and lays itself out when
    // its text is set; Qt places it over its owner once it knows its size.
    if (watched == box_ && event->type() == QEvent::Show && !event->spontaneous())
        fit();
    return false;
}

void MessageBoxFit::fit()
{
    if (!label_) {
        text_ = box_->text();
        for (QLabel* label : box_->findChildren<QLabel*>())
            if (label->text() == text_)
                label_ = label;
        if (!label_)
            return;
    }
    label_->setMinimumWidth(0);
    box_->setText(text_);
    if (fits())
        return;
    const QRect area = openingArea(box_->parentWidget());
    const int besideText = box_->width() - label_->width();
    const int widest = std::min(widestMessageBox(box_->screen()), area.width()) - frameExtra().width();
    QStringList lines;
    int width = label_->width();
    for (const double share : {0.75, 1.0}) {
        const int wider = std::min(static_cast<int>(area.width() * share) - frameExtra().width(), widest) - besideText;
        if (wider <= width)
            continue;
        width = wider;
        lines = wrappedLines(text_, label_->font(), width);
        showLines(lines, width);
        if (fits())
            return;
    }
    if (lines.isEmpty())
        lines = wrappedLines(text_, label_->font(), width);
    // Too high even so: the last lines are left out, as many as need be.
    const int room = area.height() - frameExtra().height() - (box_->height() - label_->height());
    const int lineHeight = std::max(1, label_->fontMetrics().lineSpacing());
    while (lines.size() > 1 && lines.size() * lineHeight > room)
        lines.removeLast();
    showLines(lines, width);
    while (lines.size() > 1 && !fits()) {
        lines.removeLast();
        showLines(lines, width);
    }
}

// The lines as the box's text, in a label as wide as the widest of them
// (with a pixel to spare for rounding), no wider than they were wrapped for:
// Qt then breaks none of them again.
void MessageBoxFit::showLines(const QStringList& lines, int width)
{
    const QFontMetrics metrics(label_->font());
    int widest = 0;
    for (const QString& line : lines)
        widest = std::max(widest, metrics.horizontalAdvance(line) + 1);
    label_->setMinimumWidth(std::min(widest, width));
    box_->setText(lines.join(QLatin1Char('\n')));
}

// No higher than the screen's available area, frame and all. (Its width Qt
// keeps within the screen itself.)
bool MessageBoxFit::fits() const
{
    return box_->height() + frameExtra().height() <= openingArea(box_->parentWidget()).height();
}

// The window system's frame round the box. Before the box is first on the
// screen its frame is not known yet: its owner's (title bar and borders from
// the same window manager) stands for it.
QSize MessageBoxFit::frameExtra() const
{
    QSize extra = box_->frameGeometry().size() - box_->size();
    if (extra.isNull() && box_->parentWidget()) {
        const QWidget* owner = box_->parentWidget()->window();
        extra = owner->frameGeometry().size() - owner->size();
    }
    return extra;
}

}  // namespace forms
