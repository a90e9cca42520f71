/*
 * Writes the instrument's answers over the main window's device link, and builds
 * ScriptRequestGuard on them. Each writer does nothing when there is no main window. The guard's
 * answered_ flag lets only the first of Acknowledge or PurgedAbort write; later calls write
 * nothing, and so does the destructor. A guard left unanswered writes its fallback in the
 * destructor, where exceptions are swallowed so none leaves a destructor.
 */
#include "ScriptReply.h"

#include "DeviceModule.h"

#include "MainModuleGlobals.h"
#include "frmMain.h"

#include <string>

namespace ScriptReply {

namespace {

void Write(const std::string& text)
{
    if (MainModule::gfrmMain)
        MainModule::gfrmMain->Device().WriteString(text);
}

}  // namespace

void WriteAcknowledge()
{
    Write(" ");
}

void WriteAbort()
{
    Write(" y\r");
}

void WritePurgedAbort()
{
    if (!MainModule::gfrmMain)
        return;
    DeviceLink& link = MainModule::gfrmMain->Device();
    // Purging both before and after the abort drops records the script sent before it saw the
    // stop; ClearReceiveBuffer then drops those already read.
    link.ReadPurge();
    WriteAbort();
    link.ReadPurge();
    DeviceModule::ClearReceiveBuffer();
}

}  // namespace ScriptReply

ScriptRequestGuard::~ScriptRequestGuard()
{
    if (answered_)
        return;
    try {
        if (fallback_ == Fallback::PurgedAbort)
            ScriptReply::WritePurgedAbort();
        else
            ScriptReply::WriteAcknowledge();
    } catch (const std::exception&) {
        // Nothing more can be told to the instrument.
    }
}

void ScriptRequestGuard::Acknowledge()
{
    if (answered_)
        return;
    answered_ = true;
    ScriptReply::WriteAcknowledge();
}

void ScriptRequestGuard::PurgedAbort()
{
    if (answered_)
        return;
    answered_ = true;
    ScriptReply::WritePurgedAbort();
}
