#pragma once

#include "MainModuleGlobals.h"
#include "document/frmDocument.h"
#include "frmMain.h"

#include "forms/App.h"
#include "forms/MessageBox.h"
#include "frmGetFileName.h"
#include "frmTesmerMessage.h"

#include <QString>

#include <cstdint>

// What the script request handlers share: the main window, its active
// document, the program's message box and the file-name prompt.
namespace ScriptRequestSupport {

inline frmMain& Main()
{
    return *MainModule::gfrmMain;
}

inline frmDocument* ActiveDocument()
{
    return MainModule::gfrmMain ? MainModule::gfrmMain->ActiveDocument() : nullptr;
}

// A new message replaces one still shown: the box is unloaded first.
inline std::int16_t ShowMessage(const QString& text, std::int32_t buttons, const QString& title)
{
    frmTesmerMessage& box = forms::the<frmTesmerMessage>();
    if (box.isVisible())
        box.unload();
    return box.message(&Main(), text, buttons, title);
}

// The name the script gave, or when it gave none the name typed at the
// prompt; empty (after telling the user) when there is none either.
inline QString NameOrPrompt(const QString& fromScript, const QString& prompt)
{
    if (!fromScript.isEmpty())
        return fromScript;
    const QString typed = forms::the<frmGetFileName>().Dialog(&Main(), prompt);
    if (typed.isEmpty())
        ShowMessage(QStringLiteral("No file name provided"), 0, QStringLiteral("Skipping file save"));
    return typed;
}

// A file name the program will not use: the user is told why.
inline void ReportRefusedName(const QString& refusal)
{
    ShowMessage(refusal, 48, QStringLiteral("Skipping file save"));
}

}  // namespace ScriptRequestSupport
