#include "forms/testing/CaptionFit.h"

#include "forms/App.h"
#include "forms/Form.h"
#include "forms/Placement.h"
#include "forms/WrappingCaption.h"

#include <QAbstractTextDocumentLayout>
#include <QCheckBox>
#include <QGuiApplication>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionGroupBox>
#include <QTabBar>
#include <QTextDocument>

#include <optional>
#include <set>

namespace forms::testing {
namespace {

// How a control lays out its caption: the text, the area it is laid out in
// (control coordinates) and the flags of the layout.
struct Caption {
    QString text;
    QRect area;
    int flags = 0;
    bool rich = false;
};

int mnemonicFlags(const QWidget* control)
{
    int flags = Qt::TextShowMnemonic;
    if (!control->style()->styleHint(QStyle::SH_UnderlineShortcut, nullptr, control))
        flags |= Qt::TextHideMnemonic;
    return flags;
}

// QLabel's own text area: inside its frame and margin, less its indent on the
// aligned side (a framed label without an indent keeps half an "x").
QRect labelArea(const QLabel& label)
{
    const int margin = label.margin();
    QRect area = label.contentsRect().adjusted(margin, margin, -margin, -margin);
    int indent = label.indent();
    if (indent < 0 && label.frameWidth())
        indent = label.fontMetrics().horizontalAdvance(QLatin1Char('x')) / 2 - margin;
    if (indent > 0) {
        const Qt::Alignment align = QStyle::visualAlignment(label.layoutDirection(), label.alignment());
        if (align & Qt::AlignLeft)
            area.setLeft(area.left() + indent);
        if (align & Qt::AlignRight)
            area.setRight(area.right() - indent);
        if (align & Qt::AlignTop)
            area.setTop(area.top() + indent);
        if (align & Qt::AlignBottom)
            area.setBottom(area.bottom() - indent);
    }
    return area;
}

std::optional<Caption> labelCaption(const QLabel& label)
{
    if (label.text().isEmpty())
        return std::nullopt;
    Caption caption;
    caption.text = label.text();
    caption.area = labelArea(label);
    caption.flags = int(QStyle::visualAlignment(label.layoutDirection(), label.alignment()));
    if (label.wordWrap())
        caption.flags |= Qt::TextWordWrap;
    // A label shows its mnemonic only when it names a buddy; otherwise "&" is text.
    if (label.buddy())
        caption.flags |= mnemonicFlags(&label);
    caption.rich = label.textFormat() == Qt::RichText ||
                   (label.textFormat() == Qt::AutoText && Qt::mightBeRichText(label.text()));
    return caption;
}

QStyleOptionButton buttonOption(const QAbstractButton& button)
{
    QStyleOptionButton option;
    option.initFrom(&button);
    option.text = button.text();
    option.icon = button.icon();
    option.iconSize = button.iconSize();
    if (const auto* push = qobject_cast<const QPushButton*>(&button)) {
        if (push->isDefault())
            option.features |= QStyleOptionButton::DefaultButton;
        if (push->autoDefault())
            option.features |= QStyleOptionButton::AutoDefaultButton;
        if (push->isFlat())
            option.features |= QStyleOptionButton::Flat;
    }
    return option;
}

std::optional<Caption> buttonCaption(const QAbstractButton& button)
{
    if (button.text().isEmpty())
        return std::nullopt;
    Caption caption;
    caption.text = button.text();
    if (const auto* wrapped = dynamic_cast<const WrappedCaption*>(&button)) {
        caption.area = wrapped->captionRect();
        caption.flags = wrapped->captionFlags();
        return caption;
    }
    const QStyleOptionButton option = buttonOption(button);
    const Qt::Alignment left = QStyle::visualAlignment(button.layoutDirection(), Qt::AlignLeft | Qt::AlignVCenter);
    if (qobject_cast<const QRadioButton*>(&button)) {
        caption.area = button.style()->subElementRect(QStyle::SE_RadioButtonContents, &option, &button);
        caption.flags = int(left);
    } else if (qobject_cast<const QCheckBox*>(&button)) {
        caption.area = button.style()->subElementRect(QStyle::SE_CheckBoxContents, &option, &button);
        caption.flags = int(left);
    } else if (qobject_cast<const QPushButton*>(&button)) {
        // The style's own size for a button keeps a margin either side of its
        // caption; a caption that takes it touches the button's border.
        const int margin = button.style()->pixelMetric(QStyle::PM_ButtonMargin, &option, &button) / 2;
        caption.area = button.style()
                           ->subElementRect(QStyle::SE_PushButtonContents, &option, &button)
                           .adjusted(margin, 0, -margin, 0);
        if (!button.icon().isNull())
            caption.area.setLeft(caption.area.left() + button.iconSize().width() + 4);
        caption.flags = Qt::AlignCenter;
    } else {
        return std::nullopt;   // tool buttons show pictures
    }
    caption.flags |= mnemonicFlags(&button);
    return caption;
}

QStyleOptionGroupBox frameOption(const QGroupBox& box)
{
    QStyleOptionGroupBox option;
    option.initFrom(&box);
    option.text = box.title();
    option.lineWidth = 1;
    option.textAlignment = box.alignment();
    option.subControls = QStyle::SC_GroupBoxFrame | QStyle::SC_GroupBoxLabel;
    if (box.isCheckable())
        option.subControls |= QStyle::SC_GroupBoxCheckBox;
    if (box.isFlat())
        option.features |= QStyleOptionFrame::Flat;
    return option;
}

QRect framePart(const QGroupBox& box, QStyle::SubControl part)
{
    const QStyleOptionGroupBox option = frameOption(box);
    return box.style()->subControlRect(QStyle::CC_GroupBox, &option, part, &box);
}

std::optional<Caption> frameCaption(const QGroupBox& box)
{
    if (box.title().isEmpty())
        return std::nullopt;
    Caption caption;
    caption.text = box.title();
    caption.area = framePart(box, QStyle::SC_GroupBoxLabel);
    caption.flags = Qt::AlignLeft | Qt::AlignVCenter | mnemonicFlags(&box);
    return caption;
}

std::optional<Caption> captionOf(const QWidget& control)
{
    if (const auto* label = qobject_cast<const QLabel*>(&control))
        return labelCaption(*label);
    if (const auto* button = qobject_cast<const QAbstractButton*>(&control))
        return buttonCaption(*button);
    if (const auto* box = qobject_cast<const QGroupBox*>(&control))
        return frameCaption(*box);
    return std::nullopt;
}

// Blanks after the last word take room but show nothing.
QString withoutTrailingBlanks(QString text)
{
    while (!text.isEmpty() && text.back().isSpace())
        text.chop(1);
    return text;
}

// Where the text lands in the control: the font's bounding rectangle of the
// text laid out in the area with the control's flags (a rich text's size,
// placed in the area by its alignment).
QRect textRect(const QWidget& control, const Caption& caption)
{
    if (!caption.rich)
        return control.fontMetrics().boundingRect(caption.area, caption.flags, withoutTrailingBlanks(caption.text));
    QTextDocument document;
    document.setDefaultFont(control.font());
    document.setDocumentMargin(0);
    document.setHtml(caption.text);
    if (caption.flags & Qt::TextWordWrap)
        document.setTextWidth(caption.area.width());
    const QSize size = document.documentLayout()->documentSize().toSize();
    const Qt::Alignment alignment(caption.flags & (Qt::AlignHorizontal_Mask | Qt::AlignVertical_Mask));
    return QStyle::alignedRect(control.layoutDirection(), alignment, size, caption.area);
}

// The part of a control that its parents up to the window leave in sight, in
// the control's coordinates.
QRect visiblePart(const QWidget& control, const QWidget& window)
{
    QRect visible = control.rect();
    for (const QWidget* parent = control.parentWidget(); parent && visible.isValid(); parent = parent->parentWidget()) {
        visible &= QRect(control.mapFrom(parent, QPoint(0, 0)), parent->size());
        if (parent == &window)
            break;
    }
    return visible;
}

QString controlName(const QWidget& control)
{
    QString name = QString::fromLatin1(control.metaObject()->className());
    if (!control.objectName().isEmpty())
        name += QLatin1Char(' ') + control.objectName();
    return name;
}

// The controls of a hidden page are not shown. Any other control that lies
// out of its parent's sight (a frame pushed off a window too small for it)
// is shown cut.
bool onHiddenPage(const QWidget& control, const QWidget& window)
{
    for (const QWidget* page = &control; page && page != &window; page = page->parentWidget()) {
        if (isHiddenPage(page))
            return true;
    }
    return false;
}

bool shownOn(const QWidget& control, const QWidget& window)
{
    return control.isVisibleTo(&window) && !onHiddenPage(control, window);
}

std::optional<CutCaption> cutCaption(const QWidget& control, const QWidget& window)
{
    const std::optional<Caption> caption = captionOf(control);
    if (!caption)
        return std::nullopt;
    const QRect visible = visiblePart(control, window);
    const QRect text = textRect(control, *caption);
    const QRect room = caption->area & visible;
    if (room.contains(text, false) || text.isEmpty())
        return std::nullopt;
    return CutCaption{controlName(control), caption->text, text.size(), room.size()};
}

QString frameName(const QGroupBox& frame)
{
    return frame.title().isEmpty() ? controlName(frame) : frame.title();
}

// A frame holds each control inside its border and clear of its caption.
void collectCrossings(const QGroupBox& frame, const QWidget& window, std::vector<CrossedFrame>& crossings)
{
    const QRect inside = framePart(frame, QStyle::SC_GroupBoxContents);
    const QRect caption = frame.title().isEmpty() ? QRect() : framePart(frame, QStyle::SC_GroupBoxLabel);
    for (const QWidget* control : frame.findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (!shownOn(*control, window))
            continue;
        const QRect place = control->geometry();
        if (!inside.contains(place) || place.intersects(caption))
            crossings.push_back({controlName(*control), frameName(frame), place, inside});
    }
    // A frame lies wholly in sight of what holds it; one inside another frame
    // is held by that frame's border.
    const QWidget* holder = frame.parentWidget();
    if (frame.isWindow() || !holder || qobject_cast<const QGroupBox*>(holder))
        return;
    const QRect seen = visiblePart(frame, window).translated(frame.pos());
    if (seen != frame.geometry())
        crossings.push_back({controlName(frame), controlName(*holder), frame.geometry(), seen});
}

// What was found so far, each control once, in the order found.
struct Findings {
    std::set<const QWidget*> cutControls;
    std::set<const QWidget*> frames;
    WindowCheck check;
};

void collect(QWidget* window, Findings& found)
{
    for (QWidget* control : window->findChildren<QWidget*>()) {
        if (!shownOn(*control, *window))
            continue;
        if (!found.cutControls.count(control)) {
            if (std::optional<CutCaption> cut = cutCaption(*control, *window)) {
                found.cutControls.insert(control);
                found.check.cuts.push_back(*cut);
            }
        }
        const auto* frame = qobject_cast<const QGroupBox*>(control);
        if (frame && found.frames.insert(frame).second)
            collectCrossings(*frame, *window, found.check.crossings);
    }
}

std::string text(const QRect& r)
{
    return std::to_string(r.x()) + "," + std::to_string(r.y()) + " " + std::to_string(r.width()) + "x" +
           std::to_string(r.height());
}

}  // namespace

std::vector<CutCaption> cutCaptions(QWidget* window)
{
    Findings found;
    collect(window, found);
    return found.check.cuts;
}

WindowCheck checkOnEveryTab(QWidget* window)
{
    Findings found;
    collect(window, found);
    for (QTabBar* tabs : window->findChildren<QTabBar*>()) {
        const int shown = tabs->currentIndex();
        for (int tab = 0; tab < tabs->count(); ++tab) {
            if (!tabs->isTabVisible(tab) || !tabs->isTabEnabled(tab))
                continue;
            tabs->setCurrentIndex(tab);
            DoEvents();
            collect(window, found);
        }
        tabs->setCurrentIndex(shown);
        DoEvents();
    }
    return found.check;
}

WindowCheck checkForm(Form& form)
{
    if (!form.isVisible())
        form.show();
    DoEvents();
    return checkOnEveryTab(form.window());
}

namespace {

// The buttons shown on a window that lie off the area, each on a line: the
// user could not reach them.
std::string buttonsOff(const QWidget& window, const QRect& area)
{
    std::string lines;
    for (const QAbstractButton* button : window.findChildren<QAbstractButton*>()) {
        if (!shownOn(*button, window))
            continue;
        const QRect place(button->mapToGlobal(QPoint(0, 0)), button->size());
        if (!area.contains(place))
            lines += "\nits button \"" + button->text().toStdString() + "\" at " + text(place) + " lies off it";
    }
    return lines;
}

// Where a window lies off the screen that holds its owner's window, and the
// buttons of it that lie off that screen.
std::string offOwnersScreen(const QWidget& window, const QWidget& ownerWindow, const std::string& name)
{
    const QScreen* screen = QGuiApplication::screenAt(ownerWindow.frameGeometry().center());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    const QRect area = screen->availableGeometry();
    const QRect frame = window.frameGeometry();
    if (area.contains(frame))
        return {};
    return name + " at " + text(frame) + " lies off its owner's screen " + text(area) + buttonsOff(window, area);
}

}  // namespace

std::string offScreen(Form& form)
{
    const QWidget* window = form.window()->window();
    Form* owner = form.owner() ? form.owner() : App::mainForm();
    const QWidget* ownerWindow = owner && owner != &form && owner->isLoaded() ? owner->window()->window() : window;
    return offOwnersScreen(*window, *ownerWindow, form.name().toStdString());
}

std::string offScreen(const QWidget& window)
{
    const QWidget* owner = window.parentWidget() ? window.parentWidget()->window() : &window;
    return offOwnersScreen(window, *owner, window.metaObject()->className());
}

std::string describe(const std::vector<CutCaption>& cuts)
{
    std::string text;
    for (const CutCaption& cut : cuts)
        text += cut.control.toStdString() + " \"" + cut.text.toStdString() + "\" needs " +
                std::to_string(cut.needed.width()) + "x" + std::to_string(cut.needed.height()) + " px, has " +
                std::to_string(cut.room.width()) + "x" + std::to_string(cut.room.height()) + "\n";
    return text;
}

std::string describe(const WindowCheck& check)
{
    std::string lines = describe(check.cuts);
    for (const CrossedFrame& crossing : check.crossings)
        lines += crossing.control.toStdString() + " at " + text(crossing.place) + " is not held by \"" +
                 crossing.container.toStdString() + "\", whose room is " + text(crossing.room) + "\n";
    return lines;
}

}  // namespace forms::testing
