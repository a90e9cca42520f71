/*
 * A folder picker form: the folder list drives the file list and the path label through
 * Dir1_Change, StartPath is the folder Reset returns to, and Status tells the caller how the form
 * was left. OK and Cancel only hide the form, and a close is turned into a hide, so the lists are
 * kept for the next showing. setWithCancel must come before createControls, which decides whether
 * the Cancel button exists.
 */
#include "frmDirSelect.h"

#include "frmEnterDirName.h"

#include "common/PathText.h"
#include "forms/App.h"
#include "forms/Events.h"
#include "forms/InputBox.h"
#include "forms/Placement.h"

#include <QDir>

frmDirSelect::frmDirSelect() : Form("frmDirSelect")
{
    setBorderStyle(forms::BorderStyle::FixedDialog);
    setMinButton(false);
    setMaxButton(false);
    setShowInTaskbar(false);
    setCentreOnOwner(true);
    setDesignSize(6135, 4875);
}

void frmDirSelect::setWithCancel(bool on)
{
    withCancel_ = on;
    // The picker with Cancel has no close box; its Cancel button leaves with Status 2 instead.
    setControlBox(!on);
}

void frmDirSelect::createControls(QWidget* window)
{
    window->setWindowTitle("Select Directory");
    lblPath = new QLabel(window);
    forms::placeControl(lblPath.peek(), 120, 120, 5895, 285);
    // Without a drive list the folder list takes its place as well.
    Dir1 = new forms::DirListBox(window);
    forms::placeControl(Dir1.peek(), 120, 480, 3015, 3720);
    File1 = new forms::FileListBox(window);
    forms::placeControl(File1.peek(), 3360, 480, 2655, 3795);
    btnReset = new QPushButton("Reset", window);
    forms::placeControl(btnReset.peek(), 120, 4440, 1095, 375);
    btnMakeDir = new QPushButton("New Folder", window);
    forms::placeControl(btnMakeDir.peek(), 1440, 4440, 1155, 375);
    btnOK = new QPushButton("OK", window);
    forms::placeControl(btnOK.peek(), 4920, 4440, 1095, 375);

    Dir1.peek()->Change = [this] { Dir1_Change(); };
    forms::onClick(btnReset.peek(), [this] { Reset(); });
    forms::onClick(btnMakeDir.peek(), [this] { btnMakeDir_Click(); });
    forms::onClick(btnOK.peek(), [this] { btnOK_Click(); });
    // btnCancel is made only here, so turning withCancel_ on after the controls exist gives no
    // button.
    if (withCancel_) {
        btnCancel = new QPushButton("Cancel", window);
        forms::placeControl(btnCancel.peek(), 3720, 4440, 1095, 375);
        forms::onClick(btnCancel.peek(), [this] { btnCancel_Click(); });
    }
}

void frmDirSelect::Form_Load()
{
    if (!StartPath.isEmpty())
        Dir1->setPath(StartPath);
    // Called even without a start folder, so the file list and label match whatever folder the
    // list shows.
    Dir1_Change();
}

void frmDirSelect::Dir1_Change()
{
    File1->setPath(Dir1->path());
    lblPath->setText(QDir::toNativeSeparators(Dir1->path()));
}

void frmDirSelect::SetPath(const QString& strPath)
{
    // An empty path keeps the earlier start folder and moves nothing.
    if (strPath.isEmpty())
        return;
    StartPath = strPath;
    Reset();
}

void frmDirSelect::Reset()
{
    // A folder that does not exist leaves the list where it was.
    Dir1->setPath(StartPath);
}

void frmDirSelect::btnMakeDir_Click()
{
    if (withCancel_) {
        MakeDirNamedByPrompt();
        return;
    }
    const QString name = forms::InputBox("Enter directory to create.", "Create Directory");
    if (!name.isEmpty())
        QDir(Dir1->path()).mkdir(name);   // a failure leaves the lists as they were
    // Refreshed after the attempt so a new folder shows in the list.
    Dir1->refresh();
}

// The name is used as typed; one that is not a single folder level (a
// separator, "." or "..") makes nothing, like a name the system refuses.
void frmDirSelect::MakeDirNamedByPrompt()
{
    frmEnterDirName& prompt = forms::the<frmEnterDirName>();
    prompt.bfOK = false;
    prompt.showModal(forms::App::mainForm());
    if (!prompt.bfOK)
        return;
    const QString name = prompt.txtDirectorName->text();
    if (r41::isBareFileName(name.toStdString()))
        QDir(Dir1->path()).mkdir(name);
    Dir1->refresh();
}

void frmDirSelect::btnOK_Click()
{
    // Status 1 tells the caller to take Dir1's path.
    Status = 1;
    hide();
}

void frmDirSelect::btnCancel_Click()
{
    Status = 2;
    hide();
}

void frmDirSelect::Form_QueryUnload(bool& cancel, forms::UnloadMode)
{
    // Closing keeps the picker with its lists for the next use.
    Status = 2;
    hide();
    cancel = true;
}

bool frmDirSelect::applyScriptedAnswer(const forms::ModalAnswer& answer)
{
    if (answer.cancelled) {
        // A scripted cancel goes the way a user would: through Cancel where it exists, otherwise
        // through the close request that Form_QueryUnload turns into Status 2.
        if (withCancel_)
            btnCancel->click();
        else
            closeRequested();
        return true;
    }
    // A path the folder list refuses gives false and leaves the form open.
    if (!Dir1->setPath(answer.text))
        return false;
    btnOK->click();
    return true;
}
