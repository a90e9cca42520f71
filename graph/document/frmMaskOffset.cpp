/*
 * Asks for a numeric mask offset in a small modal prompt. GetOffset clears the box, shows the
 * prompt over its owner, and once OK has hidden it, reads the text as a number. Enter in the box,
 * the OK button and a scripted answer all end in cmdOK_Click, so they share one way out.
 */
#include "frmMaskOffset.h"

#include "common/NumberText.h"
#include "forms/Events.h"
#include "forms/Keys.h"
#include "forms/Placement.h"

#include <cmath>

frmMaskOffset::frmMaskOffset() : forms::Form(QStringLiteral("frmMaskOffset"))
{
    setBorderStyle(forms::BorderStyle::FixedSingle);
    setMinButton(false);
    setMaxButton(false);
    setControlBox(false);
    setShowInTaskbar(false);
    setDesignSize(4680, 645);
}

void frmMaskOffset::createControls(QWidget* window)
{
    window->setWindowTitle(QStringLiteral("?"));
    txtMaskOffset = new QLineEdit(window);
    forms::placeControl(txtMaskOffset.peek(), 120, 120, 3255, 285);
    cmdOK = new QPushButton(QStringLiteral("OK"), window);
    forms::placeControl(cmdOK.peek(), 3480, 120, 1095, 375);
    forms::onKeyPress(txtMaskOffset.peek(), [this](int& keyAscii) { txtMaskOffset_KeyPress(keyAscii); });
    forms::onClick(static_cast<QAbstractButton*>(cmdOK.peek()), [this] { cmdOK_Click(); });
}

double frmMaskOffset::GetOffset(forms::Form* objOwner, const QString& strMessageText)
{
    setCaption(strMessageText);
    txtMaskOffset->clear();
    // The prompt is centred over the owner before it is shown modally, and GetOffset waits until
    // it is hidden.
    centreOver(objOwner);
    showModal(objOwner);
    const QString text = txtMaskOffset->text();
    if (text.isEmpty())
        return 0;
    // A result that is not finite is returned as 0, just like an empty box.
    const double offset = r41::val(text.toStdString());
    return std::isfinite(offset) ? offset : 0;
}

void frmMaskOffset::cmdOK_Click()
{
    txtMaskOffset->setFocus();
    hide();
}

void frmMaskOffset::txtMaskOffset_KeyPress(int& KeyAscii)
{
    if (KeyAscii == 13) {
        KeyAscii = 0;
        cmdOK_Click();
        return;
    }
    // The key filter does not check position or count, so text such as "1-.2" can still be typed.
    const bool allowed = (KeyAscii >= '0' && KeyAscii <= '9') || KeyAscii == '-' || KeyAscii == '.' || KeyAscii == 8;
    if (!allowed)
        KeyAscii = 0;
}

QString frmMaskOffset::modalText() const
{
    // Returns empty text when the box has not been created yet.
    return txtMaskOffset.peek() ? txtMaskOffset.peek()->text() : QString();
}

bool frmMaskOffset::applyScriptedAnswer(const forms::ModalAnswer& answer)
{
    // The scripted text goes straight into the box, bypassing the key filter.
    txtMaskOffset->setText(answer.text);
    cmdOK_Click();
    return true;
}
