/*
 * A fixed-size dialog with one checkbox and an OK button that shows and changes the stored test
 * schedule setting. The constructor registers the form under its name, and createControls builds
 * and wires the two controls. Form_Load copies the stored setting into the box while bfLoading is
 * set, so that copy is not saved back. A user's click saves the setting and, once the main window
 * exists, hands it to the link as its share mode.
 */
#include "frmTestSchedule.h"

#include "InstrumentDialogs.h"

#include "DialogRegistry.h"
#include "MainModuleGlobals.h"
#include "frmMain.h"

#include "forms/Events.h"
#include "forms/Placement.h"

frmTestSchedule::frmTestSchedule() : forms::Form(QStringLiteral("frmTestSchedule"))
{
    setBorderStyle(forms::BorderStyle::FixedDialog);
    setMinButton(false);
    setMaxButton(false);
    setCentreOnOwner(true);
    setDesignSize(4200, 1710);
    DialogRegistry::Register(name(), this);
}

void frmTestSchedule::createControls(QWidget* window)
{
    window->setWindowTitle(QStringLiteral("Test Schedule Options"));
    chkTestSchedule = new QCheckBox(QStringLiteral("&Enable test schedule options"), window);
    forms::placeControl(chkTestSchedule.peek(), 240, 240, 3600, 300);
    cmdOK = new QPushButton(QStringLiteral("&OK"), window);
    forms::placeControl(cmdOK.peek(), 2760, 720, 1095, 375);
    // OK is the default button, so Enter closes the dialog.
    cmdOK.peek()->setDefault(true);
    forms::onClick(chkTestSchedule.peek(), [this] { chkTestSchedule_Click(); });
    forms::onClick(static_cast<QAbstractButton*>(cmdOK.peek()), [this] { cmdOK_Click(); });
}

void frmTestSchedule::Form_Load()
{
    bfLoading = true;
    chkTestSchedule->setChecked(InstrumentDialogs::TestScheduleSetting() != 0);
    bfLoading = false;
}

// The link takes a new share mode only while it is closed; an open instrument
// is shared from the next start of the program on.
void frmTestSchedule::chkTestSchedule_Click()
{
    if (bfLoading)
        return;
    const bool bfOn = chkTestSchedule->isChecked();
    InstrumentDialogs::SaveTestScheduleSetting(bfOn);
    // Before the main window exists, the setting is only saved.
    if (MainModule::gfrmMain)
        MainModule::gfrmMain->Device().SetShareAccess(bfOn ? 1 : 0);
}
