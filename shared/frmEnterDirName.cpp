/*
 * A small modal prompt for a folder name: OK sets bfOK and hides, Cancel only hides, so the caller
 * clears bfOK before each showing and reads txtDirectorName afterwards. Being hidden rather than
 * unloaded, the form keeps the typed text for its next use.
 */
#include "frmEnterDirName.h"

#include "forms/Events.h"
#include "forms/Placement.h"


frmEnterDirName::frmEnterDirName() : Form("frmEnterDirName")
{
    setBorderStyle(forms::BorderStyle::FixedSingle);
    setControlBox(false);
    setMinButton(false);
    setMaxButton(false);
    setShowInTaskbar(false);
    setCentreOnOwner(true);
    setDesignSize(4680, 1470);
}

void frmEnterDirName::createControls(QWidget* window)
{
    window->setWindowTitle("Enter directory name");
    txtDirectorName = new QLineEdit(window);
    forms::placeControl(txtDirectorName.peek(), 120, 120, 4335, 315);
    cmdOK = new QPushButton("&OK", window);
    forms::placeControl(cmdOK.peek(), 1920, 600, 1215, 375);
    cmdCancel = new QPushButton("&Cancel", window);
    forms::placeControl(cmdCancel.peek(), 3240, 600, 1215, 375);
    forms::onClick(cmdOK.peek(), [this] { cmdOK_Click(); });
    forms::onClick(cmdCancel.peek(), [this] { cmdCancel_Click(); });
}

void frmEnterDirName::cmdOK_Click()
{
    bfOK = true;
    hide();
}

void frmEnterDirName::cmdCancel_Click()
{
    hide();
}

void frmEnterDirName::Form_QueryUnload(bool& cancel, forms::UnloadMode mode)
{
    // Only a close from the control menu is turned into a hide; any other unload mode goes ahead.
    if (mode == forms::UnloadMode::ControlMenu) {
        hide();
        cancel = true;
    }
}

QString frmEnterDirName::modalText() const
{
    // Gives empty text while the edit box has not been created.
    return txtDirectorName.peek() ? txtDirectorName.peek()->text() : QString();
}

bool frmEnterDirName::applyScriptedAnswer(const forms::ModalAnswer& answer)
{
    // A scripted answer goes through the buttons, so bfOK is set exactly as a user's click sets
    // it.
    if (answer.cancelled) {
        cmdCancel->click();
        return true;
    }
    txtDirectorName->setText(answer.text);
    cmdOK->click();
    return true;
}
