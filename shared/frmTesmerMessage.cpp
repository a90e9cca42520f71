/*
 * Builds and runs the shared message box. message() goes through prepareMessage, which splits the
 * style code into icon and button set, shows the icon and plays its sound, loads or unloads
 * buttons to fit the set, then lays out the box around the wrapped text and centres it before the
 * form is shown. A click, Enter or Esc reaches btnCommands_Click, which maps the button's index
 * through the set's result table into iResult_ and hides the form, so showModal returns and
 * message() can return that value. Layout works in twips and converts the pixel positions Qt
 * reports.
 */
#include "frmTesmerMessage.h"

#include "systemsoundsmodule.h"

#include "forms/MessageBox.h"
#include "forms/Placement.h"
#include "forms/TextWrap.h"
#include "forms/Twips.h"

#include <QApplication>
#include <QStyle>

#include <algorithm>
#include <cmath>
#include <vector>

using forms::pixelsToTwips;
using forms::twipsToPixels;

namespace {

constexpr double Margin = 120;          // twips around and between the parts
constexpr double ButtonWidth = 1215;
constexpr double ButtonHeight = 375;

// captions and results run in parallel, so the button at index i answers results[i].
struct ButtonSet {
    std::vector<const char*> captions;
    std::vector<std::int16_t> results;
};

// The button sets in the order of the message-box style codes
// (forms::MsgStyle), with the result code of each button.
const std::vector<ButtonSet>& buttonSets()
{
    using namespace forms::MsgResult;
    static const std::vector<ButtonSet> sets = {
        {{"OK"}, {OK}},
        {{"OK", "Cancel"}, {OK, Cancel}},
        {{"Abort", "Retry", "Ignore"}, {Abort, Retry, Ignore}},
        {{"Yes", "No", "Cancel"}, {Yes, No, Cancel}},
        {{"Yes", "No"}, {Yes, No}},
        {{"Retry", "Cancel"}, {Retry, Cancel}},
    };
    return sets;
}

// A set code outside the table (0 to 5) loads no buttons: the buttons of the previous message
// stay, and their clicks leave the result at 0.
bool knownSet(int set)
{
    return set >= 0 && set < static_cast<int>(buttonSets().size());
}

}  // namespace

frmTesmerMessage::frmTesmerMessage() : Form("frmTesmerMessage")
{
    setBorderStyle(forms::BorderStyle::FixedDialog);
    setControlBox(false);
    setMinButton(false);
    setMaxButton(false);
    setShowInTaskbar(false);
    setDesignSize(4800, 1800);
    // KeyPreview lets Form_KeyPress see Enter and Esc before the focused button does.
    KeyPreview = true;
}

void frmTesmerMessage::createControls(QWidget* window)
{
    window->setWindowTitle("Tarnveil");
    picIcon = new QLabel(window);
    picIcon.peek()->move(twipsToPixels(Margin), twipsToPixels(Margin));
    lblMessage = new QLabel(window);
    lblMessage.peek()->setTextFormat(Qt::PlainText);
    lblMessage.peek()->setWordWrap(false);
    lblMessage.peek()->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    lblMessage.peek()->move(twipsToPixels(Margin), twipsToPixels(Margin));

    // Each button loaded later through the array gets this hook, so its click reaches
    // btnCommands_Click with its own index.
    btnCommands.setOnCreate([this](QPushButton* button, int index) {
        QObject::connect(button, &QPushButton::clicked, button, [this, index] { btnCommands_Click(index); });
    });
    auto* first = new QPushButton(window);
    first->setGeometry(twipsToPixels(Margin), twipsToPixels(Margin), twipsToPixels(ButtonWidth),
                       twipsToPixels(ButtonHeight));
    // Element 0 is made here and is never unloaded by setCommandButtons; its size is the one
    // setupformlayout uses for every button.
    btnCommands.setElement(0, first);
}

void frmTesmerMessage::Form_Load()
{
    lblMessage->clear();
}

std::int16_t frmTesmerMessage::message(forms::Form* objOwner, const QString& strMessageText, std::int32_t intButtons,
                                       const QString& strTitle)
{
    prepareMessage(objOwner, strMessageText, intButtons, strTitle);
    showModal(objOwner);
    return iResult_;
}

std::int16_t frmTesmerMessage::message(forms::Form* objOwner, const QString& strMessageText, std::int32_t intButtons,
                                       const QString& strTitle, bool bfModal)
{
    prepareMessage(objOwner, strMessageText, intButtons, strTitle);
    if (bfModal) {
        showModal(objOwner);
        // The result is read before unload(), so the caller gets the value the click set.
        const std::int16_t result = iResult_;
        unload();
        return result;
    }
    if (QApplication::activeModalWidget()) {
        showModal(objOwner);
        // The answer given in that modal showing is discarded: a caller that asked for a modeless
        // box gets 0 either way.
        iResult_ = 0;
        unload();
        return 0;
    }
    show(objOwner);
    return 0;
}

void frmTesmerMessage::prepareMessage(forms::Form* objOwner, const QString& strMessageText, std::int32_t intButtons,
                                      const QString& strTitle)
{
    // A fresh question has no answer yet: an answer left from an earlier
    // question must not be returned for this one.
    iResult_ = 0;
    strMessage_ = strMessageText;
    objOwner_ = objOwner;
    setCaption(strTitle);
    SetIconAndButtons(intButtons);
    setupformlayout();
    centreOver(objOwner);
}

void frmTesmerMessage::SetIconAndButtons(std::int32_t intButtons)
{
    // The style code is split in two; for example, 52 gives icon code 52/16 = 3 (warning, with its
    // sound) and button set 52%16 = 4 (Yes, No).
    iIconCode_ = static_cast<std::int16_t>(intButtons / 16);
    showIcon(iIconCode_);

    iButtonSet_ = static_cast<std::int16_t>(intButtons % 16);
    if (!knownSet(iButtonSet_))
        return;
    const ButtonSet& set = buttonSets()[static_cast<size_t>(iButtonSet_)];
    setCommandButtons(static_cast<std::int16_t>(set.captions.size()));
    for (size_t i = 0; i < set.captions.size(); ++i)
        btnCommands[static_cast<int>(i)]->setText(set.captions[i]);
}

void frmTesmerMessage::showIcon(std::int16_t code)
{
    QStyle* style = QApplication::style();
    const int size = style->pixelMetric(QStyle::PM_MessageBoxIconSize);
    // The size is set even when the icon is hidden, because setupformlayout still uses the icon's
    // height to place the button row.
    picIcon->setFixedSize(size, size);
    picIcon->clear();
    if (code == 0) {
        picIcon->hide();
        return;
    }
    QIcon icon;
    switch (code) {
    case 1:
        icon = style->standardIcon(QStyle::SP_MessageBoxCritical);
        break;
    case 2:
        icon = style->standardIcon(QStyle::SP_MessageBoxQuestion);
        break;
    case 3:
        icon = style->standardIcon(QStyle::SP_MessageBoxWarning);
        break;
    case 4:
        icon = style->standardIcon(QStyle::SP_MessageBoxInformation);
        break;
    default:
        // Any other non-zero code shows the application's window icon, or the desktop icon when
        // the application has none.
        icon = QApplication::windowIcon().isNull() ? style->standardIcon(QStyle::SP_DesktopIcon)
                                                   : QApplication::windowIcon();
        break;
    }
    picIcon->setPixmap(icon.pixmap(size, size));
    picIcon->show();
    if (code == 1)
        systemsoundsmodule::PlaySystemSound(4);   // SystemHand
    else if (code == 3 || code == 4)
        systemsoundsmodule::PlaySystemSound(2);   // SystemExclamation, for information too
}

void frmTesmerMessage::setCommandButtons(std::int16_t intNum)
{
    // Buttons 1 to intNum-1 are loaded only where missing, and everything above them is unloaded
    // from the top down. For example, going from three buttons to two keeps 0 and 1 and unloads 2.
    // Element 0 stays even for intNum 0.
    for (int i = 1; i < intNum; ++i) {
        if (!btnCommands.exists(i))
            btnCommands.load(i)->show();
    }
    for (int i = btnCommands.uBound(); i >= std::max<int>(intNum, 1); --i)
        btnCommands.unload(i);
}

void frmTesmerMessage::setupformlayout()
{
    QLabel* icon = picIcon.get();
    QLabel* text = lblMessage.get();
    // The outer size minus the inner (scale) size gives what the border and caption add, so the
    // content sizes below can be turned into outer window sizes.
    const double frameHeight = std::round(height() - scaleHeight());
    const double frameWidth = std::round(width() - scaleWidth());

    const double iconLeft = pixelsToTwips(icon->x());
    const double iconTop = pixelsToTwips(icon->y());
    const double iconWidth = pixelsToTwips(icon->width());
    const double iconHeight = pixelsToTwips(icon->height());
    // Without an icon the text takes the icon's place at the left margin.
    const double textLeft = iIconCode_ <= 0 ? iconLeft : iconLeft + iconWidth + Margin;
    showText(frameWidth, frameHeight, textLeft);
    text->move(twipsToPixels(textLeft), text->y());
    const double textTop = pixelsToTwips(text->y());
    const double textWidth = pixelsToTwips(text->width());
    const double textHeight = pixelsToTwips(text->height());

    double boxWidth = frameWidth + textLeft + textWidth + Margin;
    const int n = btnCommands.count();
    QPushButton* first = btnCommands[0];
    const double buttonWidth = pixelsToTwips(first->width());
    const double buttonHeight = pixelsToTwips(first->height());
    // n gaps of Margin are counted with n buttons, plus 1 twip, before the row is compared with
    // the content width.
    double rowWidth = std::round(n * buttonWidth + n * Margin + 1);
    // The box widens when the button row needs more room than the text does; otherwise the row
    // spans the whole inner width.
    if (rowWidth > boxWidth - frameWidth)
        boxWidth = frameWidth + rowWidth;
    else
        rowWidth = boxWidth - frameWidth;

    // The row sits one margin below whichever is lower, the icon or the text.
    const double buttonTop = std::max(iconTop + iconHeight, textTop + textHeight) + Margin;
    for (int i = 0; i < n; ++i) {
        // Each button is centred in an equal slot of the row. For example, with a 4000-twip row,
        // two 1215-twip buttons have slot centres at 1000 and 3000, so their lefts are 392.5 and
        // 2392.5.
        const double left = rowWidth / (2.0 * n) * (2 * i + 1) - buttonWidth / 2;
        btnCommands[btnCommands.lBound() + i]->move(twipsToPixels(left), twipsToPixels(buttonTop));
    }
    const double boxHeight = frameHeight + buttonTop + buttonHeight + Margin;
    move(left(), top(), boxWidth, boxHeight);
}

// The text, wrapped so that the box lies wholly on the screen it opens on:
// no wider than three quarters of its width (the whole width when the lines
// would then be more than its height holds) and no higher than it (the last
// lines cut when even the whole width cannot hold them).
void frmTesmerMessage::showText(double frameWidth, double frameHeight, double textLeft)
{
    QLabel* text = lblMessage.get();
    // Only a loaded owner's window picks the screen; otherwise openingArea is given null.
    const QWidget* owner = objOwner_ && objOwner_->isLoaded() ? objOwner_->windowIfLoaded() : nullptr;
    const QRect area = forms::openingArea(owner);
    const double besideText = frameWidth + textLeft + Margin;
    const double belowText =
        frameHeight + pixelsToTwips(text->y()) + Margin + pixelsToTwips(btnCommands[0]->height()) + Margin;
    // The height left for the text is the screen height less the frame, the top offset, the button
    // row and two margins.
    const int roomHeight = twipsToPixels(pixelsToTwips(area.height()) - belowText);
    for (const double share : {0.75, 1.0}) {
        const int roomWidth = twipsToPixels(pixelsToTwips(area.width()) * share - besideText);
        // The wrapped lines are joined and adjustSize sets the label's height, which is then
        // tested against the room.
        text->setText(forms::wrappedLines(strMessage_, text->font(), roomWidth).join(QLatin1Char('\n')));
        text->adjustSize();
        if (text->height() <= roomHeight)
            return;
    }
    // max(0, …) keeps the label from getting a negative height when the frame and buttons alone
    // are taller than the screen.
    text->resize(text->width(), std::max(0, roomHeight));
}

void frmTesmerMessage::btnCommands_Click(int Index)
{
    // Set 0 has one OK button; its result is 1 whatever the index, so Esc on it also answers 1.
    if (iButtonSet_ == 0) {
        iResult_ = 1;
    } else if (knownSet(iButtonSet_)) {
        const auto& results = buttonSets()[static_cast<size_t>(iButtonSet_)].results;
        // An index with no button in the set, such as Esc (index 1) on a one-button set other than
        // 0, leaves the result 0 and only hides.
        if (Index >= 0 && Index < static_cast<int>(results.size()))
            iResult_ = results[static_cast<size_t>(Index)];
    }
    hide();
}

void frmTesmerMessage::Form_KeyPress(int& KeyAscii)
{
    // Enter presses the first button and Esc the second, whichever control
    // has the focus; the key itself goes on.
    if (KeyAscii == 13)
        btnCommands_Click(0);
    else if (KeyAscii == 27)
        btnCommands_Click(1);
}

bool frmTesmerMessage::applyScriptedAnswer(const forms::ModalAnswer& answer)
{
    if (answer.cancelled) {
        // A cancel acts as Esc, so it presses the second button, or answers OK on set 0.
        btnCommands_Click(1);
        return true;
    }
    if (!knownSet(iButtonSet_))
        return false;
    const auto& results = buttonSets()[static_cast<size_t>(iButtonSet_)].results;
    // The button is found by its result code; false when the set is unknown or has no button with
    // that result.
    for (size_t i = 0; i < results.size(); ++i) {
        if (results[i] == answer.button) {
            btnCommands[static_cast<int>(i)]->click();
            return true;
        }
    }
    return false;
}
