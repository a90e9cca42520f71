/*
 * Shows the script checker's last report in a fixed, read-only dialog. The constructor sets the
 * window style and registers the form with DialogRegistry. createControls builds an unwrapped text
 * box with both scroll bars always shown. Form_Load fills the box from the link's checker report,
 * and Form_Resize stretches the box over the whole window.
 */
#include "frmMessages.h"

#include "DialogRegistry.h"
#include "MainModuleGlobals.h"
#include "frmMain.h"

#include "ferrow/FerrowClient.h"
#include "forms/Placement.h"

#include <string>

namespace {

constexpr std::int32_t kReportStorage = 31200;

}  // namespace

frmMessages::frmMessages() : forms::Form(QStringLiteral("frmMessages"))
{
    setBorderStyle(forms::BorderStyle::FixedDialog);
    setMinButton(false);
    setMaxButton(false);
    setShowInTaskbar(false);
    setCentreOnOwner(true);
    setDesignSize(8400, 5400);
    DialogRegistry::Register(name(), this);
}

void frmMessages::createControls(QWidget* window)
{
    window->setWindowTitle(QStringLiteral("Script error and warning messages"));
    txtMessages = new QPlainTextEdit(window);
    QPlainTextEdit* box = txtMessages.peek();
    box->setReadOnly(true);
    box->setLineWrapMode(QPlainTextEdit::NoWrap);
    box->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    box->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
}

void frmMessages::Form_Load()
{
    // One byte beyond kReportStorage, all zero, so a NUL always ends the report even when all
    // kReportStorage bytes are filled. With no main window the buffer stays zero and the report is
    // empty.
    std::string storage(static_cast<std::size_t>(kReportStorage) + 1, '\0');
    if (MainModule::gfrmMain)
        MainModule::gfrmMain->Ferrow().GetInformation(storage, kReportStorage);
    const std::string report = storage.substr(0, storage.find('\0'));
    // Each byte becomes one Latin-1 character; since the report holds at most 31200 characters,
    // the MaxLength cap of 32768 never cuts it.
    txtMessages->setPlainText(QString::fromLatin1(report.data(), static_cast<qsizetype>(report.size())).left(MaxLength));
}

void frmMessages::Form_Resize()
{
    if (QWidget* window = windowIfLoaded())
        txtMessages->setGeometry(window->rect());
}
