/*
 * Prompts for a file name in a one-line box and returns what it holds. Dialog puts the prompt in
 * the caption, centres the form over its owner, shows it modally and reads the box once Enter has
 * hidden the form. Key presses and text changes pass through file-name filters. A scripted answer
 * fills the box and sends Return, so it takes the same path as a typed Enter.
 */
#include "frmGetFileName.h"

#include "GeneralFunctions.h"
#include "frmTesmerMessage.h"

#include "forms/App.h"
#include "forms/Events.h"
#include "forms/Keys.h"
#include "forms/Twips.h"

using forms::twipsToPixels;

frmGetFileName::frmGetFileName() : Form("frmGetFileName")
{
    setBorderStyle(forms::BorderStyle::FixedDialog);
    setControlBox(false);
    setShowInTaskbar(false);
    setDesignSize(6030, 510);
}

void frmGetFileName::createControls(QWidget* window)
{
    window->setWindowTitle("Enter file name");
    txtFileName = new QLineEdit(window);
    txtFileName.peek()->setGeometry(twipsToPixels(120), twipsToPixels(120), twipsToPixels(5775), twipsToPixels(285));
    forms::onKeyPress(txtFileName.peek(), [this](int& keyAscii) { txtFileName_KeyPress(keyAscii); });
    forms::onChange(txtFileName.peek(), [this] { txtFileName_Change(); });
}

QString frmGetFileName::Dialog(forms::Form* objOwner, const QString& strMessageText)
{
    // A message box still showing is unloaded before the prompt opens, so the two are never on
    // screen together.
    frmTesmerMessage& box = forms::the<frmTesmerMessage>();
    if (box.isVisible())
        box.unload();
    setCaption(strMessageText);
    centreOver(objOwner);
    showModal(objOwner);
    // The text is read after showModal has returned, when Enter has hidden the form; the hidden
    // form keeps it for the next call.
    return txtFileName->text();
}

void frmGetFileName::txtFileName_KeyPress(int& KeyAscii)
{
    if (KeyAscii == 13) {
        // Enter is cleared to 0 so the line edit does not act on it; hiding the form lets
        // showModal in Dialog return.
        KeyAscii = 0;
        hide();
    } else {
        GeneralFunctions::FileNameKeyFilter(KeyAscii);
    }
}

// Text that arrives other than by typing (pasted, dropped) is filtered the same way.
void frmGetFileName::txtFileName_Change()
{
    GeneralFunctions::FileNameTextFilter(*txtFileName.get());
}

QString frmGetFileName::modalText() const
{
    return txtFileName.peek() ? txtFileName.peek()->text() : QString();
}

bool frmGetFileName::applyScriptedAnswer(const forms::ModalAnswer& answer)
{
    QLineEdit* text = txtFileName.get();
    // A cancel empties the box, so Dialog returns "" just as when no name was typed.
    text->setText(answer.cancelled ? QString() : answer.text);
    forms::sendKey(text, Qt::Key_Return);
    return true;
}
