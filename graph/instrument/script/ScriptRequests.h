#pragma once

#include <QString>

#include <cstdint>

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

// ---- resonance annotation (ScriptAnalysisRequest.cpp) ----
void OnScriptAnalysis();  // v
// Feed the pens p and q of the active reactance / impedance document to the
// link, find p's resonance and q's capacitance and store the result line;
// each pen becomes -1 when nothing is found for it.
void AnalyseReactancePens(std::int16_t& p, std::int16_t& q);
void AnalyseImpedancePens(std::int16_t& p, std::int16_t& q);
// The result line for the figures the link holds, "" when nothing is found.
QString FormatAnalysisText(std::int16_t p, std::int16_t q);

}  // namespace DeviceModule
