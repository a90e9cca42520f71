#pragma once

// The handlers of the requests a running script sends, called by the record
// dispatch. Requests the instrument waits on are answered on every path,
// through a ScriptRequestGuard.
namespace DeviceModule {

// ---- documents (ScriptDocumentRequests.cpp) ----
void OnScriptNewGraph();    // U
void OnScriptTitle();       // Z
void OnScriptSetPen();      // a
void OnScriptSaveGraph();   // b
void OnScriptLoadGraph();   // g
void OnScriptCloseGraph();  // j
void OnScriptQuit();        // h
void OnScriptState();       // k
void OnScriptTestDone();    // Y

// ---- export, print, prompts, status text, loop view, mask test (ScriptOutputRequests.cpp) ----
void OnScriptExportImage();    // i
void OnScriptPrintGraph();     // n
void OnScriptExportText();     // o
void OnScriptExportAllText();  // x
void OnScriptPrompt();         // f
void OnScriptAbortPrompt();    // p
void OnScriptCheckMask();      // q
void OnStatusText();           // r
void OnScriptShowLoop();       // u

}  // namespace DeviceModule
