#include "forms/testing/CaptionFit.h"

#include "forms/App.h"
#include "forms/Form.h"
#include "forms/WrappingCaption.h"

#include <QAbstractTextDocumentLayout>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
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
        caption.area = button.style()->subElementRect(QStyle::SE_PushButtonContents, &option, &button);
        if (!button.icon().isNull())
            caption.area.setLeft(caption.area.left() + button.iconSize().width() + 4);
        caption.flags = Qt::AlignCenter;
    } else {
        return std::nullopt;   // tool buttons show pictures
    }
    caption.flags |= mnemonicFlags(&button);
    return caption;
}

std::optional<Caption> frameCaption(const QGroupBox& box)
{
    if (box.title().isEmpty())
        return std::nullopt;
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
    Caption caption;
    caption.text = box.title();
    caption.area = box.style()->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxLabel, &box);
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

// A control on a page kept out of sight until it is shown (placed wholly
// outside its parent) is not shown. A control that lies outside its own
// parent is shown cut.
bool onPageOutOfSight(const QWidget& control, const QWidget& window)
{
    for (const QWidget* page = control.parentWidget(); page && page != &window; page = page->parentWidget()) {
        if (page->parentWidget() && !page->geometry().intersects(page->parentWidget()->rect()))
            return true;
    }
    return false;
}

std::optional<CutCaption> cutCaption(const QWidget& control, const QWidget& window)
{
    const std::optional<Caption> caption = captionOf(control);
    if (!caption || onPageOutOfSight(control, window))
        return std::nullopt;
    const QRect visible = visiblePart(control, window);
    const QRect text = textRect(control, *caption);
    const QRect room = caption->area & visible;
    if (room.contains(text, false) || text.isEmpty())
        return std::nullopt;
    return CutCaption{controlName(control), caption->text, text.size(), room.size()};
}

// The cut captions found so far, each control once, in the order found.
struct Cuts {
    std::set<const QWidget*> controls;
    std::vector<CutCaption> captions;
};

void collect(QWidget* window, Cuts& cuts)
{
    for (QWidget* control : window->findChildren<QWidget*>()) {
        if (!control->isVisibleTo(window) || cuts.controls.count(control))
            continue;
        if (std::optional<CutCaption> cut = cutCaption(*control, *window)) {
            cuts.controls.insert(control);
            cuts.captions.push_back(*cut);
        }
    }
}

}  // namespace

std::vector<CutCaption> cutCaptions(QWidget* window)
{
    Cuts cuts;
    collect(window, cuts);
    return cuts.captions;
}

std::vector<CutCaption> cutCaptionsOnEveryTab(QWidget* window)
{
    Cuts cuts;
    collect(window, cuts);
    for (QTabBar* tabs : window->findChildren<QTabBar*>()) {
        const int shown = tabs->currentIndex();
        for (int tab = 0; tab < tabs->count(); ++tab) {
            if (!tabs->isTabVisible(tab) || !tabs->isTabEnabled(tab))
                continue;
            tabs->setCurrentIndex(tab);
            DoEvents();
            collect(window, cuts);
        }
        tabs->setCurrentIndex(shown);
        DoEvents();
    }
    return cuts.captions;
}

std::vector<CutCaption> cutCaptionsOfForm(Form& form)
{
    if (!form.isVisible())
        form.show();
    DoEvents();
    return cutCaptionsOnEveryTab(form.window());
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

}  // namespace forms::testing
